; join, rejoin, replace, extract, forall, forskip and for over the datatypes
; and refinements they accept: their results, the changes left in their
; series, their errors and the signals that pass through them.
join "a" "b" ; expect: == "ab"
join "a" [1 + 2 "x" [y]] ; expect: == "a3xy"
join "a" [] ; expect: == "a"
join [1] [2 [3]] ; expect: == [1 2 [3]]
join [1] "x" ; expect: == [1 "x"]
join [1] [[2]] ; expect: == [1 [2]]
join %dir/ [%f ".txt"] ; expect: == %dir/f.txt
join http://a.b/ "c" ; expect: == http://a.b/c
join #{01} #{0203} ; expect: == #{010203}
join #{01} "A" ; expect: == #{0141}
join <a> "b" ; expect: == <ab>
join #iss "x" ; expect: == #issx
join a@b ".c" ; expect: == a@b.c
join make hash! [a 1] ['b 2] ; expect: == make hash! [a 1 b 2]
join make list! [1] [2] ; expect: == make list! [1 2]
join 1 2 ; expect: == "12"
join 1.5 [2 3] ; expect: == "1.523"
join 'w "x" ; expect: == "wx"
join none "x" ; expect: == "nonex"
join #"c" "d" ; expect: == "cd"
join true [1] ; expect: == "true1"
join 1x2 "y" ; expect: == "1x2y"
join make object! [a: 1] "x" ; expect: == "?object?x"
join "a" 'w ; expect: == "aw"
join "a" make object! [b: 2] ; expect: == "a?object?"
s: "ab" r: join s [append s "x" 1] reduce [s r] ; expect: == ["abx" "ababx1"]
s: "ab" r: join s "c" same? s r ; expect: == false
b: [1] r: join b [2] reduce [b r] ; expect: == [[1] [1 2]]
e: disarm try [join "a" [1 / 0]] e/id ; expect: == zero-divide
join "a" [()] ; expect: == "a?unset?"
e: disarm try [join] e/id ; expect: == no-arg
loop 1 [join "a" [break/return 5] 6] ; expect: == 5
f: does [join "a" [return 7] 8] f ; expect: == 8
g: func [x] [join x [exit] 9] g "a" ; expect: == 9
; rejoin: empty, one value, series and other first values, expressions, errors
rejoin [] ; expect: == []
rejoin [[]] ; expect: == []
rejoin ["a"] ; expect: == "a"
rejoin ["a" "b" "c"] ; expect: == "abc"
rejoin [1 2 3] ; expect: == "123"
rejoin [[1] 2 [3 4]] ; expect: == [1 2 [3 4]]
rejoin [%a/ "b" %c] ; expect: == %a/bc
rejoin [#{01} 2] ; expect: == #{0132}
rejoin [#{01} #{02}] ; expect: == #{0102}
rejoin [<a> "b"] ; expect: == <ab>
rejoin [none "x"] ; expect: == "nonex"
rejoin ['w "x"] ; expect: == "wx"
rejoin [1 + 1 "x"] ; expect: == "2x"
rejoin [x: 5 "y"] ; expect: == "5y"
rejoin [make hash! [a] 'b] ; expect: == make hash! [a b]
s: "a" r: rejoin [s "b"] reduce [s r] ; expect: == ["a" "ab"]
b: [1] r: rejoin [b 2] reduce [b r] ; expect: == [[1] [1 2]]
e: disarm try [rejoin [() "x"]] reduce [e/id e/near] ; expect: == [no-arg [form first block]]
rejoin ["x" ()] ; expect: == "x?unset?"
e: disarm try [rejoin [1 / 0]] e/id ; expect: == zero-divide
e: disarm try [rejoin "abc"] e/id ; expect: == expect-arg
loop 1 [rejoin ["a" break/return 5] 6] ; expect: == 5
f: does [rejoin ["a" return 7] 8] f ; expect: == 8
; replace without /all: the first match only, at any position
replace "a-b-c" "-" "+" ; expect: == "a+b-c"
replace "abc" "z" "+" ; expect: == "abc"
replace "abc" "" "+" ; expect: == "abc"
replace "abc" "abcd" "+" ; expect: == "abc"
replace "ABC" "b" "x" ; expect: == "AxC"
replace/case "ABC" "b" "x" ; expect: == "ABC"
replace/case "aBc-b" "b" "x" ; expect: == "aBc-x"
replace "abc" #"b" "xy" ; expect: == "axyc"
replace "a1b1" 1 2 ; expect: == "a2b1"
replace "a<b>c" <b> "x" ; expect: == "axc"
replace "abc" "b" [1 2] ; expect: == "a12c"
replace "abc" "b" 'w ; expect: == "awc"
replace "abc" "abc" "" ; expect: == ""
head replace next "a-b-c" "-" "+" ; expect: == "a+b-c"
replace next "a-b-c" "-" "+" ; expect: == "+b-c"
replace %a.txt ".txt" ".k" ; expect: == %a.k
replace [1 2 1] 1 3 ; expect: == [3 2 1]
replace [1 2 3 2 3] [2 3] 9 ; expect: == [1 9 2 3]
replace [1 2 3] [2 3] [7 8 9] ; expect: == [1 7 8 9]
replace ["A" "a"] "a" "b" ; expect: == ["b" "a"]
replace/case ["A" "a"] "a" "b" ; expect: == ["A" "b"]
replace [a A] 'a 'b ; expect: == [b A]
replace to paren! [1 2 1] 1 0 ; expect: == (0 2 1)
replace to path! [a b a] 'a 'c ; expect: == c/b/a
replace make hash! [a 1 b 2] 'b 'c ; expect: == make hash! [a 1 c 2]
replace make list! [1 2 1] 1 0 ; expect: == make list! [0 2 1]
replace <a b c> " " "-" ; expect: == <a-b c>
; replace/all on texts: every match, letter case, lengths, values of other types
replace/all "a-b-c" "-" "+" ; expect: == "a+b+c"
replace/all "a-b-c" "-" "" ; expect: == "abc"
replace/all "a-b-c" "-" "<->" ; expect: == "a<->b<->c"
replace/all "-a-" "-" "+" ; expect: == "+a+"
replace/all "aaaa" "aa" "b" ; expect: == "bb"
replace/all "aaa" "aa" "b" ; expect: == "ba"
replace/all "aaa" "a" "aa" ; expect: == "aaaaaa"
replace/all "abc" "" "x" ; expect: == "abc"
replace/all "abc" "z" "x" ; expect: == "abc"
replace/all "" "a" "b" ; expect: == ""
replace/all "Fox fox FOX" "fox" "dog" ; expect: == "dog dog dog"
replace/all/case "Fox fox FOX" "fox" "dog" ; expect: == "Fox dog FOX"
replace/all/case "Fox fox FOX" "FOX" "dog" ; expect: == "Fox fox dog"
replace/all "a1b1c1" 1 22 ; expect: == "a22b22c22"
replace/all "a.b.c" #"." #"/" ; expect: == "a/b/c"
replace/all "a b" " " [1 2] ; expect: == "a12b"
replace/all "a<b>c<b>" <b> "x" ; expect: == "axcx"
replace/all "abcabc" "b" 'w ; expect: == "awcawc"
head replace/all next next "x-x-x" "x" "yy" ; expect: == "x-yy-yy"
replace/all next next "x-x-x" "x" "yy" ; expect: == "yy-yy"
t: "x-x" replace/all t next "ax" next "bcd" ; expect: == "cd-cd"
t: "x-x" replace/all t "x" t ; expect: == "x-x-x-x-x"
t: "x-x" replace/all t "-" next t ; expect: == "x-xx"
t: "x-x" replace/all next t "x" head t ; expect: == "-x-x"
replace/all %a/b/a.a "a" "zz" ; expect: == %zz/b/zz.zz
replace/all http://a.com/a "a" "b" ; expect: == http://b.com/b
replace/all a@a.a "a" "b" ; expect: == b@b.b
replace/all #a-a "a" "b" ; expect: == #b-b
replace/all #{616141} "a" "b" ; expect: == #{626262}
replace/all <a a A> "a" "b" ; expect: == <b b b>
replace/all/case <a a A> "a" "b" ; expect: == <b b A>
; a binary search value in a binary target is searched for as its bytes;
; in a text it is formed like any other value that is not a string!
replace #{010203} #{02} #{0909} ; expect: == #{01090903}
replace/all #{616141} #"a" "b" ; expect: == #{626262}
replace "abc" #{62} "x" ; expect: == "abc"
; replace/all on blocks: single values, sequences, splicing, block kinds
replace/all [1 2 1 3 1] 1 0 ; expect: == [0 2 0 3 0]
replace/all [1 2 1 3 1] 1 [8 9] ; expect: == [8 9 2 8 9 3 8 9]
replace/all [1 2 1 3 1] 1 [] ; expect: == [2 3]
replace/all [1 2 3 1 2 3] [1 2] 0 ; expect: == [0 3 0 3]
replace/all [1 2 3 1 2 3] [1 2] [a b c] ; expect: == [a b c 3 a b c 3]
replace/all [1 1 1 1] [1 1] 0 ; expect: == [0 0]
replace/all [] 1 0 ; expect: == []
replace/all [1 2] 3 0 ; expect: == [1 2]
replace/all [1 2] [] 0 ; expect: == [1 2]
replace/all ["A" "a" "b"] "a" "x" ; expect: == ["x" "x" "b"]
replace/all/case ["A" "a" "b"] "a" "x" ; expect: == ["A" "x" "b"]
replace/all [a A b] 'a 'x ; expect: == [x x b]
replace/all/case [a A b] 'a 'x ; expect: == [x A b]
replace/all [1 2.0 2] 2 0 ; expect: == [1 2 0]
replace/all [[1] 2 [1]] [[1]] 0 ; expect: == [0 2 0]
replace/all next [1 2 1 2] 1 0 ; expect: == [2 0 2]
head replace/all next [1 2 1 2] 1 0 ; expect: == [1 2 0 2]
b: [1 2 1] replace/all b 1 b ; expect: == [1 2 1 2 1 2 1 2 1]
b: [1 2 1] replace/all b [2] next b ; expect: == [1 2 1 1]
replace/all to paren! [1 2 1 2] 2 0 ; expect: == (1 0 1 0)
replace/all to paren! [1 2 1 2] 2 [3 4] ; expect: == (1 3 4 1 3 4)
replace/all/case to path! [a b a] 'a 'c ; expect: == c/b/c
replace/all to set-path! [a b a] 'a 'c ; expect: == c/b/c:
replace/all to lit-path! [a b a] 'a 'c ; expect: == c/b/c
replace/all make hash! [a 1 b 2 a 3] 'a 'z ; expect: == make hash! [z 1 b 2 z 3]
x: replace/all make hash! [a 1 b 2 a 3] 'a 'z select x 'z ; expect: == 1
replace/all make list! [1 2 1] 1 0 ; expect: == make list! [0 2 0]
replace/all [1 integer! 2] integer! 0 ; expect: == [0 integer! 0]
; replace: errors and values that are not series
e: disarm try [replace 1 2 3] e/id ; expect: == expect-arg
e: disarm try [replace/all none 2 3] e/id ; expect: == expect-arg
replace/all "abc" make object! [] "x" ; expect: == "abc"
e: disarm try [replace/all "abc" "b" try [1 / 0]] e/id ; expect: == zero-divide
e: disarm try [replace/all make image! 2x1 1.2.3 4.5.6] e/id ; expect: == cannot-use
loop 1 [replace/all "abc" "b" break/return 5 6] ; expect: == 5
; extract: widths, offsets, short records, other series
extract [1 2 3 4 5 6] 2 ; expect: == [1 3 5]
extract [1 2 3 4 5 6] 3 ; expect: == [1 4]
extract [1 2 3 4 5] 2 ; expect: == [1 3 5]
extract [1 2 3] 5 ; expect: == [1]
extract [] 2 ; expect: == []
extract/index [1 2 3 4 5 6] 2 2 ; expect: == [2 4 6]
extract/index [1 2 3 4 5] 2 2 ; expect: == [2 4 none]
extract/index [1 2 3 4 5 6] 3 3 ; expect: == [3 6]
extract/index [1 2 3] 1 5 ; expect: == [none none none]
extract/index [1 2 3 4] 2 1.5 ; expect: == [1 3]
extract/index [1 2 3 4] 2 true ; expect: == [1 3]
extract/index [1 2 3 4] 2 false ; expect: == [2 4]
extract/index [1 2 3 4] 2 0 ; expect: == [none none]
extract/index [1 2 3 4] 2 -1 ; expect: == [none 2]
extract next [1 2 3 4 5] 2 ; expect: == [2 4]
extract [[1] [2] [3]] 1 ; expect: == [[1] [2] [3]]
extract make hash! [a 1 b 2] 2 ; expect: == [a b]
b: [1 2 3 4] extract b 2 b ; expect: == [1 2 3 4]
index? extract next next [1 2 3 4] 1 ; expect: == 1
e: disarm try [extract [1 2 3] 0] e/id ; expect: == invalid-arg
e: disarm try [extract [1 2 3] -2] e/id ; expect: == invalid-arg
e: disarm try [extract "abc" 1] e/id ; expect: == expect-arg
e: disarm try [extract/index [1 2] 1 $1] e/id ; expect: == expect-arg
; for over numbers: the last result, the step past the largest value, errors of the step
n: 0 for i 1 3 1 [n: n + i] ; expect: == 6
for i 3 1 -1 [i] ; expect: == 1
for i 1 3 1 [copy "x"] ; expect: == "x"
type? for i 1 2 1 [] ; expect: == unset!
for i 3 1 1 [i] ; expect: == none
for i 1 10 1 [if i = 4 [break/return i * 10]] ; expect: == 40
for i 2147483645 2147483647 1 [i] ; expect: == 2147483647
for i -2147483646 -2147483648 -1 [i] ; expect: == -2147483648
for i 1.0 2.0 0.5 [i] ; expect: == 2
for i $1 $2 $0.5 [i] ; expect: == $2.00
for c #"a" #"c" 1 [c] ; expect: == #"c"
for t 1:00 3:00 1:00 [t] ; expect: == 3:00
for d 1-Jan-2000 3-Jan-2000 1 [d] ; expect: == 3-Jan-2000
e: disarm try [for i 1 2.0 1 [i]] e/id ; expect: == expect-arg
e: disarm try [for i 1 3 0 [i]] e/id ; expect: == invalid-arg
e: disarm try [for i 1 3 "x" [i]] e/id ; expect: == expect-arg
e: disarm try [for i 1 3 1 [i / 0]] reduce [e/id e/where] ; expect: == [zero-divide do-body]
f: does [for i 1 3 1 [if i = 2 [return i]] 5] f ; expect: == 2
for i 1 3 1.5 [i] ; expect: == 2.5
for i 1 2 0.5 [i] ; expect: == 2
for c #"a" #"c" 1.5 [c] ; expect: == #"c"
; for-step-that-does-not-move: a char wrapping round past the largest one, or
; a decimal too large for its bump to change it, ends the loop
to integer! for c #"^(FD)" #"^(FF)" 1 [c] ; expect: == 255
to integer! for c #"^(02)" #"^@" -1 [c] ; expect: == 0
n: 0 for c #"^(FD)" #"^(FF)" 1 [n: n + 1] ; expect: == 3
n: 0 for i 1e300 1e301 1 [n: n + 1] ; expect: == 1
n: 0 for i 1e300 1.0 -1 [n: n + 1] ; expect: == 1
; forall and forskip: the last result, breaks, returns, and bodies that move the word
b: [1 2 3] forall b [first b] ; expect: == 3
b: [1 2 3] forall b [copy "x"] ; expect: == "x"
b: [1 2 3] forall b [] tail? b ; expect: == true
b: [] forall b [1] ; expect: == none
b: tail [1 2] forall b [1] ; expect: == none
b: [1 2 3] forall b [if 2 = first b [break/return 20]] ; expect: == 20
b: [1 2 3] type? forall b [if 2 = first b [break]] ; expect: == unset!
b: [1 2 3] forall b [if 2 = first b [break]] index? b ; expect: == 2
f: does [b: [1 2 3] forall b [if 2 = first b [return 7]] 8] f ; expect: == 7
b: [1 2 3 4 5] n: 0 forall b [n: n + 1 b: next b] n ; expect: == 3
b: [1 2 3] n: 0 forall b [n: n + 1 b: tail b] n ; expect: == 1
b: "abc" s: copy "" forall b [insert s first b] s ; expect: == "cba"
b: [1 2 3] forall b [remove b] b ; expect: == []
b: [1 2 3 4] forall b [clear b] head b ; expect: == []
b: [1 2 3] e: disarm try [forall b [b: 5]] e/id ; expect: == expect-arg
e: disarm try [b: 5 forall b [1]] e/id ; expect: == expect-arg
e: disarm try [b: [1] forall b [1 / 0]] e/id ; expect: == zero-divide
b: [1 2 3 4 5] forskip b 2 [first b] ; expect: == 5
b: [1 2 3 4 5] s: copy [] forskip b 2 [append s first b] s ; expect: == [1 3 5]
b: [1 2 3 4 5] forskip b 3 [copy "y"] ; expect: == "y"
b: [] forskip b 2 [1] ; expect: == none
b: [1 2 3 4] forskip b 2 [if 3 = first b [break/return 30]] ; expect: == 30
b: [1 2 3 4] type? forskip b 2 [break] ; expect: == unset!
f: does [b: [1 2 3 4] forskip b 2 [return 9] 10] f ; expect: == 9
e: disarm try [b: [1 2] forskip b 0 [1]] e/id ; expect: == invalid-arg
b: [1 2 3 4 5 6] n: 0 forskip b 2 [n: n + 1 b: next b] n ; expect: == 2
