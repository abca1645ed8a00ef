# replacefold: every fox of a 5 MB text replaced by wolf (the text has no other spellings of fox)
paragraph = "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
text = paragraph * 47170
before = len(text)
text = text.replace("fox", "wolf")
print(before, len(text), len(text) - before)
