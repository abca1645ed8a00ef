; Objects: making them from prototypes and bodies, fields and binding.
body: copy [] repeat i 40 [append body to set-word! join "f" i append body i * 10] length? body ; expect: == 80
big: make object! body big/f1 + big/f40 ; expect: == 410
length? first big ; expect: == 41
append body [f3: 7 f41: f3 + 1 g: does [f40 + f41]] child: make big body child/f3 ; expect: == 7
child/f41 ; expect: == 8
child/g ; expect: == 408
length? first child ; expect: == 43
big/f3 ; expect: == 30
p: make object! [a: 1 b: 2 total: func [] [a + b]] q: make p [a: 10 c: 3] q/total ; expect: == 12
p/total ; expect: == 3
outer: 5 o: make object! [x: outer y: [outer]] reduce [o/x do o/y] ; expect: == [5 5]
o: make object! [x: outer outer: 6] ; expect: ** Script Error: outer has no value
o: make object! [a: b: 1 a: 2] reduce [o/a o/b length? first o] ; expect: == [2 1 3]
o: make object! [self: 1 z: 2] o/z ; expect: == 2
pts: copy [] repeat i 500 [append pts make object! [n: i sq: i * i]] total: 0 foreach p pts [total: total + p/n] reduce [total pts/500/sq] ; expect: == [125250 250000]
; copy makes an object of its own: fields, blocks and methods are the copy's.
o: make object! [a: 1 b: [x] f: func [] [a] g: does [b]] c: copy o c/a: 2 append c/b 'y reduce [o/a c/a o/b c/b c/f o/f c/g same? o c] ; expect: == [1 2 [x] [x y] 2 1 [x y] false]
