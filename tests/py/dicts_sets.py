# dict and set at the Python level: building, updating, views, set algebra
# and the refusals by class.
d = {"a": 1, "b": 2}
d["c"] = 3
d.update({"d": 4}, e=5)
print(sorted(d.items()), len(d), "a" in d, d.get("z"), d.get("z", 0), d.setdefault("f", 6), d.pop("a"), d.pop("zz", None))
print(sorted(d), sorted(d.keys()), sorted(d.values()), "b" in d.keys())
e = dict(x=1, y=2)
f = dict([("p", 1), ("q", 2)])
g = dict.fromkeys("ab", 0)
print(sorted(e.items()), sorted(f.items()), sorted(g.items()), e == dict(y=2, x=1), e != f)
c = e.copy()
c["x"] = 10
print(e["x"], c["x"], len(c))
del c["x"]
print(sorted(c), c.popitem(), c)
h = {i: i * i for i in range(5)}
print(h[4], sum(h.values()), sorted({k for k in h if k % 2}))
for expr in ("{}['missing']", "{[1]: 2}", "{}.pop('x')", "{}.popitem()", "set().pop()", "{1}.remove(2)", "hash({})"):
    try:
        eval(expr)
        print(expr, "accepted")
    except Exception as err:
        print(expr, type(err).__name__)
s = {3, 1, 2}
t = {2, 3, 4}
print(sorted(s | t), sorted(s & t), sorted(s - t), sorted(s ^ t), s <= {1, 2, 3, 9}, s < s, s.isdisjoint({7}))
s.add(9)
s.discard(100)
s.discard(1)
print(sorted(s), len(s), 9 in s, 1 in s)
fs = frozenset([1, 2])
print(sorted(fs), fs == {1, 2}, hash(fs) == hash(frozenset([2, 1])), sorted({fs: 1}[fs] for _ in range(1)))
u = set("hello")
u.update([1, 2], "z")
print(len(u), "z" in u, sorted(x for x in u if isinstance(x, int)))
print(sorted(set(range(10)) - set(range(0, 10, 2))), sorted(s.union([5])), sorted(s.intersection(t)))
