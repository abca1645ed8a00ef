; Operators, prefix minus, set-paths into immediate values, recursion.
1 + 2 ; expect: == 3
1 + 2 * 3 ; expect: == 9
- 5 ; expect: == -5
- - 5 ; expect: == 5
2 * (3 + 4) ; expect: == 14
double: make function! [a] [a * 2] double 21 ; expect: == 42
double 1 + 2 ; expect: == 6
1 / 0 ; expect: ** Math Error: Attempt to divide by zero
1 + ; expect: ** Script Error: Operator is missing an argument
p: 1x2 p/x: 5 p ; expect: == 5x2
p/y ; expect: == 2
t: 10:30 t/hour ; expect: == 10
fact: make function! [n] [either n = 0 [1] [n * fact n - 1]]
fact 10 ; expect: == 3628800
count: make function! [n] [either n = 0 [0] [1 + count n - 1]]
count 5000 ; expect: == 5000
; The outer call's argument is intact after the inner calls return.
keep: make function! [n] [either n = 0 [0] [keep n - 1 n]]
keep 3 ; expect: == 3
; A return inside a loop leaves the function.
early: make function! [] [loop 10 [return 7] 8]
early ; expect: == 7
; A break with no loop around it passes out of the function.
loose: make function! [] [break]
loop 2 [loose 5] ; expect:
