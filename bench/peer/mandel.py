# mandel: decimal arithmetic in nested loops
def main():
    size, limit, inside = 120, 100, 0
    for row in range(size):
        ci = row * 2.5 / size - 1.25
        for col in range(size):
            cr = col * 2.5 / size - 2.0
            zr = zi = 0.0
            k = 0
            while k < limit and zr * zr + zi * zi <= 4.0:
                t = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = t
                k += 1
            if k == limit:
                inside += 1
    print(inside)

main()
