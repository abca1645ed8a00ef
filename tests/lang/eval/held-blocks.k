; Blocks held only by a running native's arguments or a running function,
; and operands held only by the evaluator, survive every collection.
either true copy [x: copy "abc" append x "def"] [0] ; expect: == "abcdef"
if true copy [y: make block! 10 append y 1 length? y] ; expect: == 1
n: 0 while copy [n < 3] copy [n: n + 1 copy "t"] n ; expect: == 3
repeat i 3 copy [s: copy "s" append s i] ; expect: == "s3"
repeat v copy [1 2] copy [w: copy "w" append w v] ; expect: == "w2"
loop 2 copy [z: copy "z"] ; expect: == "z"
until copy [u: copy "u" true] ; expect: == true
; A function that drops itself keeps running its own body.
g: make function! [] [g: none append copy "q" "r"] g ; expect: == "qr"
; A series on the left of an op while the right side makes new series.
(copy "ab") = (append copy "a" copy "b") ; expect: == true
1 + (length? copy "abc") ; expect: == 4
