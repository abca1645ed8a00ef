; A /part range is a count or a position in the same series: anything else
; is an invalid part (318), whichever action and series type it meets.
copy/part "abc" #"a" ; expect: ** Script Error: Invalid /part count: a
copy/part "abc" none ; expect: ** Script Error: Invalid /part count: none
remove/part "abc" 'x ; expect: ** Script Error: Invalid /part count: x
find/part "abc" "b" 'x ; expect: ** Script Error: Invalid /part count: x
select/part [a b] 'a none ; expect: ** Script Error: Invalid /part count: none
change/part "abc" "x" [1] ; expect: ** Script Error: Invalid /part count: 1
insert/part "abc" "xyz" 'q ; expect: ** Script Error: Invalid /part count: q
copy/part "abc" next "xbc" ; expect: ** Script Error: Invalid /part count: bc
copy/part make hash! [1 2] none ; expect: ** Script Error: Invalid /part count: none
copy/part make list! [1 2] "a" ; expect: ** Script Error: Invalid /part count: a
remove/part make list! [1 2] none ; expect: ** Script Error: Invalid /part count: none
find/part make list! [1 2] 2 none ; expect: ** Script Error: Invalid /part count: none
p: open/direct/read %. copy/part p none ; expect: ** Script Error: Invalid /part count: none
close p
; Counts and positions still work.
copy/part "abc" 2 ; expect: == "ab"
s: "abcd" copy/part next s back tail s ; expect: == "bc"
l: make list! [1 2 3 4] copy/part l next next l ; expect: == make list! [1 2]
copy/part next l tail l ; expect: == make list! [2 3 4]
