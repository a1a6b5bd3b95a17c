# In-place operator methods, comparisons that ask the right operand's
# mirrored method, and __index__ wherever an integer index is wanted.
class Acc:
    def __init__(self, v):
        self.v = v
    def __repr__(self):
        return "Acc(%r)" % (self.v,)
for name in ["iadd", "isub", "imul", "itruediv", "ifloordiv", "imod", "ipow", "iand", "ior", "ixor", "ilshift", "irshift"]:
    setattr(Acc, "__%s__" % name, (lambda n: lambda self, o: (setattr(self, "v", (self.v, n, o)), self)[1])(name))
a = Acc(6)
a += 1; print(a); a -= 2; print(a); a *= 3; print(a); a /= 4; print(a); a //= 5; print(a); a %= 6; print(a)
a **= 7; print(a); a &= 8; print(a); a |= 9; print(a); a ^= 10; print(a); a <<= 11; print(a); a >>= 12; print(a)

class OnlyMul:
    def __init__(self, v):
        self.v = v
    def __mul__(self, o):
        return OnlyMul(self.v * o)
m = OnlyMul(2)
m2 = m
m *= 5
print(m.v, m2.v, m is m2)

class Big:
    def __gt__(self, o):
        return "Big > %r" % (o,)
    def __le__(self, o):
        return "Big <= %r" % (o,)
class Shy:
    def __lt__(self, o):
        return NotImplemented
print(1 < Big(), 2 >= Big(), (Shy() < Big())[:5], "x" < Big())
for bad in [lambda: 1 < Shy(), lambda: Shy() > 2, lambda: [1] < 3]:
    try:
        bad()
    except TypeError:
        print("TypeError")

class Two:
    def __index__(self):
        return 2
t = Two()
print([10, 20, 30][t], "abcd"[t], (1, 2, 3)[t], [0, 1, 2, 3, 4][t:], "hello"[t:], range(10)[t], bin(t), hex(t), oct(t))
print(list(range(t)), [1, 2] * t, "ab" * t)
class BadIndex:
    def __index__(self):
        return "no"
for bad in [lambda: [1, 2][BadIndex()], lambda: hex(BadIndex()), lambda: hex(1.5)]:
    try:
        bad()
    except TypeError:
        print("TypeError")
