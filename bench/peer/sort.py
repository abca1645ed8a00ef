# sort: 300,000 integers
def main():
    x = 42
    numbers = []
    for _ in range(300_000):
        x = x * 16807 % 2147483647
        numbers.append(x)
    numbers.sort()
    print(numbers[0], numbers[99_999], numbers[149_999], numbers[199_999], numbers[299_999])

main()
