# Classes: lookup order, instance and class attributes, special methods,
# built-in bases and exception subclasses.

class R:
    def who(self):
        return "R"

class P(R):
    pass

class Q(R):
    def who(self):
        return "Q"

class C(P, Q):
    pass

class P2:
    def who(self):
        return "P2"

class C2(P2, Q):
    pass

print(P().who(), C2().who())
print(C.__name__, type(C()) is C)


class Point:
    count = 0

    def __init__(self, x, y):
        self.x = x
        self.y = y
        Point.count = Point.count + 1

    def __repr__(self):
        return "Point(%d, %d)" % (self.x, self.y)

    def __add__(self, other):
        return Point(self.x + other.x, self.y + other.y)

    def __eq__(self, other):
        return self.x == other.x and self.y == other.y

    def __neg__(self):
        return Point(-self.x, -self.y)

    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i == 0:
            return self.x
        if i == 1:
            return self.y
        raise IndexError("point index")


a = Point(1, 2)
b = Point(10, 20)
print(a + b, -a, len(a), a[1])
print(a == Point(1, 2), a == b, a != b)
print(list(a))
print(Point.count)
print(a.__dict__ == {"x": 1, "y": 2})
try:
    {a: 1}
except TypeError:
    print("unhashable")


class Counter:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        self.i = 0
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i

    def __call__(self, k):
        return k * self.n

    def __contains__(self, v):
        return v == 42

    def __bool__(self):
        return self.n > 0


c = Counter(3)
print(list(c), c(5), 42 in c, 41 in c, not Counter(0), not c)
for v in Counter(2):
    print("v", v)


class Dyn:
    def __getattr__(self, name):
        return "dyn:" + name


d = Dyn()
d.real = 1
print(d.real, d.missing)


class MyDict(dict):
    def total(self):
        s = 0
        for k in self:
            s += self[k]
        return s


m = MyDict()
m["a"] = 1
m["b"] = 2
print(len(m), m.total(), sorted(m.keys()) if False else len(m.keys()))


class MyList(list):
    pass


ml = MyList()
ml.append(3)
ml.append(4)
print(ml, len(ml), ml[0])


class AppError(ValueError):
    pass


try:
    raise AppError("bad thing")
except ValueError as e:
    print("caught", type(e).__name__, e, e.args)

try:
    raise AppError
except Exception as e:
    print(type(e).__name__, e.args)


class NoInit:
    pass


try:
    NoInit()()
except TypeError as e:
    print("TypeError")

try:
    class Bad(list, dict):
        pass
except TypeError as e:
    print(e)


class BadInit:
    def __init__(self):
        return 1


try:
    BadInit()
except TypeError as e:
    print(e)

X = type("X", (Point,), {"z": 3})
x = X(5, 6)
print(x, x.z, type(x).__name__)
print(type(5) is int, type("s") is str)


class Mul:
    def __init__(self, v):
        self.v = v

    def __mul__(self, other):
        return Mul(self.v * other)


mm = Mul(3)
mm *= 4
print(mm.v)
