-- findloop: every fox of a 5 MB text found with a plain string.find
local paragraph = "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
local text = paragraph:rep(47170)
local n = 0
local p = string.find(text, "fox", 1, true)
while p do
  n = n + 1
  p = string.find(text, "fox", p + 3, true)
end
print(#text .. " " .. n)
