; Natives that walk a series by index see every value of a list, from its
; position, in list order (a list's position is a node, not an offset).
length? reduce make list! [1 2 1 + 2] ; expect: == 3
reduce next make list! [1 2 1 + 2] ; expect: == make list! [2 3]
unique make list! [1 1 2] ; expect: == make list! [1 2]
unique/skip make list! [1 2 1 2 3 4] 2 ; expect: == make list! [1 2 3 4]
union make list! [1 2] make list! [2 3] ; expect: == make list! [1 2 3]
intersect make list! [1 2] make list! [2 3] ; expect: == make list! [2]
exclude make list! [1 2] make list! [2 3] ; expect: == make list! [1]
difference make list! [1 2] make list! [2 3] ; expect: == make list! [1 3]
union make list! [1] [2] ; expect: ** Script Error: Expected one of: list! - not: block!
parse make list! [1 2] [2 integer!] ; expect: == true
parse next make list! [1 2 "a"] [integer! string!] ; expect: == true
l: make list! [1 2 3 4 5] foreach [a b] l [prin [a b "|"]] print "" ; expect: 1 2 |3 4 |5 none |
foreach [p: a] next l [prin [a index? p "|"]] print "" ; expect: 2 2 |3 3 |4 4 |5 5 |
l: make list! [1 2 3 4] remove-each x l [odd? x] l ; expect: == make list! [2 4]
l: make list! [1 2 3 4 5] remove-each [a b] next l [a = 4] head l ; expect: == make list! [1 2 3]
l: make list! [1 2 3] remove-each x l [x = 2 break] l ; expect: == make list! [1 2 3]
reverse make list! [1 2 3] ; expect: == make list! [3 2 1]
l: make list! [1 2 3 4] reverse/part next l 2 l ; expect: == make list! [1 3 2 4]
l: make list! [1 2 3 4] reverse/part l next next l l ; expect: == make list! [2 1 3 4]
minimum-of make list! [3 1 2] ; expect: == make list! [1 2]
maximum-of next make list! [9 3 1 2] ; expect: == make list! [3 1 2]
maximum-of/skip make list! [1 a 5 b 2 c] 2 ; expect: == make list! [5 b 2 c]
minimum-of make list! [] ; expect: == none
parse reduce [make list! [1 2]] [into [2 integer!]] ; expect: == true
parse reduce [next make list! [1 2 "a"]] [into [integer! string!]] ; expect: == true
