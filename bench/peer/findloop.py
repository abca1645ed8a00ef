# findloop: every fox of a 5 MB text found with str.find
paragraph = "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
text = paragraph * 47170
n = 0
p = text.find("fox")
while p >= 0:
    n += 1
    p = text.find("fox", p + 3)
print(len(text), n)
