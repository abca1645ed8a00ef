KESTO [Title: "sort: 300,000 integers"]
; The minimal standard generator, x * 16807 mod (2 ** 31 - 1), computed by
; Schrage's method so that every step fits in a 32-bit integer.
x: 42
numbers: make block! 300000
loop 300000 [
	lo: x // 127773
	x: 16807 * lo - (2836 * (x - lo / 127773))
	if x <= 0 [x: x + 2147483647]
	append numbers x
]
sort numbers
print [numbers/1 numbers/100000 numbers/150000 numbers/200000 numbers/300000]
