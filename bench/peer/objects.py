# objects: 200,000 made and read
class Point:
    def __init__(self, id, x, y):
        self.id = id
        self.x = x
        self.y = y

def main():
    points = [Point(i, i % 1000, i % 7) for i in range(1, 200_001)]
    total = 0
    for p in points:
        total += p.x + p.y
    print(len(points), total, points[-1].id)

main()
