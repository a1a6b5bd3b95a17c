# format, ascii, vars, three-argument pow, iter(callable, sentinel) and
# print's None for sep and end.
print(format(3.5, ">8"), format(42), format(255, "x"), format("ab", "^6"), format(1234567, ","), repr(format(7, "")))
print(format(True), format(-5, "+d"), format(12, "08b"), format("s"))
print(ascii("plain"), ascii("café"), ascii(["é", "€", "\U0001F600", 1]), ascii(b"\xe9"), ascii("\n"))

class Point:
    def __init__(self):
        self.x = 1
        self.y = 2
p = Point()
print(sorted(vars(p).items()), vars(p) == p.__dict__, vars() is globals())
for bad in [lambda: vars(5), lambda: format(1, 2), lambda: format(1.5, "d"), lambda: iter(5, 0)]:
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)

print(pow(3, 4, 5), pow(2, 100, 1000007), pow(-3, 3, 7), pow(3, 3, -7), pow(0, 0, 5), pow(5, 0, 1))
print(pow(2, -1, 7), pow(3, -2, 11), pow(10**30 + 3, 10**20 + 1, 2**61 - 1), pow(7, 2**200, 13))
for bad in [lambda: pow(2, 3, 0), lambda: pow(2, -1, 4), lambda: pow(2.0, 3, 5), lambda: pow(2, 3, 5.0)]:
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

items = [1, 2, 3, None, 4]
print(list(iter(items.pop, 2)), items)
it = iter([10, 0, 20].pop, 0)
print(next(it), list(it), list(it))
count = [0]
def tick():
    count[0] += 1
    return count[0]
print(list(iter(tick, 4)))
print(1, 2, sep=None, end=None)
print(3, 4, sep="-", end=None)
print("x", end="!\n", sep=None)
