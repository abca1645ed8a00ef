-- replacefold: every fox of a 5 MB text replaced by wolf (the text has no other spellings of fox)
local paragraph = "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
local text = paragraph:rep(47170)
local before = #text
text = text:gsub("fox", "wolf")
print(table.concat({before, #text, #text - before}, " "))
