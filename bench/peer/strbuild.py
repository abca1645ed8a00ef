# strbuild: a million one-character appends
def main():
    letters = "abcdefghijklmnopqrstuvwxyz"
    parts = []
    for i in range(1, 1_000_001):
        parts.append(letters[i % 26])
    s = "".join(parts)
    print(len(s), s[499_999:500_009], s[-1])

main()
