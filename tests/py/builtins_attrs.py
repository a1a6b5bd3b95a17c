# getattr, setattr, delattr, hasattr, and the class machinery the builtins
# table exposes (property, staticmethod, classmethod, super, isinstance).

class P:
    def __init__(self):
        self.v = 1
    @property
    def boom(self):
        raise ValueError("from the property")
    @property
    def missing(self):
        raise AttributeError("not here")
    def meth(self, x):
        return self.v + x
    @staticmethod
    def st(x):
        return x * 2
    @classmethod
    def cm(cls):
        return cls.__name__

p = P()
print(getattr(p, "v"), getattr(p, "nope", None), getattr(p, "missing", "dflt"))
m = getattr(p, "meth")
print(m(2), getattr(P, "st")(4), getattr(p, "cm")(), getattr(P, "cm")())
for name in ("v", "nope", "missing", "meth"):
    print(name, hasattr(p, name))
try:
    hasattr(p, "boom")
except ValueError as e:
    print("hasattr passed on", e)
try:
    getattr(p, "nope")
except AttributeError:
    print("getattr raised AttributeError")
setattr(p, "w", 5)
print(p.w, setattr(p, "w", 6), p.w)
print(delattr(p, "w"), hasattr(p, "w"))
try:
    delattr(p, "w")
except AttributeError:
    print("delattr of a missing attribute raised AttributeError")
for name, f, args in (("getattr", getattr, (p, 5)), ("setattr", setattr, (p, 5, 1)), ("hasattr", hasattr, (p, None)),
                      ("delattr", delattr, (p, b"v"))):
    try:
        f(*args)
        print(name, "accepted")
    except TypeError:
        print(name, "TypeError")

class Q(P):
    def meth(self, x):
        return super().meth(x) * 10
    def cm2(self):
        return super(Q, self).meth(0)
q = Q()
print(q.meth(1), q.cm2(), Q.cm(), isinstance(q, P), isinstance(q, (int, P)), issubclass(Q, P), issubclass(P, Q))
print(isinstance(3, int), isinstance(True, int), isinstance("s", (bytes, str)), issubclass(bool, (str, int)))
try:
    isinstance(3, 4)
except TypeError:
    print("isinstance needs classes")
print(type(property()).__name__, type(staticmethod(len)).__name__, type(classmethod(len)).__name__)
