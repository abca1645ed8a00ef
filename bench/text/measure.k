KESTO [Title: "size-text of 10,000 different strings"]
ms: func [t] [(to-decimal difference now/precise t) * 1000]
strings: make block! 10000
repeat i 10000 [append strings rejoin ["item " i " of the list, " remainder i * 7919 10007]]
f: make face [size: 2000x100 edge: none para: none font: make font [name: "DejaVu Sans" size: 12 align: 'left]]
size-text make f [text: "warm"]
best: none
loop 5 [
	t: now/precise
	foreach s strings [f/text: s size-text f]
	m: ms t
	if any [none? best m < best] [best: m]
]
print ["size-text:" best "ms"]
