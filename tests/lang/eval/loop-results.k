; What loop, repeat and foreach answer, also when a collection runs before
; every allocation: the last run's value stays alive to the end.
type? loop 0 [1] ; expect: == unset!
loop 3 [copy "x"] ; expect: == "x"
loop 3 [break/return copy "b"] ; expect: == "b"
type? loop 2 [break] ; expect: == unset!
a: 1 loop 2 [a] ; expect: == 1
n: 0 loop 3 [n: n + 1] ; expect: == 3
f: does [loop 3 [return 4] 5] f ; expect: == 4
type? loop 2 [] ; expect: == unset!
foreach x [] [1] ; expect: == none
foreach x [1 2] [x] ; expect: == 2
foreach x [1 2] [copy "a"] ; expect: == "a"
foreach [a b] [1 2 3] [b] ; expect: == none
foreach x [1 2 3] [if x = 2 [break/return x * 10]] ; expect: == 20
type? foreach x [1 2] [] ; expect: == unset!
f: does [foreach x [1 2] [return x] 5] f ; expect: == 1
b: copy [1 2 3] foreach x b [clear b x] ; expect: == 1
foreach x "ab" [x] ; expect: == #"b"
foreach x #{0102} [x] ; expect: == 2
foreach x make list! [1 2] [x + 1] ; expect: == 3
remove-each x copy [1 2 3 4] [even? x] ; expect: == [1 3]
repeat x [1 2 3] [x * 2] ; expect: == 6
type? repeat x [] [1] ; expect: == unset!
repeat x "ab" [x] ; expect: == #"b"
repeat x [1 2] [break/return 9] ; expect: == 9
b: copy [1 2] repeat x b [if x < 4 [append b x + 2] x] ; expect: == 5
repeat x [1 2] [copy "r"] ; expect: == "r"
repeat i 3 [copy "s"] ; expect: == "s"
