; Operators in the arguments of a call, whose number operands are taken
; without a full evaluation step: the same values and errors as the plain way.
f: func [a] [a] g: func [a b] [reduce [a b]] x: 5 d: 2.5 p: 1x2 n: none y: 'x ; expect: == x
f x - 1 ; expect: == 4
f x + d * 2 ; expect: == 15
f 1 + 2 * 3 - 4 ; expect: == 5
g x // 2 x / 2 ; expect: == [1 2.5]
g x < 6 d >= 2.5 ; expect: == [true true]
f x = 5.0 ; expect: == true
f -3 // 2 ; expect: == -1
f x + (x * 2) ; expect: == 15
f :x + 1 ; expect: == 6
f (x) + 1 ; expect: == 6
f p + 1 ; expect: == 2x3
f "a" < "b" ; expect: == true
f x and 1 ; expect: == 1
f 2147483647 + 1 ; expect: ** Math Error: Math or number overflow
f 1 / 0 ; expect: ** Math Error: Attempt to divide by zero
f x + "a" ; expect: ** Script Error: Expected one of: integer! - not: string!
f n + 1 ; expect: ** Script Error: Cannot use add on none! value
f 1e308 * 10 ; expect: ** Math Error: Math or number overflow
h: func [] [f x - none] h ; expect: ** Script Error: Expected one of: integer! - not: none!
k: func [] [g 1 + 1 2 - "b"] k ; expect: ** Script Error: Expected one of: integer! - not: string!
f x + undefined-word-here ; expect: ** Script Error: undefined-word-here has no value
f x + :f ; expect: ** Script Error: Expected one of: integer! - not: function!
set 'plus-op get '+ f x plus-op 1 ; expect: ** Script Error: plus-op expected value2 argument of type: number pair char money date time tuple
f x + 1 trace on f x + 1 ; expect: Result: (unset)
trace off f x * 3 ; expect: Trace:  trace (word)
e: disarm try [h] reduce [e/near e/where] ; expect: == [[f x - none] h]
e: disarm try [f 1 / 0] reduce [e/near e/where] ; expect: == [[f 1 / 0] none]
e: disarm try [k] reduce [e/near e/where] ; expect: == [[g 1 + 1 2] k]
