# Deep recursion ends in RuntimeError (or its subclass) whatever the path.
def plain(n):
    return plain(n + 1)

def with_kwargs(n, **kw):
    return with_kwargs(n + 1, **kw)

def with_star(*a):
    return with_star(*a, 1)

def mutual_a(n):
    return mutual_b(n + 1)

def mutual_b(n):
    return mutual_a(n + 1)

class Deep:
    def method(self, n):
        return self.method(n + 1)

def in_finally(n):
    try:
        pass
    finally:
        return in_finally(n + 1)

def in_except(n):
    try:
        raise ValueError
    except ValueError:
        return in_except(n + 1)

def lam():
    f = lambda n: f(n + 1)
    return f(0)

for fn in (lambda: plain(0), lambda: with_kwargs(0, k=1), lambda: with_star(),
           lambda: mutual_a(0), lambda: Deep().method(0), lambda: in_finally(0),
           lambda: in_except(0), lam):
    try:
        fn()
    except RuntimeError:
        print("RuntimeError")

# the interpreter is still fine afterwards
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
print(fib(15))
