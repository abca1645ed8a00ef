; Calls: argument kinds and type sets, signals met while gathering, errors
; that unwind through recursive calls, and host calls (sort's comparator)
; of a function already running.
n: make function! [x [number!]] [x]
n 1.5 ; expect: == 1.5
n "a" ; expect: ** Script Error: n expected x argument of type: number
a: make function! [x [any-type!]] [type? get/any 'x]
a ; expect: == unset!
a try [1 / 0] ; expect: == error!
s: make function! [] [a return 7 8]
s ; expect: == 7
e: make function! [x] [x]
e try [1 / 0] ; expect: ** Math Error: Attempt to divide by zero
w: make function! [:x] [x]
w y ; expect: ** Script Error: w is missing its x argument
gw: make function! [:x] [x]
y: 3 gw y ; expect: == 3
ref: make function! [a /more b [integer!] /less] [reduce [a more b less]]
ref/more 1 "x" ; expect: ** Script Error: ref expected b argument of type: integer
ref/less/more 1 2 ; expect: == [1 true 2 true]
ref 1 ; expect: == [1 none none none]
down: make function! [k] [either k = 0 [1 / 0] [down k - 1] k]
keep: make function! [k] [attempt [down 3] k]
keep 9 ; expect: == 9
sum: make function! [k] [either k = 0 [0] [k + sum k - 1]]
sum 100 ; expect: == 5050
cmp: make function! [p q] [p > q]
sort/compare [1 3 2] :cmp ; expect: == [3 2 1]
rc: make function! [p q] [if p = 1 [sort/compare [2 1] :rc] p < q]
sort/compare [3 1 2] :rc ; expect: == [1 2 3]
plus: make function! [v] [v + either v > 0 [plus v - 1] [0]]
plus 3 ; expect: == 6
deep: make function! [b n] [either n = 0 [0] [(deep copy/deep [[1] [2]] n - 1) + length? b]]
deep copy [1 2 3] 5 ; expect: == 11
word-of: make function! [x k] [either k = 0 ['x] [word-of x + 1 k - 1]]
get word-of 1 3 ; expect: == 1
; Recursion deep enough that the argument windows run on into a further
; chunk of the argument stack, left by a return and by an error.
deep: make function! [k a b] [either k = 0 [a + b] [(deep k - 1 a b) + k]]
deep 1500 1 2 ; expect: == 1125753
deep-fail: make function! [k a] [either k = 0 [1 / 0] [deep-fail k - 1 a] a]
outer: make function! [k a] [attempt [deep-fail k a] reduce [k a deep 1500 a a]]
outer 1500 7 ; expect: == [1500 7 1125764]
; A get-word as an argument gives its variable's value as it is: a function
; is not called, an op after it still applies, and an unset or unbound word
; raises as a step would.
gv: make function! [x] [x]
gn: 5 gv :gn ; expect: == 5
gf: make function! [x] [:x] function? gf :gv ; expect: == true
gv :gn + 1 ; expect: == 6
gu: none unset 'gu gv :gu ; expect: ** Script Error: gu has no value
gv :never-defined-word ; expect: ** Script Error: never-defined-word has no value
; A lit-word argument is its word, keeping its binding.
set 'lw 5 lw ; expect: == 5
lo: make object! [a: 1] get in lo 'a ; expect: == 1
lv: make function! [x] [reduce [type? x x]] lv 'abc ; expect: == [word! abc]
