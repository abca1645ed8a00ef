; load, save and script? over strings and binaries.
mold/only load "1 2" ; expect: == "1 2"
load "1" ; expect: == 1
length? load/all "1" ; expect: == 1
length? load "" ; expect: == 0
first load "KESTO [Title: {T}] print 1" ; expect: == print
h: load/header "KESTO [Title: {T}] print 1" h/1/title ; expect: == "T"
length? h ; expect: == 3
length? load/all "KESTO [Title: {T}] print 1" ; expect: == 4
o: load/header "KESTO [Title: {T}]" o/title ; expect: == "T"
length? load "x KESTO [] 1" ; expect: == 4
mold/only load "junk^/[KESTO [] a b] more" ; expect: == "a b"
script? "junk^/[KESTO [] a b] more" ; expect: == "[KESTO [] a b] more"
load/next "1 2" ; expect: == [1 " 2"]
length? load/next "" ; expect: == 0
n: load/next/header "KESTO [] 1 2" second n ; expect: == " 1 2"
b: [a b c] load next b ; expect: == [b c]
b ; expect: == [a b c]
load/header "KESTO [Needs: [2.0.0]] 1" ; expect: ** Script Error: This script needs 2.0.0  or better to function correctly
load/header "KESTO [Needs: [foo]] 1" ; expect: ** Script Error: This script needs foo  or better to function correctly
second load/header "KESTO [Needs: 2.0.0] 1" ; expect: == 1
load/header "1 2" ; expect: ** Syntax Error: Script is missing a KESTO header
load #{010203} ; expect: == #{010203}
load/markup {a<b>c<!-- x -->d<e} ; expect: == ["a" <b> "c" <!-- x --> "d" "e"]
load/markup "a < b" ; expect: == ["a < b"]
load/markup {<a href=">">x} ; expect: == [<a href=">"> "x"]
b: #{} save b [a b] to string! b ; expect: == "a b"
b: #{} save b [a] to string! b ; expect: == "[a]"
b: #{} save b 1 to string! b ; expect: == "1"
b: #{} save/header b [a b] [Title: "T"] to string! b ; expect: == {KESTO [Title: "T"]
script? "1 2" ; expect: == none
script? "one^/kesto [] 1" ; expect: == "kesto [] 1"
h: load/header "#!/usr/bin/kesto^/KESTO [Title: {T}] 1" h/1/title ; expect: == "T"
; The built-in scripts keep the line breaks of their text: a block whose close stands on a line of its own molds so.
to logic! find mold system/locale/days {"Sunday"^/} ; expect: == true
