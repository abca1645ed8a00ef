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
