; Functions made at start-up are whole functions, each with its own spec and
; body; functions a script makes from its blocks still get copies of them.
print mold first :has ; expect: [locals body]
equal? second :does [throw-on-error [func [] body]] ; expect: == true
print mold third :to-pair ; expect: ["Converts to pair value." value]
equal? second :offset? [subtract index? series2 index? series1] ; expect: == true
b: [x + 1] f: func [x] b append b 5 print mold second :f ; expect: [x + 1]
s: [x] f: func s [x] append s 'y print mold first :f ; expect: [x]
g: does [1] h: does [1] same? second :g second :h ; expect: == false
k: has [n] [n: 5 n * 2] k ; expect: == 10
m: function [a] [t] [t: a * 2] m 4 ; expect: == 8
offset? next "abc" tail "abc" ; expect: == 2
