# The same tokenizer as tokenize.k, with re.
import re

text = open("bench-input.txt").read()
words = numbers = marks = 0
for m in re.finditer(r"[a-z]+|[0-9]+|[,.;:!?]", text):
    s = m.group(0)
    if s[0].isalpha():
        words += 1
    elif s[0].isdigit():
        numbers += 1
    else:
        marks += 1
print(words, numbers, marks)
