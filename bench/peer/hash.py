# hash: 200,000 string keys
def main():
    table = {}
    for i in range(1, 200_001):
        table["k" + str(i)] = i % 1000
    hits = total = 0
    for i in range(1, 200_001):
        value = table.get("k" + str(i))
        if value is not None:
            hits += 1
            total += value
        value = table.get("k" + str(i * 2))
        if value is not None:
            hits += 1
            total += value
    print(len(table) * 2, hits, total)

main()
