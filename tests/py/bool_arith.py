# Booleans in arithmetic act as the ints 0 and 1; &, | and ^ of two bools stay bools.
for src in ["True + True", "True - 2", "True * 'ab'", "True & False", "True | False", "True ^ True", "True & 3", "True << 3", "True / 2", "True ** 2", "False // 1", "True + 1.5", "True < 2", "True > False", "1 + True", "[1,2][True]"]:
    try:
        print(src, '->', repr(eval(src)))
    except Exception as e:
        print(src, '!!', type(e).__name__, e)
x = True
x += True
print(x)
try:
    True + 'a'
except TypeError as e:
    print('TypeError')
print(1 in [True], True in [1])
class X:
    pass
class Y:
    def __radd__(self, o): return ('radd', o)
    def __add__(self, o): return ('add', o)
for f in [lambda: X() + True, lambda: True + X(), lambda: True + Y(), lambda: Y() + True, lambda: 2**100 + True, lambda: True + 2**100, lambda: True * [1], lambda: [1] * True, lambda: 3 - True]:
    try:
        print(f())
    except TypeError as e:
        print('TypeError')
