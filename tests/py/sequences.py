# Building, unpacking and slicing containers from bytecode.
a, b, c = 1, 2, 3
print(a, b, c)
a, b = b, a
print(a, b)
x, *y, z = range(6)
print(x, y, z)
(p, q), r = (1, 2), 3
print(p, q, r)
first, *rest = "hello"
print(first, rest)

l = list(range(10))
print(l[2:5], l[::2], l[-3:], l[:-7], l[::-1], l[1:8:3])
l[2:4] = ["a", "b", "c"]
print(l)
del l[0:2]
print(l)
t = tuple(range(5))
print(t[1:3], t[2:], t[:-1])
s = "abcdefgh"
print(s[1:4], s[:3], s[-2:])

print([i * i for i in range(6) if i % 2 == 0])
print({i % 3 for i in range(10)} == {0, 1, 2})
d = {k: k * 2 for k in range(4)}
print(d[3], len(d), 2 in d, 9 in d)
print([(i, j) for i in range(3) for j in range(i)])

try:
    a, b = [1]
except ValueError:
    print("ValueError few")
try:
    a, b = 1, 2, 3
except ValueError:
    print("ValueError many")

m = {}
m["x"] = 1
m["y"] = m["x"] + 1
print(m["y"], len(m))
print([1, 2] + [3], (1,) * 3, 3 in [1, 2, 3], 4 not in (1, 2))
