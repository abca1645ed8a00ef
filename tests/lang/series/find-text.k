; find on text without /case folds letter case, bytes above 127 included
; (^(E9) and ^(C9) are one letter in two cases); with /case it does not.
index? find "Fox and hound" "fox" ; expect: == 1
index? find "the quick brown FOX" "fox" ; expect: == 17
index? find "a fOx b" "FoX" ; expect: == 3
find "the quick dog" "fox" ; expect: == none
find "fo" "fox" ; expect: == none
find "" "fox" ; expect: == none
index? find "..fofox" "fox" ; expect: == 5
index? find "caf^(C9) CAF^(E9)" "CAF^(E9)" ; expect: == 1
index? find/case "caf^(C9) caf^(E9)" "caf^(E9)" ; expect: == 6
find/case "CAF^(C9)" "caf^(E9)" ; expect: == none
index? find "12^(E9)34" "^(C9)3" ; expect: == 3
index? find "ab-AB" "-a" ; expect: == 3
index? find/tail "xxFOXyy" "fox" ; expect: == 6
index? find/last "fox FOX fOx" "FOX" ; expect: == 9
; A first letter whose other spelling never occurs, far from the match.
t: append head insert/dup copy "" "q" 100000 "FOX" index? find t "fox" ; expect: == 100001
t: append head insert/dup copy "" "f" 70000 "FOX" index? find t "fox" ; expect: == 70001
; Counting every match with find/tail, as a loop over a long text does.
t: head insert/dup copy "" "a fox, a FOX, " 5000
n: 0 p: t while [p: find/tail p "fox"] [n: n + 1] n ; expect: == 10000
n: 0 p: t while [p: find/tail/case p "fox"] [n: n + 1] n ; expect: == 5000
; Against a search by hand, on texts of a few spellings: every start, every length.
naive: func [s p /local i n] [n: length? p i: 1 while [i + n - 1 <= length? s] [if (copy/part at s i n) = p [return i] i: i + 1] none]
letters: ["a" "A" "b" "^(E9)" "^(C9)" "-"] random/seed 7 bad: copy []
loop 300 [s: copy "" loop random 200 [append s pick letters random 6] p: copy "" loop random 3 [append p pick letters random 6] f: find s p if (either f [index? f] [none]) <> naive s p [append bad reduce [s p]]] bad ; expect: == []
; replace/all and parse match text the same way.
replace/all "Fox fox FOX" "fox" "dog" ; expect: == "dog dog dog"
replace/all "caf^(C9) CAF^(E9)" "caf^(E9)" "x" ; expect: == "x x"
replace/all/case "Fox fox FOX" "fox" "dog" ; expect: == "Fox dog FOX"
length? replace/all head insert/dup copy "" "a FOX " 3000 "fox" "wolf" ; expect: == 21000
parse "xxFOXyy" [to "fox" "FOX" "yy"] ; expect: == true
parse "xxFOXyy" [thru "fox" "yy"] ; expect: == true
parse "xxFOXyy" [thru "fo" "x" to end] ; expect: == true
parse/case "xxFOXyy" [to "fox" to end] ; expect: == false
parse "ab^(C9)z" [thru "^(E9)" "z"] ; expect: == true
parse "abc" [to "" "abc"] ; expect: == true
parse "abc" [thru "abcd" to end] ; expect: == false
