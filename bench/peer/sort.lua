-- sort: 300,000 integers
local x = 42
local numbers = {}
for i = 1, 300000 do
  x = x * 16807 % 2147483647
  numbers[i] = x
end
table.sort(numbers)
print(table.concat({numbers[1], numbers[100000], numbers[150000], numbers[200000], numbers[300000]}, " "))
