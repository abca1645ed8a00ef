; Function values: arguments, refinements in path order, return rules.
f: make function! [a b] [b]
f 1 2 ; expect: == 2
g: make function! [/a x /b y] [x]
g/b/a 1 2 ; expect: == 2
g/c 1 ; expect: ** Script Error: g has no refinement called c
t: make function! [n [integer!]] [n]
t 'word ; expect: ** Script Error: t expected n argument of type: integer
t ; expect: ** Script Error: t expected n argument of type: integer
u: make function! [n] [n]
u ; expect: ** Script Error: u is missing its n argument
make function! [a a] [] ; expect: ** Script Error: Duplicate function value: a
r: make function! [] [return 5 6]
r ; expect: == 5
inner: make function! [[throw]] [return 1]
outer: make function! [] [inner 2]
outer ; expect: == 1
lit: make function! ['w] [w]
lit hello ; expect: == hello
o: make object! [m: make function! [v] [v]]
o/m 'via-path ; expect: == via-path
deep: make function! [] [deep]
deep ; expect: ** Internal Error: Stack overflow
