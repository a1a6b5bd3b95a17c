r = f(1, *a, k=2, **kw)
o.m(x)[1:2] = a.b
s = [x * x for x in xs if x]
d = {k: v for k, v in items}
g = (y for y in ys)
h = lambda a, b=2, *, c=3: a if b else c
t = 0 < x <= 10
u = not (p or q) and r
v = -x ** 2, ~y, 64, -65, 48, -17
del a[0], b.c
