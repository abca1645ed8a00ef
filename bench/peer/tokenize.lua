-- tokenize: words, numbers and marks with patterns
-- Lua patterns have no alternation; the three classes are disjoint, so one
-- pass per class finds exactly the tokens of a single alternating scan.
local f = assert(io.open("tokenize-input.txt", "rb"))
local text = f:read("a")
f:close()
local words, numbers, marks = 0, 0, 0
for _ in text:gmatch("[a-z]+") do words = words + 1 end
for _ in text:gmatch("[0-9]+") do numbers = numbers + 1 end
for _ in text:gmatch("[,.;:!?]") do marks = marks + 1 end
print(table.concat({words, numbers, marks}, " "))
