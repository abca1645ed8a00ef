; Series functions as a script sees them.
append [1 2] [3 4] ; expect: == [1 2 3 4]
append/only [1 2] [3 4] ; expect: == [1 2 [3 4]]
join "a" [1 2] ; expect: == "a12"
join 1 2 ; expect: == "12"
rejoin [] ; expect: == []
rejoin ["x" 1 + 1] ; expect: == "x2"
array/initial [2 3] 0 ; expect: == [[0 0 0] [0 0 0]]
array [2 "x"] ; expect: ** User Error: Integer size required
replace/all "a-b-c" "-" "+" ; expect: == "a+b+c"
replace "a-b-c" "-" "+" ; expect: == "a+b-c"
b: copy [] loop 50 [repend b [join "k" 1 copy "x"]] length? b ; expect: == 100
last repend/only copy [] [1 + 1] ; expect: == [2]
t: copy "" loop 20 [append t "fox "] length? replace/all/case t "fox" "wolf" ; expect: == 100
replace/all "Fox fox" "fox" "dog" ; expect: == "dog dog"
suffix? %a.b/c ; expect: == none
suffix? %c.txt ; expect: == %.txt
build-tag [a href "x.html"] ; expect: == <a href="x.html">
extract [1 2 3] 0 ; expect: ** Script Error: Invalid argument: 0
