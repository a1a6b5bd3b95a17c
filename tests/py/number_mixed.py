# Numbers of different kinds meeting: big ints against bools and floats
# compare exactly (no overflow, no rounding of the int), round() keeps ints
# ints, and complex() takes what the complex protocol offers.
B = 2 ** 31
big = [B, -B, 2 ** 40 + 1, 2 ** 100, -(2 ** 100) - 1, 2 ** 200, 16777217, 1073741823, -1073741824]
small = [True, False, 0, 1, 1.5, -0.5, 2.0 ** 31, 2.0 ** 100, 16777216.0, 1073741824.0,
         float("inf"), -float("inf"), float("nan")]
for a in big:
    for i, b in enumerate(small):
        print(a, i, a == b, b == a, a != b, a < b, b < a, a <= b, b >= a, a > b)
print(B in [True], True in [B], [B] == [True], {B: 1}.get(True), (B, 1) < (B, True))
print(B + True, True - B, B * False, B // True, divmod(B, True), B << True)

for x in [True, False, 5, 15, -25, B + 5, True]:
    for n in [None, 0, 1, -1, 2, True, False]:
        r = round(x, n) if n is not None else round(x)
        print(repr(x), n, repr(r), type(r).__name__)

a = 1j
b = 2j
c = 1j
print(a, b, c, a is c or a == c, (1j, 2j, 3 + 4j))
class Both:
    def __complex__(self):
        return 3 + 4j
    def __float__(self):
        return 9.0
class OnlyFloat:
    def __float__(self):
        return 2.0
class Wrong:
    def __complex__(self):
        return 3
print(complex(Both()), complex(OnlyFloat()), complex(Both(), 1), complex(2, Both()), complex(1j, 1j))
print(complex(), complex(2), complex(True), complex("1+2j"), complex(2, 3))
for bad in ["complex(Wrong())", "complex('1', 2)", "complex(1, '2')", "complex(None)"]:
    try:
        eval(bad)
    except TypeError:
        print(bad, "TypeError")
