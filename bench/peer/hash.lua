-- hash: 200,000 string keys
local table_ = {}
local count = 0
for i = 1, 200000 do
  table_["k" .. i] = i % 1000
  count = count + 1
end
local hits, total = 0, 0
for i = 1, 200000 do
  local value = table_["k" .. i]
  if value then hits = hits + 1; total = total + value end
  value = table_["k" .. i * 2]
  if value then hits = hits + 1; total = total + value end
end
print(table.concat({count * 2, hits, total}, " "))
