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
; A path holding what a path cannot spell (a block, a path, a set-word, a
; refinement) is written as a construct, so it loads back as the same path;
; plain mold keeps the path form.
mold/all load "b/#[block!]" ; expect: == "#[path![b [block!]]]"
p: to-path reduce ['a to-path [c d] to-set-word 'e /r] mold/all p ; expect: == "#[path![a c/d e: /r]]"
equal? mold/all p mold/all load mold/all p ; expect: == true
mold p ; expect: == "a/c/d/e://r"
mold/all to-path [a b] ; expect: == "a/b"
; A path of one value would read back as a word.
mold/all to-path [c] ; expect: == "#[path![c]]"
mold/all load "a/#[path! [c]]" ; expect: == "#[path![a #[path![c]]]]"
; A path ending in such a word keeps the space too.
mold to-paren reduce [to-path reduce ['a to-word ">"]] ; expect: == "(a/> )"
; Strings and words starting with an angle bracket have no path spelling.
mold/all to-path reduce ['a "s" 'z] ; expect: == {#[path![a "s" z]]}
p: to-path reduce ['a to-word "<" 'z] equal? p load mold/all p ; expect: == true
