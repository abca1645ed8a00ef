KESTO [Title: "mandel: decimal arithmetic in nested loops"]
; Counts the points of a 120 x 120 grid that stay bounded for 100 steps.
size: 120
limit: 100
inside: 0
repeat row size [
	ci: row - 1 * 2.5 / size - 1.25
	repeat col size [
		cr: col - 1 * 2.5 / size - 2.0
		zr: zi: 0.0
		k: 0
		while [all [k < limit (zr * zr) + (zi * zi) <= 4.0]] [
			t: zr * zr - (zi * zi) + cr
			zi: 2.0 * zr * zi + ci
			zr: t
			k: k + 1
		]
		if k = limit [inside: inside + 1]
	]
]
print inside
