# The built-in functions against the reference interpreter: results, and
# the exception class of each refusal (messages are the system's own).

def refused(f, *args, **kw):
    try:
        r = f(*args, **kw)
    except Exception as e:
        return type(e).__name__
    return "accepted " + repr(r)

print(abs(-3), abs(2.5), abs(-0), abs(-(2**40)))
print(all([]), all([1, 2]), all([1, 0, 2]), any([]), any([0, 0, 3]), any(x > 2 for x in range(5)))
print(bin(5), bin(-5), bin(0), bin(2**40), hex(255), hex(-255), hex(0), oct(8), oct(-8), oct(0))
print(refused(bin, 1.5), refused(hex, "a"))

class Callme:
    def __call__(self):
        return 1
print(callable(len), callable(Callme), callable(Callme()), callable(3), callable("s"), callable(lambda: 0))

# chr and ord: the full range and its edges.
print(ord(chr(0x10FFFF)), len(chr(0x10FFFF)), len(chr(0x10FFFF).encode()), chr(65), chr(233), ord("é"), ord(b"\xff"))
for bad in (-1, 0x110000, 2**31):
    print("chr", bad, refused(chr, bad))
for bad in ("ab", "", b"ab", b"", 5):
    print("ord", repr(bad), refused(ord, bad))

print(divmod(7, 2), divmod(-7, 2), divmod(7, -2), refused(divmod, 1, 0))
print(hash(5) == hash(5), hash("abc") == hash("ab" + "c"), refused(hash, []))
print(type(id(5)).__name__, id(len) == id(len))
it = iter([1, 2])
print(next(it), next(it), refused(next, it), next(iter([]), "dflt"))
print(len("héllo"), len(b"ab"), len([1, 2, 3]), len({1: 2}), refused(len, 5))
print(pow(2, 10), pow(2, -1), pow(-8, 2))
print(repr("a'b"), repr([1, "x"]), repr(None), repr(b"\x00"))

# min and max: keys, defaults, first of equal keys wins.
print(max([1, 1.0]), type(max([1, 1.0])).__name__, min([1.0, 1]), type(min([1.0, 1])).__name__)
print(min([], default=5), max((), default=None), refused(min, []), refused(max, 5))
print(max("abc", "xy", key=len), min([3, -4, 2], key=abs), max([3, -4, 2], key=abs), max(["b", "a", "c"], key=None))
print(min(2, 1, 3), max(2, 1, 3), max([(1, "b"), (1, "a")]), min("hello"))
print(refused(max, [1, "a"]))

# round: ints (half to even at negative digits), floats, the big and tiny powers.
print(round(25, -1), round(35, -1), round(-25, -1), round(-35, -1), round(15, -1), round(7, 2), round(7, 0), round(7))
print(round(2**70 + 5, -1), round(2**70 + 15, -1), round(2**70 - 25, -1), round(123456, -10), round(-5, -3))
print(round(2.5), round(3.5), round(-2.5), round(0.5), round(-0.5), type(round(2.5)).__name__)
print(round(1.5, 40), round(1e30, 10), round(5.0, -50), round(-5.0, -50), round(0.0, 3), round(1.25, 1))
print(round(1234.5, -2), round(1.5, 0), type(round(1.5, 0)).__name__, round(3.0, 2**40), round(3.0, -(2**40)))
print(refused(round, float("inf")), refused(round, float("nan")), round(float("inf"), 2), round(float("-inf"), -2))
print(refused(round, 1.5, 1.5), refused(round, 5, "a"))

# sorted and sum.
print(sorted([3, 1, 2]), sorted("cab"), sorted([3, 1, 2], reverse=True), sorted(["bb", "a", "ccc"], key=len))
print(sorted({3: 0, 1: 0}), sorted([]), refused(sorted, [1], len), refused(sorted, [1, "a"]))
print(sum([]), sum([1, 2, 3]), sum([1, 2], 10), sum([[1], [2]], []), sum((0.5, 0.25)), sum(range(101)))
print(refused(sum, [1, "a"]), refused(sum, 5))
