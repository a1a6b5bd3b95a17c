# Python-to-Python calls: positional, defaults, keywords, *args and a
# closure, in a loop; prints a checksum so both interpreters can be
# compared for the same work.
def add(a, b):
    return a + b

def with_default(a, b=1):
    return a + b

def with_kw(a, *, k=2):
    return a + k

def var(*args):
    return len(args)

def make_adder(n):
    def adder(x):
        return x + n
    return adder

def rec(n):
    return 0 if n == 0 else 1 + rec(n - 1)

adder = make_adder(3)
total = 0
for i in range(800000):
    total = add(total, 1)
    total = with_default(total)
    total = with_kw(total, k=1)
    total += var(i, i)
    total = adder(total) - 3
    if total > 1000000:
        total -= 1000000
for i in range(16000):
    total += rec(10)
print(total)
