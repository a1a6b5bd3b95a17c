# Sets of ints and strings: building, membership tests that hit and that
# miss, adds and discards, and set algebra; prints checksums.
def main():
    evens = set(range(0, 6000, 2))
    words = {"w%d" % i for i in range(1500)}
    total = 0
    for _ in range(500):
        for i in range(6000):
            if i in evens:
                total += 1
        for i in range(1500):
            if "w%d" % (i * 2) in words:
                total += 1
    s = set()
    for i in range(800000):
        s.add(i % 997)
        if i % 3 == 0:
            s.discard(i % 991)
    a = set(range(0, 3000, 3))
    b = set(range(0, 3000, 5))
    for _ in range(1500):
        total += len(a & b) + len(a | b) + len(a - b) + len(a ^ b)
    print(total, len(s))


main()
