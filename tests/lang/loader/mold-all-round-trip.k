; mold/all text loads back as the value it was made from.
mold/all -$0.001 ; expect: == "$0.00"
mold/all load mold/all -$0.001 ; expect: == "$0.00"
mold/all -$0.01 ; expect: == "-$0.01"
mold/all -USD$0.004 ; expect: == "USD$0.00"
; A word that ends in an angle bracket keeps a space before the close,
; which the scanner would otherwise read as a bad word or a tag.
mold load "[a > ]" ; expect: == "[a > ]"
mold/all load "(< )" ; expect: == "(< )"
mold load mold load "[x < ]" ; expect: == "[x < ]"
mold load "[<a> b]" ; expect: == "[<a> b]"
; A set-path may end in a decimal: an integer too large for its element
; molds as one.
mold/all load "a/1.5:" ; expect: == "a/1.5:"
mold/all load mold/all load "a/11111111111:" ; expect: == "a/11111111111.0:"
type? load "a/1E+20:" ; expect: == set-path!
