# list.sort and sorted: stable for equal keys (also with reverse=True), each
# key computed once per item, the same order as the reference for many
# shapes of input, and a key or comparison that raises leaves the list
# holding all its items.
class Rng:
    """A fixed pseudo-random sequence (the same under both interpreters)."""

    def __init__(self, seed):
        self.x = seed

    def randrange(self, lo, hi=None):
        if hi is None:
            lo, hi = 0, lo
        self.x = (self.x * 1103515245 + 12345) % 2**31
        return lo + self.x % (hi - lo)


rng = Rng(7)


def shapes():
    yield "empty", []
    yield "one", [5]
    yield "sorted", list(range(100))
    yield "reversed", list(range(100, 0, -1))
    yield "equal", [3] * 40
    yield "random ints", [rng.randrange(-50, 50) for _ in range(500)]
    yield "big ints", [rng.randrange(-2**40, 2**40) for _ in range(200)]
    yield "floats", [rng.randrange(-1000, 1000) / 8 for _ in range(300)]
    yield "strings", ["w%d" % rng.randrange(300) for _ in range(400)]
    yield "tuples", [(rng.randrange(5), rng.randrange(5)) for _ in range(200)]
    yield "runs", [i % 17 for i in range(600)]


for name, data in shapes():
    a = list(data)
    a.sort()
    b = sorted(data, reverse=True)
    print(name, len(a), a[:6], a[-3:], b[:6])

# Stability: records with equal keys keep their original order.
recs = [(rng.randrange(6), i) for i in range(300)]
for rev in (False, True):
    s = sorted(recs, key=lambda r: r[0], reverse=rev)
    print("stable", rev, s == sorted(recs, key=lambda r: (-r[0] if rev else r[0], r[1])), s[:5])
words = ["ccc", "a", "bb", "dd", "e", "fff", "g", "hh"] * 5
print(sorted(words, key=len), sorted(words, key=len, reverse=True)[:8])

# One key call per item.
calls = []
def key(x):
    calls.append(x)
    return -x
out = sorted(range(50), key=key)
print(len(calls), sorted(calls) == list(range(50)), out[:5])


# A raise in a key or in __lt__: the error comes out and no item is lost.
class Odd:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        if self.v == 13 or other.v == 13:
            raise RuntimeError("no thirteen")
        return self.v < other.v

for n in (10, 40, 300):
    items = [Odd((i * 37) % n) for i in range(n)]
    try:
        items.sort()
    except RuntimeError as e:
        print("raised", e, end=" ")
    print(n, sorted(o.v for o in items) == sorted((i * 37) % n for i in range(n)))

def bad_key(x):
    if x == 250:
        raise KeyError(x)
    return x
lst = list(range(400, 0, -1))
for rev in (False, True):
    try:
        lst.sort(key=bad_key, reverse=rev)
    except KeyError:
        print("key raised", len(lst), sorted(lst) == list(range(1, 401)))

# Changing the list from a key function is found out.
victim = [3, 1, 2]
def meddle(x):
    victim.append(x)
    return x
try:
    victim.sort(key=meddle)
except ValueError as e:
    print("ValueError", e)
print(sorted(victim))
