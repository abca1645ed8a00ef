KESTO [Title: "replacefold: every fox of a 5 MB text replaced by wolf, letter case ignored"]
paragraph: "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
text: copy ""
loop 47170 [append text paragraph]
before: length? text
replace/all text "fox" "wolf"
print [before length? text  (length? text) - before]
