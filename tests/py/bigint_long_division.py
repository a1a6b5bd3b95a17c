# Products and floor division of long integers against their identities,
# on operands of both signs around the digit and word boundaries: a*b and
# divmod(a, b) with q*b + r == a, 0 <= |r| < |b| and r taking b's sign;
# divisors of all-ones words and near-equal operands (the add-back case).
seed = 12345


def rnd():
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed


def big(nbits):
    x = 0
    while nbits > 0:
        x = (x << 15) | (rnd() >> 16)
        nbits -= 15
    return -x if rnd() & 1 else x


acc = 0
for t in range(1200):
    a = big(rnd() % 700 + 1)
    b = big(rnd() % 400 + 1)
    if t % 7 == 0:
        b = (1 << (rnd() % 300 + 33)) - 1
    if t % 11 == 0:
        a = a * a
    if t % 13 == 0:
        b = a // 2 + 1 if a > 0 else a - 1
    if b == 0:
        continue
    q, r = divmod(a, b)
    ok = q * b + r == a and abs(r) < abs(b) and (r == 0 or (r < 0) == (b < 0))
    if not ok:
        print("bad", t, a, b)
    acc = (acc * 31 + q % 1000000007 + r % 998244353 + (a * b) % 1000000009) % (1 << 61)
    if t % 150 == 0:
        print(t, q % 10**30, r % 10**30, a * b % 10**30)
print(acc)
n = (1 << 512) - 1
print(n * n % (10**40), divmod(n * n + 5, n), divmod(-(n * n) - 5, n))
x = 7
for i in range(200):
    x = (x * x + 12345) % (2**521 - 1)
print(x)
print(str(3**3000)[-40:], len(str(2**14000 // 3**3000)))
