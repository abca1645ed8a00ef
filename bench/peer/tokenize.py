# tokenize: words, numbers and marks with re
import re

def main():
    with open("tokenize-input.txt") as f:
        text = f.read()
    words = numbers = marks = 0
    for m in re.finditer(r"[a-z]+|[0-9]+|[,.;:!?]", text):
        c = m.group()[0]
        if c.isalpha():
            words += 1
        elif c.isdigit():
            numbers += 1
        else:
            marks += 1
    print(words, numbers, marks)

main()
