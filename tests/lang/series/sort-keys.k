; sort without a comparator takes keys straight from the values; the same
; sort through an integer comparator runs the general record comparison.
; Both must give one order, ties kept where they stood.
by-value: func [a b] [either a < b [-1] [either a > b [1] [0]]]
against: func [b] [x: sort copy b y: sort/compare copy b :by-value reduce [x = y equal? mold x mold y]]
rev-against: func [b] [x: sort/reverse copy b y: sort/reverse/compare copy b :by-value equal? mold x mold y]
x: 7 nums: copy [] loop 300 [x: x * 75 + 74 // 65537 append nums x - 32768] length? nums ; expect: == 300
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
; Words (case variants equal), records by /skip, /all and fields of nested
; blocks, each against the same order through a comparator function.
ws: copy [] foreach n nums [append ws to word! pick ["w" "W" "x"] 1 + absolute n // 3 append ws to word! join "k" n // 97] length? ws ; expect: == 600
against ws ; expect: == [true true]
rev-against ws ; expect: == true
recs: copy [] foreach n nums [append recs reduce [n // 50 to word! join "r" n // 7]] length? recs ; expect: == 600
x: sort/skip copy recs 2 y: sort/skip/compare copy recs 2 :by-value equal? mold x mold y ; expect: == true
x: sort/skip/reverse copy recs 2 y: sort/skip/reverse/compare copy recs 2 :by-value equal? mold x mold y ; expect: == true
x: sort/skip/compare copy recs 2 1 y: sort/skip/compare copy recs 2 :by-value equal? mold x mold y ; expect: == true
sort/skip/reverse [1 a 2 b 1 c 3 d] 2 ; expect: == [3 d 2 b 1 a 1 c]
firsts: func [b] [r: copy [] foreach [k v] b [append r k] r] reduce [firsts sort/skip/compare copy [b 1 a 2 b 0 a 1] 2 2] ; expect: == [[b b a a]]
x: sort/skip/all copy recs 2 y: sort/skip/all/compare copy recs 2 func [a b] [either a = b [0] [either a < b [-1] [1]]] equal? mold x mold y ; expect: == true
nested: copy [] foreach [k v] recs [append/only nested reduce [k v]] length? nested ; expect: == 300
x: sort/compare copy nested 1 y: sort/compare copy nested func [a b] [by-value first a first b] equal? mold x mold y ; expect: == true
x: sort/compare copy nested [2 reverse 1] y: sort/compare copy nested func [a b] [either 0 = c: by-value second a second b [by-value first b first a] [c]] equal? mold x mold y ; expect: == true
sort/compare [[2 b] [1 a] [2 a]] [2 reverse 1] ; expect: == [[2 a] [1 a] [2 b]]
sort/compare [[2 b] [1] [2 a] [1 b c]] [all] ; expect: == [[1] [1 b c] [2 a] [2 b]]
; A field comparator still refuses what it refused, whatever the order.
sort/compare [[2 a] [1] [0 c]] 2 ; expect: ** Script Error: Out of range or past end
sort/compare [[2 a] 3 [0 c]] 1 ; expect: ** Script Error: Invalid argument: 3
; Words joined by alias are one symbol to sort but spelled apart.
alias 'sort-keys-b "sort-keys-d" ; expect: == sort-keys-d
sort [sort-keys-c sort-keys-d sort-keys-b sort-keys-a] ; expect: == [sort-keys-a sort-keys-d sort-keys-b sort-keys-c]
many: copy [] repeat i 100 [append many pick [sort-keys-d sort-keys-c sort-keys-b sort-keys-a sort-keys-D] 1 + (i // 5)] against many ; expect: == [true true]
rev-against many ; expect: == true
m: copy [] repeat i 80 [append m pick [b B a A] 1 + (i // 4)] x: sort/case copy m reduce [x/1 x/20 x/21 x/40 x/41 x/60 x/61 x/80] ; expect: == [A A B B a a b b]
x: sort/case/reverse copy m reduce [x/1 x/20 x/21 x/40 x/41 x/60 x/61 x/80] ; expect: == [b b a a B B A A]
x: sort copy m reduce [x/1 x/2 x/3 x/4 x/41 x/42 x/43 x/44] ; expect: == [a A a A B b B b]
; Blocks of ordered values order element by element; a block holding a
; decimal, or itself, keeps the general comparison.
x: sort copy nested y: sort/compare copy nested func [a b] [either a = b [0] [either a < b [-1] [1]]] equal? mold x mold y ; expect: == true
sort [[2 b] [1 c d] [1 c] [] [2 [a]] [2 [0]]] ; expect: == [[] [1 c] [1 c d] [2 b] [2 [a]] [2 [0]]]
b: sort [[1 2.0] [1 2] [1 1.5] [0]] reduce [b/2/2 type? b/3/2 type? b/4/2] ; expect: == [1.5 decimal! integer!]
b: copy [[1]] append/only b b length? sort b ; expect: == 2
; Integers among decimals, ties of equal value in their old order; values
; only near each other keep the general comparison.
mixed: copy [] foreach n nums [append mixed either odd? n [n // 100] [n // 100 + 0.5]] against mixed ; expect: == [true true]
rev-against mixed ; expect: == true
b: sort [2.0 1 2 0.5 1.0] reduce [type? b/2 type? b/3 type? b/4 type? b/5] ; expect: == [integer! decimal! decimal! integer!]
b: sort reduce [1 1.0 + 3e-16 1.0 0.9] reduce [b/1 type? b/2 b/3 = 1 type? b/4] ; expect: == [0.9 integer! true decimal!]
; Dates all with a time, or all without, and times order as a whole; a
; date without a time beside dated times keeps the general comparison.
days: copy [] foreach n nums [append days 1-Jan-2000 + (n // 40)] against days ; expect: == [true true]
stamps: copy [] foreach n nums [d: 1-Jan-2000 + (n // 5) d/time: to time! n // 3 * 3600 append stamps d] against stamps ; expect: == [true true]
rev-against stamps ; expect: == true
times: copy [] foreach n nums [append times to time! n // 500] against times ; expect: == [true true]
sort [2-Jan-2000/10:00 2-Jan-2000 1-Jan-2000/23:00 2-Jan-2000/1:00] ; expect: == [1-Jan-2000/23:00 2-Jan-2000 2-Jan-2000/1:00 2-Jan-2000/10:00]
