# namedtuple's _fields, _make, _replace and _asdict.
from collections import namedtuple
P = namedtuple("P", "x y")
Q = namedtuple("Q", ["name", "size", "tags"])
p = P(1, 2)
q = Q("box", 3, ("a",))
print(P._fields, Q._fields, p._fields)
print(P._make([3, 4]), Q._make(iter(["c", 1, ()])), P._make(range(2)) == (0, 1))
print(p._replace(x=10), p._replace(), q._replace(size=5, tags=None), p)
r = p._replace(y=7)
print(type(r).__name__, r.x, r.y, isinstance(r, tuple), r == (1, 7))
print(p._asdict(), q._asdict(), list(q._asdict()))
for bad in [lambda: p._replace(z=1), lambda: P._make([1]), lambda: P._make([1, 2, 3])]:
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
