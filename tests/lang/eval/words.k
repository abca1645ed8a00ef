; Words, set-words, get-words, lit-words and parens.
x: 10 ; expect: == 10
x ; expect: == 10
:x ; expect: == 10
'abc ; expect: == abc
y: 'abc y ; expect: == abc
(x) ; expect: == 10
() ; expect:
x: ; expect: ** Script Error: x needs a value
x: () ; expect: ** Script Error: x needs a value
no-such-word-at-all ; expect: ** Script Error: no-such-word-at-all has no value
1 != 2 ; expect: ** Script Error: Invalid operator: !=
integer? 1 ; expect: == true
series? none ; expect: == false
[a b c] ; expect: == [a b c]
a: b: c: d: e: f: no-value-at-all ; expect: ** Script Error: no-value-at-all has no value
