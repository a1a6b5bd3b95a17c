# bytearray growth: 100,000 one-byte appends, repeated, then a checksum so
# both interpreters are seen doing the same work.  The store grows by 8
# items whenever it is full, so each round makes 12,500 growths; when the
# block cannot grow in place it is copied.
def fill(n):
    b = bytearray()
    for i in range(n):
        b.append(i & 0xFF)
    return b


def main():
    total = 0
    for _ in range(110):
        b = fill(100000)
        total += len(b) + b[12345] + b[-1]
    print(total)


main()
