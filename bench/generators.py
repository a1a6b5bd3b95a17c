# Generator resumes: a for loop over a generator, send() round trips,
# generator expressions feeding sum(), and a two-level yield from chain;
# prints a checksum so both interpreters can be compared for the same work.
# The driving loops live in a function so that the figure is about
# resuming, not about module-level name lookups.
def count(n):
    i = 0
    while i < n:
        yield i
        i += 1


def echo():
    total = 0
    while True:
        v = yield total
        total += v


def leaf(n):
    for i in range(n):
        yield i
    return n


def middle(n):
    r = yield from leaf(n)
    yield r


def main():
    total = 0
    for v in count(2400000):
        total += v & 7

    e = echo()
    next(e)
    for i in range(1200000):
        total += e.send(i & 3) & 1

    for k in range(2400):
        total += sum(x & 1 for x in range(500))

    for k in range(12000):
        for v in middle(100):
            total += v & 3
    return total


print(main())
