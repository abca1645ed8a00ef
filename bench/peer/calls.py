# calls: a million calls of a three-argument function
def step(a, b, c):
    return (a * c + b) % 1000003

def main():
    s = 0
    for i in range(1, 1_000_001):
        s = step(s, i, 3)
    print(s)

main()
