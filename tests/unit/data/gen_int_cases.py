#!/usr/bin/python3
# Writes int_cases.txt, the oracle table for tests/unit/int_test.cpp.
#
# Integers are exact, so CPython (Debian's /usr/bin/python3) is a strict
# oracle: every expected value here is what it computes.  Operands cluster
# around the edges the implementation has (the small range +-2^30, machine
# words +-2^31 and 2^32, 16-bit digit boundaries, 2^64) plus random big ones.
# The seed is fixed: rerunning gives the same file.
#
# Line formats (tab-separated; numbers in decimal; E:Name = raised Name):
#   b  OP  A  B  RESULT        binary operator (divmod: "Q R")
#   u  OP  A  RESULT           unary operator (neg, inv, abs)
#   s  BASE  A  TEXT           A formatted in BASE (digits 0-9a-z)
#   p  BASE  HEXTEXT  RESULT   int(text, BASE); the text hex-encoded
#   t  A  LEN  ORDER  SIGNED  HEXBYTES   A.to_bytes(LEN, ORDER, signed=SIGNED)
#   f  HEXBYTES  ORDER  RESULT int.from_bytes(bytes, ORDER)
#   l  A  BITS                 A.bit_length()
#   h  A  HASH                 hash by the house rule (see py/objint.h)
#
# Left out on purpose, where the system differs: Unicode digits in int()
# text, shift counts beyond a machine word, signed from_bytes, and
# (-1).to_bytes(0, signed=True).
import random
import sys

rng = random.Random(20240531)
out = []

edges = []
for e in (15, 16, 17, 29, 30, 31, 32, 33, 47, 48, 63, 64, 65, 96, 128):
    for d in (-1, 0, 1):
        edges.append((1 << e) + d)
        edges.append(-(1 << e) - d)
edges += [0, 1, -1, 2, -2, 3, -7, 10, 65535, -65535, 12345678901234567890]
randoms = []
for bits in (40, 70, 100, 200, 300):
    for _ in range(2):
        v = rng.getrandbits(bits) | (1 << (bits - 1))
        randoms.append(v if rng.random() < 0.5 else -v)
values = edges + randoms


def pick(n):
    return [rng.choice(values) for _ in range(n)]


def outcome(f):
    try:
        return f()
    except Exception as e:  # the expected error class
        return "E:" + type(e).__name__


ops = {
    "+": lambda a, b: a + b,
    "-": lambda a, b: a - b,
    "*": lambda a, b: a * b,
    "//": lambda a, b: a // b,
    "%": lambda a, b: a % b,
    "divmod": lambda a, b: "%d %d" % divmod(a, b),
    "&": lambda a, b: a & b,
    "|": lambda a, b: a | b,
    "^": lambda a, b: a ^ b,
    "<": lambda a, b: a < b,
    "<=": lambda a, b: a <= b,
    "==": lambda a, b: a == b,
    "!=": lambda a, b: a != b,
    ">": lambda a, b: a > b,
    ">=": lambda a, b: a >= b,
}

pairs = [(a, b) for a in edges[::5] for b in edges[::5]] + [tuple(pick(2)) for _ in range(120)]
cmp_pairs = pairs[::4] + [(a, a) for a in values[::3]]
for name, f in ops.items():
    for a, b in (cmp_pairs if name in ("<", "<=", "==", "!=", ">", ">=") else pairs):
        out.append("b\t%s\t%d\t%d\t%s" % (name, a, b, outcome(lambda: f(a, b))))

# Division with divisors of one, two and many digits, near-equal operands
# and quotient digits where the estimate overshoots.
for _ in range(200):
    nb = rng.choice((1, 8, 16, 17, 31, 32, 33, 48, 64, 100, 160))
    b = rng.getrandbits(nb) | 1
    if rng.random() < 0.3:
        b |= (1 << nb) - (1 << (nb // 2))  # runs of ones: hard estimates
    a = b * rng.getrandbits(rng.choice((1, 16, 40, 200))) + rng.getrandbits(nb)
    a = a if rng.random() < 0.5 else -a
    b = b if rng.random() < 0.5 else -b
    out.append("b\tdivmod\t%d\t%d\t%s" % (a, b, "%d %d" % divmod(a, b)))

for a in values:
    for s in (0, 1, 15, 16, 17, 31, 32, 33, 100):
        out.append("b\t<<\t%d\t%d\t%d" % (a, s, a << s))
        out.append("b\t>>\t%d\t%d\t%d" % (a, s, a >> s))
    out.append("b\t<<\t%d\t-1\tE:ValueError" % a)
    out.append("b\t>>\t%d\t-1\tE:ValueError" % a)

for a in [0, 1, -1, 2, -2, 3, 7, -7, 10, 255, 65536, (1 << 30) - 1, -(1 << 30), 1 << 31, -(1 << 33)] + randoms[:4]:
    for e in (0, 1, 2, 3, 5, 13, 30, 31, 32, 33, 63, 64, 65, 100):
        if abs(a).bit_length() * e <= 4000:
            out.append("b\t**\t%d\t%d\t%d" % (a, e, a ** e))

for a in values:
    out.append("u\tneg\t%d\t%d" % (a, -a))
    out.append("u\tinv\t%d\t%d" % (a, ~a))
    out.append("u\tabs\t%d\t%d" % (a, abs(a)))
    out.append("l\t%d\t%d" % (a, a.bit_length()))
    m = abs(a) & 0xFFFFFFFF
    h = (-m if a < 0 else m) & 0xFFFFFFFF
    h &= 0x7FFFFFFF  # the small int keeps 31 bits
    if h >= 1 << 30:
        h -= 1 << 31
    out.append("h\t%d\t%d" % (a, h))

DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def to_base(v, base):
    if v == 0:
        return "0"
    s = ""
    n = abs(v)
    while n:
        s = DIGITS[n % base] + s
        n //= base
    return ("-" if v < 0 else "") + s


for base in range(2, 37):
    for a in rng.sample(values, 5) + [0, (1 << 30), -(1 << 30) - 1]:
        t = to_base(a, base)
        assert int(t, base) == a
        out.append("s\t%d\t%d\t%s" % (base, a, t))


def add_parse(text, base):
    out.append("p\t%d\t%s\t%s" % (base, text.encode().hex(), outcome(lambda: int(text, base))))


for base in range(2, 37):
    for a in rng.sample(values, 3):
        t = to_base(a, base)
        if rng.random() < 0.5:
            t = t.upper()
        add_parse(t, base)
        add_parse(" \t" + t + "\n ", base)
        if len(t.lstrip("-")) > 3:  # separators between digits
            digits = t.lstrip("-")
            cut = rng.randrange(1, len(digits))
            add_parse(t[: len(t) - len(digits)] + digits[:cut] + "_" + digits[cut:], base)
        add_parse(t + DIGITS[base - 1], base)
        if base < 36:
            add_parse(t + DIGITS[base], base)  # one digit too big
for a in rng.sample(values, 10):
    for base, prefix in ((16, "0x"), (8, "0o"), (2, "0b"), (16, "0X"), (8, "0O"), (2, "0B")):
        sign = "-" if a < 0 else rng.choice(("", "+"))
        t = sign + prefix + to_base(abs(a), base)
        add_parse(t, base)
        add_parse(t, 0)
        add_parse(t, 10)
    add_parse(str(a), 0)
for text in ("", " ", "+", "-", "0x", "0b2", "0o8", "00", "000", "0", "-0", "+0", "012", "08", "1 2",
             "99999999999999999999999999x", "1.5", "0x" + "f" * 40, "-0b" + "1" * 70,
             "9" * 200, "-" + "7" * 100, "z" * 50):
    for base in (0, 10, 16, 36):
        add_parse(text, base)

for a in values[::2] + [255, 256, -128, -129, 127, 128, 65535, 65536, -32768, -32769]:
    for n in (0, 1, 2, 3, 4, 5, 8, 9, 17, 40):
        for order in ("little", "big"):
            for signed in (False, True):
                if n == 0 and signed and a == -1:
                    continue  # CPython gives b'' here; the range rule (-2^-1 <= v < 2^-1) refuses it
                r = outcome(lambda: a.to_bytes(n, order, signed=signed))
                out.append("t\t%d\t%d\t%s\t%d\t%s" % (a, n, order, signed, r.hex() if isinstance(r, bytes) else r))

for n in (0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 33):
    for _ in range(3):
        data = bytes(rng.getrandbits(8) for _ in range(n))
        for order in ("little", "big"):
            out.append("f\t%s\t%s\t%d" % (data.hex(), order, int.from_bytes(data, order)))
for data in (b"\xff" * 8, b"\x00\x00\x01", b"\x3f\xff\xff\xff", b"\x40\x00\x00\x00", b"\x00" * 12 + b"\x01"):
    for order in ("little", "big"):
        out.append("f\t%s\t%s\t%d" % (data.hex(), order, int.from_bytes(data, order)))

path = sys.argv[1] if len(sys.argv) > 1 else __file__.rsplit("/", 1)[0] + "/int_cases.txt"
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
print(len(out), "cases written to", path)
