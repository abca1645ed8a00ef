KESTO [Title: "loop: ten million counted steps"]
; Sums i mod 7 rather than i so the total stays within a 32-bit integer.
s: 0
repeat i 10000000 [s: s + (i // 7)]
print s
