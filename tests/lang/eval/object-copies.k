; What an object made from a prototype gets of its own: methods whose
; bodies name the fields, the arguments and self, blocks of code, and
; nested objects, which stay shared.
p: make object! [x: 1 f: func [x] [x * 10] g: does [x] h: func [y /local x] [x: y x]] q: make p [x: 2] reduce [q/f 5 q/g p/g q/h 4 q/x] ; expect: == [50 2 1 4 2]
p: make object! [n: 1 me: does [self/n] deep: does [either n > 0 [[n]] [none]]] q: make p [n: 3] reduce [q/me p/me do q/deep do p/deep] ; expect: == [3 1 3 1]
p: make object! [a: 1 code: [a + 1] nest: [[a]]] q: make p [a: 5] reduce [do q/code do p/code do first q/nest same? q/code p/code] ; expect: == [6 2 5 false]
p: make object! [inner: make object! [v: 1] get-v: does [inner/v]] q: make p [] q/inner/v: 9 reduce [same? q/inner p/inner p/get-v q/get-v] ; expect: == [true 9 9]
p: make object! [a: 1 f: does [a]] q: make p [b: 2 g: does [a + b]] r: make q [a: 10] reduce [r/f r/g q/g p/f length? first r] ; expect: == [10 12 3 1 5]
p: make object! [a: 1 f: func [a] [a]] q: copy p q/a: 3 reduce [q/f 7 p/a] ; expect: == [7 1]
; A copied function with a dozen arguments and locals finds the new object's fields as one with a few does.
p: make object! [v: 1 f: func [x /local a b c d e g h i j k] [reduce [v x]]] q: make p [v: 2] q/f 3 ; expect: == [2 3]
