; The actions the library functions run at every call, on the positions
; and values where their quick answers must agree with the general ones.
; A position past the tail is refused by all but head and tail.
s: copy "abc" t: at s 3 clear s
tail? t ; expect: ** Script Error: Out of range or past end
head? t ; expect: ** Script Error: Out of range or past end
next t ; expect: ** Script Error: Out of range or past end
pick t 1 ; expect: ** Script Error: Out of range or past end
insert t "x" ; expect: ** Script Error: Out of range or past end
find t "a" ; expect: ** Script Error: Out of range or past end
select t "a" ; expect: ** Script Error: Out of range or past end
copy t ; expect: ** Script Error: Out of range or past end
reduce [index? head t index? tail t] ; expect: == [1 1]
b: [1 2 3] c: at b 3 clear b reduce [index? head c index? tail c] ; expect: == [1 1]
pick c 1 ; expect: ** Script Error: Out of range or past end
; On an image the quick answers stand aside: positions count pixels.
i: make image! 2x2 reduce [index? tail i tail? next next next next i length? next i] ; expect: == [5 true 3]
pick i 5 ; expect: == none
; next stops at the tail; pick takes integers, decimals and logic.
reduce [index? next tail "ab" pick "abc" 2.7 pick "abc" true pick "abc" false pick "abc" 0 pick "abc" 4] ; expect: == [3 #"b" #"a" #"b" none none]
pick "abc" "x" ; expect: ** Script Error: pick expected index argument of type: number logic
; Inserting a char: once, with /dup, with /part, at the head and the tail.
reduce [append "ab" #"c" insert/dup tail copy "ab" #"-" 3 head insert/dup tail copy "ab" #"-" 3 head insert/part tail copy "ab" #"c" 0 head insert/part copy "ab" #"c" 1] ; expect: == ["abc" "" "ab---" "ab" "cab"]
head insert/dup copy "ab" #"x" 0 ; expect: == "ab"
s: copy "" repeat i 300 [append s #"a" + (i // 26)] reduce [length? s copy/part s 3 last s] ; expect: == [300 "bcd" #"o"]
; One cell at a block's tail, and a block's own cells appended to it.
b: copy [] repeat i 100 [append b i] reduce [length? b last b] ; expect: == [100 100]
b: [1 2] append b b ; expect: == [1 2 1 2]
b: [1 2] append/only b b length? b ; expect: == 3
head insert/dup tail copy [a] 'b 3 ; expect: == [a b b b]
; A string grown past its buffer, byte by byte and many bytes at once.
s: copy "" loop 5000 [append s "xy"] length? s ; expect: == 10000
s: copy "" loop 100 [insert s #"z"] length? s ; expect: == 100
; Decimals beside integers: the shortcut's answers are the decimal handler's.
reduce [1.5 + 2 2 - 0.5 3 * 0.5 1 / 4.0 7.5 // 2 -7.5 // 2] ; expect: == [3.5 1.5 1.5 0.25 1.5 -1.5]
0.1 + 0.2 = 0.3 ; expect: == true
reduce [strict-equal? 1 1.0 strict-not-equal? 1 1.0 strict-equal? 1.0 1.0 1 = 1.0 2.0 > 1 1 < 0.5 1.0 <= 1] ; expect: == [false true true true true false true]
1.0 / 0 ; expect: ** Math Error: Attempt to divide by zero
5.5 // 0.0 ; expect: ** Math Error: Attempt to divide by zero
1e308 * 10.0 ; expect: ** Math Error: Math or number overflow
reduce [minimum 1.5 2 maximum 1.5 2 2 ** 0.5 1.5 and 1] ; expect: ** Script Error: Cannot use and~ on decimal! value
reduce [minimum 1.5 2 maximum 1.5 2] ; expect: == [1.5 2]
; The widest numbers the quick path meets.
reduce [0.1 + 0.7 1e-300 * 1e-10 1.0000000000000002 - 1] ; expect: == [0.8 9.99999999999997E-311 2.22044604925031E-16]
; Loop and shortcut results come from the last evaluation, kept nowhere else.
reduce [repeat i 3 [i * 10] repeat i 0 [i] repeat i 5 [if i = 2 [break/return 'two] i] repeat i 3 []] ; expect: == [30 unset two unset]
repeat i 3 [i] ; expect: == 3
repeat i 4 [i: i + 1] ; expect: == 4
repeat i 2 [i: "x"] ; expect: ** Script Error: repeat expected i argument of type: string!
b: repeat i 2 [copy "k"] recycle append b "v" ; expect: == "kv"
reduce [all [1 2 3] all [1 none 3] all [] any [none false] any [none 2 3] any [] all [copy "a"]] ; expect: == [3 none true none 2 none "a"]
all [1 2 (recycle copy [z])] ; expect: == [z]
; One value into a block, a paren, a path and a hash, at the head, inside and at the tail.
reduce [head insert next [1 3] 2 head insert to paren! [b] 'a head insert tail 'a/b 'c insert [x] [y] head insert/only [x] [y]] ; expect: == [[1 2 3] (a b) a/b/c [x] [[y] x]]
h: make hash! [] repeat i 300 [insert tail h i insert tail h join "v" i] reduce [length? h select h 150 select h 300] ; expect: == [600 "v150" "v300"]
b: copy [] loop 3 [insert b copy "s"] recycle b ; expect: == ["s" "s" "s"]
; A large series grows in place: an insert in its middle bigger than the
; room left keeps what stood before and after it.
s: head insert/dup make string! 0 "ab" 3000 t: copy s  insert at s 3001 head insert/dup make string! 0 "X" 20000 length? s ; expect: == 26000
reduce [copy/part at s 2999 4 copy/part at s 22999 4 equal? head remove/part at s 3001 20000 t] ; expect: == ["abXX" "XXab" true]
b: make block! 0 repeat i 5000 [append b i] insert/dup at b 2500 'x 20000 length? b ; expect: == 25000
reduce [pick b 2499 pick b 2500 pick b 22499 pick b 22500 last b] ; expect: == [2499 x x 2500 5000]
