; Loops, choices and attempts.
for i 1 3 1 [prin i] print "" ; expect: 123
for i 3 1 -1 [prin i] print "" ; expect: 321
for i 1 3.0 1 [] ; expect: ** Script Error: for expected end argument of type: integer
for i 1 3 0 [] ; expect: ** Script Error: Invalid argument: 0
for p [1 2] [1 2] 1 [] ; expect: ** Script Error: Invalid argument: 1 2
n: 0 for i 2147483646 2147483647 1 [n: n + 1] n ; expect: == 2
first-even: func [b] [forall b [if even? first b [return first b]] none]
first-even [1 3 4 5] ; expect: == 4
s: [1 2 3 4 5] forskip s 2 [prin first s] print "" ; expect: 135
forskip s 0 [] ; expect: ** Script Error: Invalid argument: 0
switch 2 [1 ["one"] 2 ["two"]] ; expect: == "two"
switch 3 [1 ["one"] 2 ["two"]] ; expect: == none
switch/default 3 [1 ["one"]] ["other"] ; expect: == "other"
attempt [1 / 0] ; expect: == none
forever [break/return 'done] ; expect: == done
f: func [a a] [] ; expect: ** Script Error: Duplicate function value: a
; dispatch with nothing to wait on returns at once; a timeout handler runs until it breaks.
dispatch [] "returned" ; expect: == "returned"
n: 0 dispatch [0.01 [n: n + 1 if n = 3 ['break]]] n ; expect: == 3
