; Walking a block: set-word chains, parens on the right of an op, blocks
; changed while they run, rebinding, and op words given other values.
a: b: c: 1 + 2 reduce [a b c] ; expect: == [3 3 3]
a: b: c: d: e: f: g: 7 reduce [a d g] ; expect: == [7 7 7]
a: b: add 1 2 reduce [a b] ; expect: == [3 3]
x: y: (1 + 1) * 3 reduce [x y] ; expect: == [6 6]
1 + x: 2 * 3 ; expect: == 7
x ; expect: == 6
a: b: ; expect: ** Script Error: b needs a value
a: b: c: d: e: f: ; expect: ** Script Error: f needs a value
a: b: () ; expect: ** Script Error: b needs a value
; A signal in the value leaves every word of the chain as it was.
a: b: 0 loop 1 [a: b: break] reduce [a b] ; expect: == [0 0]
a: 0 loop 1 [a: 1 + (break)] a ; expect: == 0
kept: 1 protect 'kept a: 5 a: kept: 2 ; expect: ** Script Error: Word kept is protected, cannot modify
reduce [a kept] ; expect: == [5 1]
10 - (2 * 3) - 1 ; expect: == 3
1 + () ; expect: ** Script Error: Operator is missing an argument
2 * (3 4) ; expect: == 8
; Cells ahead of the position changed while the block runs.
b: [poke b 7 100 0 + 1] do b ; expect: == 100
b: [poke b 6 '* 3 + 2] do b ; expect: == 6
b: [remove at b 6 3 + 2] do b ; expect: == 2
b: [1 + (append b [+ 10] 2)] do b ; expect: == 13
b: [x: 1 + (clear next b 2)] do b ; expect: == 3
; A paren whose cell is gone from its block runs to its end (under torture
; every allocation collects, so an unguarded paren would be freed).
b: [(clear b make block! 10 1 + 2)] do b ; expect: == 3
b: [10 + (clear b make block! 10 1 + 2)] do b ; expect: == 13
b: [x: y: (clear b make block! 10 4)] do b reduce [x y] ; expect: == [4 4]
; Rebinding a block changes what its words read, run after run.
x: 1 o: make object! [x: 10] b: [x + 1] r: copy [] loop 2 [append r do b bind b in o 'x] r ; expect: == [2 11]
; An op word takes whatever op it holds now, and refuses to be anything else.
plus: :+ r: copy [] repeat i 2 [append r 10 + 1 if i = 1 [set '+ :*]] set '+ :plus r ; expect: == [11 10]
set '+ func [a b] [a] 1 + 2 ; expect: ** Script Error: Invalid operator: +
set '+ :plus 1 + 2 ; expect: == 3
