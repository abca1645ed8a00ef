; hash! lookups over keys that share buckets, keys that differ only in
; case, keys removed or overwritten, tables that grow, and keys that are
; not strings.
; 1, 257 and 513 share one of 256 buckets; the word a and the string "a"
; hash alike but differ in datatype.
h: make hash! [1 x 257 y 513 z a w "a" v] append h to set-word! 'a b: to block! h
reduce [select h 1 select h 257 select h 513 select h 769 select h 'a select h "a"] ; expect: == [x y z none w v]
reduce [select b 1 select b 257 select b 513 select b 769 select b 'a select b "a"] ; expect: == [x y z none w v]
reduce [index? find h 'y index? find h to set-word! 'a index? find h "A" find/case h "A"] ; expect: == [4 11 9 none]
; Letter case: strings and words fold unless /case; /case still finds the
; exact spelling.
h: make hash! ["Key" 1 key 2 %File 3 <Tag> 4 #Iss 5 http://X.y 6]
reduce [select h "KEY" select/case h "KEY" select/case h "Key" select h 'KEY select h %file select h <tag> select h #iss select h http://x.Y] ; expect: == [1 none 1 2 3 4 5 6]
h: make hash! ["ab" 1 "AB" 2] reduce [select h "Ab" select/case h "AB" index? find/last h "ab" index? find/case/last h "ab"] ; expect: == [1 2 3 1]
; Removing leaves stale entries behind: they never match, and the values
; after the removed ones are still found at their new places.
h: make hash! [a 1 b 2 c 3 d 4] remove/part next next h 2 reduce [h select h 'b select h 'c select h 'd index? find h 'd] ; expect: == [make hash! [a 1 c 3 d 4] none 3 4 5]
h: make hash! [a 1 b 2] clear h insert h [b 5] reduce [select h 'a select h 'b] ; expect: == [none 5]
; Overwriting a value: into the same bucket (1 over 257) or another one.
; Stale entries left by clear and remove still point at cells that may
; match: the first of several equal keys is the one found.
h: make hash! [a b k] clear h insert h [k x k] reduce [index? find h 'k index? find/last h 'k] ; expect: == [1 3]
h: make hash! [a k k k] remove/part h 2 reduce [index? find h 'k index? find/last h 'k] ; expect: == [1 2]
h: make hash! [a k k k] remove/part next h 2 insert h 'k reduce [index? find h 'k index? find next h 'k index? find/last h 'k] ; expect: == [1 3 3]
h: make hash! [k k k] poke h 1 'z reduce [index? find h 'k index? find/last h 'k] ; expect: == [2 3]
h: make hash! [1 one 2 two] poke h 1 257 reduce [select h 1 select h 257 index? find h 257] ; expect: == [none one 1]
h: make hash! [1 one 2 two] h/1: "k" h/3: 'two reduce [select h 1 select h "K" find h 2 select h 'two] ; expect: == [none one none two]
h: make hash! ["a" 1 "b" 2] change h ["b" 3] reduce [select h "a" select h "b" index? find/last h "b"] ; expect: == [none 3 3]
h: make hash! [a 1 b 2] h/a: 10 reduce [select h 'a select h 1 select h 10] ; expect: == [10 none b]
; Growth one pair at a time, past several bucket counts: every key is found
; with its own value, every missing one is not.
h: make hash! [] repeat i 3000 [repend h [join "k" i i]] n: 0 repeat i 6000 [if v: select h join "K" i [if v = i [n: n + 1]]] n ; expect: == 3000
h: make hash! [] repeat i 3000 [insert h i] n: 0 repeat i 3000 [if i = pick find h i 1 [n: n + 1]] reduce [n find h 0 index? find h 1] ; expect: == [3000 none 3000]
; Keys of other datatypes, and keys of several values.
h: make hash! reduce [1.2.3 'tup 3x4 'pair 10:30 'time 1-Jan-2000 'date #"q" 'char true 'yes none 'nothing]
reduce [select h 1.2.3 select h 3x4 select h 10:30 select h 1-Jan-2000 select h #"Q" select/case h #"Q" select h true select h none select h false] ; expect: == [tup pair time date char none yes nothing none]
h: make hash! [1 2.5 "s" 2 3 x] reduce [index? find h 2.5 index? find h [2 3] find h [2.0 3] find h [2 4] index? find h string!] ; expect: == [2 4 none none 3]
h: make hash! [a 1 b 2 a 3] reduce [select/skip h 'a 2 find/skip next h 'a 2 index? find/skip next next h 'a 2 index? find/last h 'a index? find/reverse tail h 'a] ; expect: == [make hash! [1] none 5 5 5]
; Words of the several word datatypes hash alike but are found only as
; their own datatype.
h: make hash! [a: 1 a 2 :a 3 /a 4 'a 5] reduce [index? find h to set-word! 'a index? find h 'a index? find h to get-word! 'a index? find h /a index? find h to lit-word! 'a] ; expect: == [1 3 5 7 9]
; Natives that move a hash!'s values themselves leave its index in step.
h: make hash! [a 1 b 2 c 3 d 4] reverse/part next next h 4 reduce [h select h 'c select h 'b select h 4 select h 'a] ; expect: == [make hash! [a 1 3 c 2 b d 4] 2 d none 1]
h: make hash! [a 1 b 2 c 3] reverse h reduce [select h 3 select h 'a select h 2] ; expect: == [c none b]
h: make hash! [k 1 m 2 n 3] remove-each [k v] h [v = 2] reduce [h select h 'n select h 'm select h 'k] ; expect: == [make hash! [k 1 n 3] 3 none 1]
