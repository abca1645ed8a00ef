; Object and function constructs load back: what save/all writes is read.
o: load mold/all make object! [a: 1 b: [x y] c: "s" d: 'w e: none] reduce [o/a o/b o/c o/d o/e] ; expect: == [1 [x y] "s" w none]
f: load mold/all func [a /twice] [either twice [a * 2] [a + 1]] reduce [f 2 f/twice 2] ; expect: == [3 4]
g: load mold/all func [a /local b] [b: 10 a + b] g 5 ; expect: == 15
k: 100 h: load mold/all func [a] [a + k] h 1 ; expect: == 101
o: load mold/all make object! [a: 1 f: func [x] [x + a]] o/f 2 ; expect: == 3
o: load mold/all make object! [a: 1 f: func [a] [a * 2]] o/f 5 ; expect: == 10
o: load mold/all make object! [a: 1 inner: make object! [b: 2]] o/inner/b ; expect: == 2
mold/all load mold/all make object! [a: 1] ; expect: == {
f: join test-dir %construct-test.k save/all f reduce [make object! [n: 1] func [x] [x * 3]] b: load f delete f reduce [b/1/n b/2 4] ; expect: == [1 12]
load "#[function! [a]]" ; expect: ** Syntax Error: Invalid construct -- #[function! [a]]
load "#[function! [a] [a] x]" ; expect: ** Syntax Error: Invalid construct -- #[function! [a] [a] x]
load "#[object! a]" ; expect: ** Syntax Error: Invalid construct -- #[object! a]
; Positioned blocks and hashes are written without spaces and load back.
mold/all skip [a b c] 2 ; expect: == "#[block![a b c]3]"
mold/all make hash! [a 1] ; expect: == "#[hash![a 1]]"
b: load mold/all skip [a b c] 2 reduce [b index? b] ; expect: == [[c] 3]
l: load mold/all next make list! [a b c] first l ; expect: == b
load "#[block! [a b c] 3]" ; expect: == [c]
