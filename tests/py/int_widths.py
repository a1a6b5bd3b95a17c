# Integer operators across the widths the interpreter works in differently:
# small ints (31 bits), values of up to 48 bits done in machine words,
# results past 63 bits and operands past 48 bits done as big integers.
# Each line folds one operator over a table of operands (and shows a
# sample), so a wrong carry, sign, floor or overflow check at any boundary
# changes a line.
B = [0, 1, -1, 3, -3, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31, -2**31, 2**32 - 1, 2**47 - 1, -2**47,
     2**47, -2**48 + 1, 2**48 - 1, 2**48, -2**48, 2**62, -2**63, 2**63 - 1, 2**64 + 5, -2**70 - 3, True, False]
NZ = [b for b in B if b]


def fold(v):
    """A number standing for a result (the results are too many to print)."""
    if isinstance(v, (list, tuple)):
        h = len(v)
        for x in v:
            h = (h * 1000003 + fold(x)) % (2**61 - 1)
        return h
    if isinstance(v, str):
        return sum(ord(c) * 31**i for i, c in enumerate(v)) % (2**61 - 1)
    return int(v * 4) % (2**61 - 1)


def show(name, f, xs, ys):
    out = []
    for a in xs:
        for b in ys:
            try:
                out.append(f(a, b))
            except Exception as e:
                out.append(type(e).__name__)
    print(name, len(out), fold(out), out[::97])


show("+", lambda a, b: a + b, B, B)
show("-", lambda a, b: a - b, B, B)
show("*", lambda a, b: a * b, B, B)
show("//", lambda a, b: a // b, B, B)
show("%", lambda a, b: a % b, B, B)
show("divmod", divmod, B, NZ)
show("&", lambda a, b: a & b, B, B)
show("|", lambda a, b: a | b, B, B)
show("^", lambda a, b: a ^ b, B, B)
show("cmp", lambda a, b: (a < b, a <= b, a == b, a != b, a > b, a >= b), B, B)
S = [0, 1, 15, 16, 17, 30, 31, 32, 47, 48, 62, 63, 64, 65, 100, -1, 2**40, -2**40, 2**100, -2**100]
show("<<", lambda a, b: a << b if b < 200 else a << b if a == 0 else "big", B, S)
show(">>", lambda a, b: a >> b, B, S)
show("**", lambda a, b: a ** b, [0, 1, -1, 2, -2, 3, 7, 2**20, -2**24 + 1, 2**31 + 1], [0, 1, 2, 3, 5, 15, 31, 32, 62, 63, 64, 100])
show("** <0", lambda a, b: a ** b, [1, -1, 2, -4], [-1, -2])


def inplace(a, b):
    r = []
    for step in ("+=", "-=", "*=", "//=", "%=", "&=", "|=", "^="):
        x = a
        try:
            exec("x " + step + " b", {}, d := {"x": x, "b": b})
            r.append(d["x"])
        except Exception as e:
            r.append(type(e).__name__)
    return r


show("inplace", inplace, B[:14], B[:14])
# Values built step by step, as loops make them.
x, y = 1, 12345
for i in range(80):
    x = x * 3 + i
    y = (y * 1103515245 + 12345) % 2**48
    y ^= y >> 7
print(x, y, x % 2**48, x // 2**20 & 0xFFFF)
