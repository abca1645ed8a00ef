KESTO [Title: "hash: 200,000 string keys"]
; Every key is looked up once as written and once doubled; half of the
; doubled keys are missing. The table grows one pair at a time.
table: make hash! []
repeat i 200000 [repend table [join "k" i  i // 1000]]
hits: sum: 0
repeat i 200000 [
	if value: select table join "k" i [hits: hits + 1 sum: sum + value]
	if value: select table join "k" i * 2 [hits: hits + 1 sum: sum + value]
]
print [length? table hits sum]
