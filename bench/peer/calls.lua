-- calls: a million calls of a three-argument function
local function step(a, b, c)
  return (a * c + b) % 1000003
end
local s = 0
for i = 1, 1000000 do
  s = step(s, i, 3)
end
print(s)
