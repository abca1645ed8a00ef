-- mandel: decimal arithmetic in nested loops
local size, limit, inside = 120, 100, 0
for row = 0, size - 1 do
  local ci = row * 2.5 / size - 1.25
  for col = 0, size - 1 do
    local cr = col * 2.5 / size - 2.0
    local zr, zi, k = 0.0, 0.0, 0
    while k < limit and zr * zr + zi * zi <= 4.0 do
      zr, zi = zr * zr - zi * zi + cr, 2.0 * zr * zi + ci
      k = k + 1
    end
    if k == limit then inside = inside + 1 end
  end
end
print(inside)
