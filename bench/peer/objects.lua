-- objects: 200,000 made and read
local points = {}
for i = 1, 200000 do
  points[i] = {id = i, x = i % 1000, y = i % 7}
end
local total = 0
for _, p in ipairs(points) do
  total = total + p.x + p.y
end
print(table.concat({#points, total, points[#points].id}, " "))
