; What a block walk takes without a full evaluation step: a set-word and
; the call or plain value after it, with the same values and errors as the
; general step (every expected line comes from it).
x: 1 + 2 x ; expect: == 3
e: disarm try [x: prin ""] reduce [e/id e/arg1] ; expect: == [need-value x]
f: func [] [y: return 5 6] f ; expect: == 5
g: func [n] [z: n * 2 z] g 4 ; expect: == 8
z: 1 z: (2) z ; expect: == 2
h: func [] [q: 1 / 0] h ; expect: ** Math Error: Attempt to divide by zero
e: disarm try [h] reduce [e/near e/where] ; expect: == [[q: 1 / 0] h]
k: func [] [w: first [] w] k ; expect: ** Script Error: Out of range or past end
protect 'pz pz: 1 pz: 2 ; expect: ** Script Error: Word pz is protected, cannot modify
unprotect 'pz pz: 3 ; expect: == 3
a: b: 7 reduce [a b] ; expect: == [7 7]
m: func [] [v: undefined-here] m ; expect: ** Script Error: undefined-here has no value
e: disarm try [m] reduce [e/near e/where] ; expect: == [[v: undefined-here] m]
o: make object! [n: 1 inc: func [] [n: n + 1]] o/inc o/inc ; expect: == 3
t: copy [] loop 3 [t: append t 1] t ; expect: == [1 1 1]
s: 0 repeat i 5 [s: s + i] s ; expect: == 15
u: :print type? :u ; expect: == native!
l: 'abc l ; expect: == abc
c: 0 loop 100000 [c: c + 1] c ; expect: == 100000
r: func [n] [either n = 0 [0] [1 + r n - 1]] r 2000 ; expect: == 2000
