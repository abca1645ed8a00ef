-- strbuild: a million one-character appends
local letters = "abcdefghijklmnopqrstuvwxyz"
local parts = {}
for i = 1, 1000000 do
  local k = i % 26 + 1
  parts[#parts + 1] = letters:sub(k, k)
end
local s = table.concat(parts)
print(table.concat({#s, s:sub(500000, 500009), s:sub(-1)}, " "))
