KESTO [Title: "calls: a million calls of a three-argument function"]
step: func [a b c] [a * c + b // 1000003]
s: 0
repeat i 1000000 [s: step s i 3]
print s
