KESTO [Title: "objects: 200,000 made and read"]
point: make object! [id: 0 x: 0 y: 0]
points: make block! 200000
repeat i 200000 [append points make point [id: i x: i // 1000 y: i // 7]]
sum: 0
foreach p points [sum: sum + p/x + p/y]
print [length? points sum get in last points 'id]
