# Attribute and method lookups along the bases follow every change made to
# a class afterwards: stores, deletions, replaced methods, many classes.
class A:
    x = 1

    def f(self):
        return 'A.f'


class B(A):
    pass


class C(B):
    pass


c = C()
print(c.f(), c.x, C.x)
A.f = lambda self: 'new A.f'
print(c.f())
B.f = lambda self: 'B.f'
print(c.f(), C.f(c))
del B.f
print(c.f())
A.x = 2
print(c.x, C.x)
c.x = 3
print(c.x, C.x)
del c.x
print(c.x)
del A.x
print(hasattr(c, 'x'), hasattr(C, 'x'))
A.x = 'back'
print(c.x)


class P:
    def g(self):
        return 'P'


class Q:
    def g(self):
        return 'Q'


class R(P, Q):
    pass


r = R()
print(r.g())
del P.g
print(r.g())
P.g = lambda self: 'P again'
print(r.g())

classes = [type('K%d' % i, (A,), {'v': i}) for i in range(100)]
print(sum(k().v for k in classes), sum(k.v for k in classes))
for i, k in enumerate(classes):
    if i % 2:
        k.v = -i
print(sum(k().v for k in classes), [k.__name__ for k in classes[:3]])
for k in classes[::3]:
    del k.v
print(sum(getattr(k(), 'v', 1000) for k in classes))


class S:
    count = 0

    def __init__(self):
        S.count += 1
        self.n = S.count


print([S().n for _ in range(5)], S.count)


# What a class attribute becomes on the instance, found again through the
# lookup cache on repeated loads: functions and generator functions bind,
# built-in functions, static methods and other objects do not, class
# methods bind to the class; a member of the instance shadows them all.
def gen(self, n):
    yield from range(n)


class K:
    length = len
    items = [1, 2]
    g = gen
    nested = A

    @staticmethod
    def s(v):
        return v * 2

    @classmethod
    def c(cls):
        return cls.__name__

    def m(self):
        return 'm'


class KK(K):
    pass


for obj in (K(), KK(), KK()):
    for _ in range(3):
        print(obj.length('abc'), obj.items, list(obj.g(3)), obj.nested().f(), obj.s(4), obj.c(), obj.m())
k = KK()
k.m = lambda: 'own'
k.s = 5
print(k.m(), k.s, KK().m(), KK().s(1))
K.s = staticmethod(lambda v: v + 100)
K.items = (3,)
print(k.s, KK().s(1), KK().items, KK().c())
