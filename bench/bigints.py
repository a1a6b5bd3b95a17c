# Big-integer arithmetic: products, floor division and radix conversion of
# numbers with thousands of digits (below CPython's 4300-digit str limit),
# repeated; prints digit counts and checksums.
def main():
    for r in range(60):
        a = 2 ** 14000 + r
        b = 3 ** 3000
        print(len(str(a)), len(str(a // b)), (a // b) % 1000003)
        f = 1
        for i in range(1, 1200):
            f *= i
        print(len(str(f)), f % 1000003)
        x = 7 + r
        for i in range(3000):
            x = (x * x + 12345) % (2 ** 521 - 1)
        print(x % 1000003)


main()
