KESTO [Title: "hash: 200,000 string keys"]
; Every key is looked up once as written and once doubled; half of the
; doubled keys are missing. The pairs are gathered in a block and indexed
; once: appending to a hash! one pair at a time is still quadratic.
pairs: make block! 400000
repeat i 200000 [repend pairs [join "k" i  i // 1000]]
table: make hash! pairs
hits: sum: 0
repeat i 200000 [
	if value: select table join "k" i [hits: hits + 1 sum: sum + value]
	if value: select table join "k" i * 2 [hits: hits + 1 sum: sum + value]
]
print [length? table hits sum]
