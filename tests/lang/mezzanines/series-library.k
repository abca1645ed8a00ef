; append, repend, join, replace, rejoin and reform: results, the changes
; left in their series, the near and where of their errors, and
; redefinitions of the words their bodies use.
s: copy "ab" reduce [append s 1 s] ; expect: == ["ab1" "ab1"]
s: next copy "ab" append s "c" ; expect: == "abc"
b: copy [1] append b [2 3] ; expect: == [1 2 3]
b: copy [1] append/only b [2 3] ; expect: == [1 [2 3]]
append #{01} #{0203} ; expect: == #{010203}
append make hash! [a 1] [b 2] ; expect: == make hash! [a 1 b 2]
append make list! [1] 2 ; expect: == make list! [1 2]
append %dir/ %f.txt ; expect: == %dir/f.txt
b: copy [] append b :print type? last b ; expect: == native!
e: disarm try [append make image! 1x1 "x"] reduce [e/id e/near e/where] ; expect: == [cannot-use [insert tail series :value] append]
repend copy [] [1 + 1 "x"] ; expect: == [2 "x"]
repend/only copy [] [1 + 1] ; expect: == [[2]]
repend copy "a" 5 ; expect: == "a5"
f: does [repend [] [return 5] 1] f ; expect: == 1
g: func [b] [repend b [2 / 0]] e: disarm try [g copy []] reduce [e/id e/near e/where] ; expect: == [zero-divide [append series reduce :value] repend]
join "k" 5 ; expect: == "k5"
join "k" [1 + 2 "x"] ; expect: == "k3x"
join [1] [2 3] ; expect: == [1 2 3]
join 'w "x" ; expect: == "wx"
join 1.5 2 ; expect: == "1.52"
a: "k" join a 1 a ; expect: == "k"
r: none f: does [r: join "a" [return 7] 8] reduce [f r] ; expect: == [8 7]
t: copy "a fox, a Fox, a FOX" replace/all t "fox" "wolf" ; expect: == "a wolf, a wolf, a wolf"
t: copy "a fox, a Fox" replace/all/case t "fox" "wolf" ; expect: == "a wolf, a Fox"
t: copy "aaaa" replace/all t "aa" "b" ; expect: == "bb"
t: copy "aaa" replace/all t "a" "" ; expect: == ""
t: copy "abc" replace/all t "" "x" ; expect: == "abc"
t: copy "abc" replace/all t "z" "x" ; expect: == "abc"
t: copy "x-x-x" head replace/all next next t "x" "yy" ; expect: == "x-yy-yy"
t: copy "x-x" replace/all t next "ax" next "bcd" ; expect: == "cd-cd"
replace/all copy %a/b/a.a "a" "zz" ; expect: == %zz/b/zz.zz
t: copy "x-x" replace/all t "x" t ; expect: == "x-x-x-x-x"
t: copy "a1a" replace/all t 1 2 ; expect: == "a2a"
replace copy "a a" "a" "b" ; expect: == "b a"
replace/all copy [1 2 1] 1 3 ; expect: == [3 2 3]
rejoin ["a" 1 + 1 [x]] ; expect: == "a2x"
rejoin [1 2] ; expect: == "12"
rejoin [] ; expect: == []
rejoin [[1] 2] ; expect: == [1 2]
rejoin [%a/ "b"] ; expect: == %a/b
e: disarm try [rejoin [() "x"]] reduce [e/id e/near e/where] ; expect: == [no-arg [form first block] rejoin]
f: does [rejoin ["a" return 5] 6] f ; expect: == 6
reform [1 + 1 "a"] ; expect: == "2 a"
reform "x" ; expect: == "x"
e: disarm try [reform [1 / 0]] reduce [e/id e/near e/where] ; expect: == [zero-divide [form reduce :value] reform]
old: :append append: func [s v /only] [[x]] r: join "a" "b" append: :old r ; expect: == [x]
old: :append append: func [s v /only] [[x]] r: repend copy [] [1] append: :old r ; expect: == [x]
b: second :append insert tail b 1 r: append copy [] 2 remove back tail b r ; expect: == 1
