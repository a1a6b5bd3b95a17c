# Calls with defaults, keywords, *args and **kwargs, and the errors a bad
# call raises (compared by exception type).
def f(a, b=2, *c, d, e=5, **g):
    keys = list(g)
    return a, b, c, d, e, [(k, g[k]) for k in keys]

print(f(1, d=4))
print(f(1, 2, 3, d=4, x=9))
print(f(d=1, a=2))
print(f(*[1, 2, 3, 4], d=0))
print(f(1, **{"d": 7, "e": 8}))

def g(x, y=10, z=20):
    return x + y + z
print(g(1), g(1, 2), g(1, 2, 3), g(1, z=0), g(z=1, y=2, x=3))

def star(*args, **kwargs):
    return len(args), len(kwargs)
print(star(), star(1, 2), star(a=1), star(*range(5), **{"k": 1, "j": 2}))

def kwonly(*, k):
    return k
print(kwonly(k=3))

def outer_defaults(a, b=[]):
    b.append(a)
    return b
print(outer_defaults(1), outer_defaults(2))

def err(fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except Exception as e:
        print("error", type(e).__name__)
    else:
        print("no error")

def two(a, b):
    return a + b

err(two, 1)
err(two, 1, 2, 3)
err(two, b=1)
err(two, 1, a=1)
err(two, 1, 2, c=3)
err(f, 1)
err(f, 1, a=1, d=4)
err(kwonly)
err(kwonly, 1)
try:
    two(**{1: 2})
except TypeError:
    print("error TypeError (keywords)")
err(two, 1, 2)
err(g)
err(g, 1, 2, 3, 4)
err(g, 1, x=2)

# methods and bound calls
class Counter:
    def __init__(self, start=0):
        self.n = start
    def add(self, k=1, *more):
        self.n += k
        for m in more:
            self.n += m
        return self
c = Counter(5)
print(c.add().add(2).add(1, 2, 3).n)
bound = c.add
print(bound(10).n)

# lambdas and functions as values
ops = [lambda x: x + 1, lambda x, y=3: x * y]
print(ops[0](1), ops[1](2), ops[1](2, y=5))
def apply(fn, *a):
    return fn(*a)
print(apply(two, 3, 4), apply(ops[1], 6))

# keyword arguments written before *iterable: the iterable's items still bind
# positionally, and positional values are computed before keyword values
def note(tag, value):
    print("eval", tag)
    return value
def both(*a, **k):
    return a, sorted(k.items())
print(both(k="v", *"ab"), both(k=1, *[2], *(3,), j=4), f(d=0, *"xyz"), g(z=1, *[2]))
print(both(1, k=note("k", "v"), *note("star", "ab"), d=note("d", 4), **note("kw", {"z": 5})))
print(f(**note("kw", {"a": 1}), d=note("d", 2)))
class Rec:
    def __init__(self, *a, **k):
        self.args = a, sorted(k.items())
    def m(self, *a, **k):
        return a, sorted(k.items())
print(Rec(k=1, *"xy").args, Rec().m(k=2, *"zw", j=3))
class Base:
    pass
class Derived(*(Base,)):
    pass
print(Derived.__bases__ == (Base,))
