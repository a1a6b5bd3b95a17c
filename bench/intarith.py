# Small-integer arithmetic that stays within 31 bits: sums, products,
# floor division, modulo, shifts, bit operations and comparisons.
acc = 0
x = 12345
for i in range(1, 1200000):
    x = (x * 1103 + 12345) % 65536
    acc += x // 7 - x % 5
    acc ^= i << 3
    acc &= 0xFFFFFF
    if acc > x:
        acc -= x >> 2
    acc |= i & 15
print(acc, x)
