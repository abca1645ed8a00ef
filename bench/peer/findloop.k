KESTO [Title: "findloop: every fox of a 5 MB text found with find/tail, letter case ignored"]
paragraph: "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
text: copy ""
loop 47170 [append text paragraph]
n: 0
p: text
while [p: find/tail p "fox"] [n: n + 1]
print [length? text n]
