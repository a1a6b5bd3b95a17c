# Small-integer arithmetic around the edges of the 31-bit range, where no
# result needs a big integer.
MAX = 1073741823   # 2**30 - 1
MIN = -1073741824  # -2**30
vals = [0, 1, -1, 2, -2, 7, -7, 12345, -12345, 32767, -32768, MAX, MIN, MAX - 1, MIN + 1, 1 << 29, -(1 << 29)]

def fits(v):
    return MIN <= v <= MAX

for a in vals:
    for b in vals:
        if fits(a + b):
            print(a, "+", b, a + b)
        if fits(a - b):
            print(a, "-", b, a - b)
        if b != 0 and fits(a // b):
            print(a, "//", b, a // b, a % b)
        print(a < b, a <= b, a == b, a != b, a > b, a >= b, a & b, a | b, a ^ b)

for a in vals:
    print(a, ~a, -a if fits(-a) else "skip", +a)
    for s in (0, 1, 5, 30, 31, 40):
        print(a, ">>", s, a >> s)

for a, b in ((3, 4), (-3, 4), (46340, 46340), (-46341, 23170), (32768, 32767), (1, 30)):
    print(a * b, a ** 2 if fits(a ** 2) else "skip")
print(2 ** 29, 2 ** 29 + (2 ** 29 - 1), -2 ** 30, 7 // -2, 7 % -2, -7 // 2, -7 % 2)
print(1 << 29, (1 << 29) >> 29, 3 << 27)

x = MAX
x -= 1
x += 1
print(x, x == MAX)
y = MIN
y += 0
print(y, y == MIN, MIN // -1 == 1073741824)
