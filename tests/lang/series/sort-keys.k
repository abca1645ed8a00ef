; sort without a comparator takes keys straight from the values; the same
; sort through an integer comparator runs the general record comparison.
; Both must give one order, ties kept where they stood.
by-value: func [a b] [either a < b [-1] [either a > b [1] [0]]]
against: func [b] [x: sort copy b y: sort/compare copy b :by-value reduce [x = y equal? mold x mold y]]
rev-against: func [b] [x: sort/reverse copy b y: sort/reverse/compare copy b :by-value equal? mold x mold y]
x: 7 nums: copy [] loop 2000 [x: x * 75 + 74 // 65537 append nums x - 32768] length? nums ; expect: == 2000
against nums ; expect: == [true true]
rev-against nums ; expect: == true
; The extremes, zero and duplicates, from the head and from a position.
sort [3 -1 2147483647 -2147483648 0 5 5 -7] ; expect: == [-2147483648 -7 -1 0 3 5 5 2147483647]
sort/reverse [3 -1 2147483647 -2147483648 0 5 5 -7] ; expect: == [2147483647 5 5 3 0 -1 -7 -2147483648]
head sort/part next [9 3 1 2 0] 3 ; expect: == [9 1 2 3 0]
; Line breaks stay with their values, equal values in their old order.
b: load "[2 1^/ 2^/ 1 0]" mold sort b ; expect: == "[0 1 ^/    1 2 ^/    2]"
against load "[2 1^/ 2^/ 1 0 3^/ 1]" ; expect: == [true true]
rev-against load "[2 1^/ 2^/ 1 0 3^/ 1]" ; expect: == true
; Integers beside decimals compare by value; other types order by datatype.
b: sort [3 1.5 2 1 0.5 2.0 2] reduce [b/1 b/3 type? b/4 type? b/5 type? b/6 b/7] ; expect: == [0.5 1.5 integer! decimal! integer! 3]
sort [3 "a" 1 b 2] ; expect: == [b 1 2 3 "a"]
