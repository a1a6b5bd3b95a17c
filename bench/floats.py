# Float arithmetic and printing on values that single precision holds
# exactly (so the output is the same as CPython's): sums, products by
# powers of two, comparisons, and str() of floats.
def main():
    s = 0.0
    for i in range(2000000):
        s += 0.25
        if s > 4096.0:
            s -= 4096.0
    n = 0
    for r in range(12):
        for i in range(100000):
            n += len(str(i * 0.25))
    p = 1.0
    for i in range(400000):
        p *= 2.0
        if p > 1048576.0:
            p /= 1048576.0
    print(s, n, p)


main()
