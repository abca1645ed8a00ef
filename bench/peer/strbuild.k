KESTO [Title: "strbuild: a million one-character appends"]
letters: "abcdefghijklmnopqrstuvwxyz"
s: copy ""
repeat i 1000000 [append s pick letters i // 26 + 1]
print [length? s  copy/part at s 500000 10  last s]
