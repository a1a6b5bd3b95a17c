# collections.deque without maxlen (it grows), extendleft, rotate, clear
# and ==, beside the fixed-size form.
from collections import deque
d = deque()
for i in range(20):
    d.append(i)
    d.appendleft(-i)
print(len(d), list(d)[:5], list(d)[-5:], d.pop(), d.popleft())
d.extend(range(100, 105))
d.extendleft("ab")
print(len(d), list(d)[:4], list(d)[-3:])
e = deque([1, 2, 3, 4, 5])
e.rotate()
print(list(e))
e.rotate(-2)
print(list(e))
e.rotate(12)
print(list(e))
e.rotate(0)
print(list(e), e == deque([4, 5, 1, 2, 3]), e == deque([1]), e != deque([4, 5, 1, 2, 3]), e == [4, 5, 1, 2, 3])
e.clear()
print(len(e), list(e), bool(e), e == deque())
e.append(7)
print(list(e), e[0], e[-1])
f = deque("xyz", 3)
f.append("w")
print(list(f), len(f))
g = deque(maxlen=2)
g.extend([1, 2, 3])
print(list(g))
h = deque(iterable=[1, 2])
h.rotate(5)
print(list(h))
big = deque()
for i in range(1000):
    big.appendleft(i) if i % 2 else big.append(i)
print(len(big), sum(big), big[0], big[-1])
w = deque([1, 2, 3])
try:
    for x in w:
        w.clear()
except RuntimeError:
    print("RuntimeError")
for bad in [lambda: deque().pop(), lambda: deque().popleft(), lambda: deque([], -1)]:
    try:
        bad()
    except (IndexError, ValueError) as ex:
        print(type(ex).__name__)
