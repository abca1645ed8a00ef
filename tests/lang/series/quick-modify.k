; insert and change read a char, an integer, another series' text or cells,
; or one value where it lies; /dup 1 (and a decimal index) takes the general
; path. Both must leave the same series at the same position.
targets: [{abc} #{010203} %a/b <t> [1 2 3] (p q) a/b/c]
values: [#"x" 7 -120 "de" #{0A0B} %f <u> [y z] 'w none ""]
bad: copy []
foreach t targets [
	foreach v values [
		foreach at [1 2 4] [
			if any [any-string? t not any-block? :v] [
				a: at copy t at  b: at copy t at
				ra: insert a :v  rb: insert/dup b :v 1
				if any [not equal? head a head b  not equal? index? ra index? rb] [append/only bad reduce ['insert t :v at]]
				a: at copy t at  b: at copy t at
				ra: change a :v  rb: change/dup b :v 1
				if any [not equal? head a head b  not equal? index? ra index? rb] [append/only bad reduce ['change t :v at]]
			]
		]
	]
]
bad ; expect: == []
; The elements of a block, and a hash!'s index kept in step.
b: [1 2] reduce [head insert [a] b head insert/dup [a] b 1 head change [a b c] b head change/dup [a b c] b 1] ; expect: == [[1 2 a] [1 2 a] [1 2 c] [1 2 c]]
h: make hash! [k1 1 k2 2] insert tail h [k3 3] change next h 'z reduce [select h 'k3 select h 'z h/k2] ; expect: == [3 k2 2]
; A char into a binary is its byte, an integer into text its digits.
reduce [head insert #{0102} #"A" head insert #{} 65 head insert "bc" #"a" head change "abc" 42] ; expect: == [#{410102} #{3635} "abc" "42c"]
; A series that is both target and value is copied first.
s: "ab" insert s s s ; expect: == "abab"
s: "abc" head insert/part next s s 2 ; expect: == "aabbc"
s: "abc" head change/part s s 1 ; expect: == "abcbc"
s: "abcd" head change/part s next s at s 3 ; expect: == "bbcd"
b: [1 2] change b b b ; expect: == [1 2]
b: [1 2 3] insert next b b b ; expect: == [1 1 2 3 2 3]
; /part: a count, a negative count (the part lies before the position), a
; position in the value, a bad range.
reduce [head insert/part "xy" "abcde" 2 head insert/part "xy" at "abcde" 4 -2 head insert/part "xy" "abc" 0] ; expect: == ["abxy" "bcxy" "xy"]
t: "12345" head insert/part "ab" t at t 3 ; expect: == "12ab"
reduce [head change/part "abcde" "X" 3 head change/part at "abcde" 4 "X" -2 head change/part "abcde" #"Z" 10 head change/part "abcde" 7 2 head change/part "abcde" "" 2] ; expect: == ["Xde" "aXde" "Z" "7cde" "cde"]
t: "12345" head change/part "abcde" t at t 3 ; expect: == "12cde"
insert/part "abc" "12345" [1] ; expect: ** Script Error: Invalid /part count: 1
change/part "abc" "xy" [1] ; expect: ** Script Error: Invalid /part count: 1
; A value or target past its tail is refused before anything changes.
s: "abc" t: at s 3 clear s change/part t "x" 1 ; expect: ** Script Error: Out of range or past end
s: "abc" t: at s 3 clear s insert "q" t ; expect: ** Script Error: Out of range or past end
s: "abc" t: at s 3 clear s insert/part "q" t 1 ; expect: ** Script Error: Out of range or past end
b: [1 2 3] c: at b 3 clear b insert [q] c ; expect: ** Script Error: Out of range or past end
; Navigation with integers is answered at once, other numbers by the general path.
s: "abcde" reduce [pick s 2 pick s 2.9 index? skip s 2 index? skip s 2.9 index? at s -1 index? at s -1.5 index? skip s -9 index? at s 99] ; expect: == [#"b" #"b" 3 3 1 1 1 6]
reduce [pick #{0A0B} 2 first #{0A0B} last [1 2] pick [1 2] -1 pick next [1 2] -1 pick [1 2] 0] ; expect: == [11 10 2 none 1 none]
; clear keeps the terminator where the new tail is.
b: [1 2 3] clear next b append b 9 b ; expect: == [1 9]
s: "abc" clear next s append s "z" s ; expect: == "az"
; A hash! found through its index and searched as a block agree, after
; removals, changes and inserts in the middle.
h: make hash! [] repeat i 300 [append h reduce [join "k" i i]]
remove/part at h 21 40 change at h 101 "k999" insert at h 51 ["k5" -5] remove h
b: to block! h bad: copy []
foreach k ["k1" "k5" "K30" "k31" "k200" "k999" "k300" "nope" 5 -5 10] [if not equal? select h k select b k [append bad k]]
reduce [bad length? h index? find h "k200" index? find b "k200"] ; expect: == [[] 561 360 360]
; An image inserted into text gives what the general path gives.
i: make image! 2x1 reduce [length? head insert copy "ab" i length? head insert/part copy "ab" next i 1] ; expect: == [4 3]
