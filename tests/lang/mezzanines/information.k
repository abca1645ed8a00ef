; Help, source and the text decoders.
split-path %/a/b/c.txt ; expect: == [%/a/b/ %c.txt]
split-path %file ; expect: == [%./ %file]
decode-cgi "a=1&b=&c=x+y" ; expect: == [a: "1" b: "" c: "x y"]
parse-xml {<a x="1">hi<b/></a>} ; expect: == [document none [["a" ["x" "1"] ["hi" ["b" none none]]]]]
add2: func ["Adds two." a [integer!] b /twice] [a + b]
help add2 ; expect: USAGE:
? pi ; expect: PI is a decimal of value: 3.14159265358979
help nothing-here ; expect: No information on nothing-here (word has no value)
source add2 ; expect: add2: func ["Adds two." a [integer!] b /twice][a + b]
x: 1 ?? x ; expect: x: 1
probe [1 + 2] ; expect: [1 + 2]
cvs-version "$Revision: 1.23 $" ; expect: == 1.23.0
to-integer "12" ; expect: == 12
sign? -0:01 ; expect: == -1
