# Attributes stored on functions and closures, and their __dict__.
def memo(f):
    def wrapper(n):
        if n not in wrapper.cache:
            wrapper.cache[n] = f(n)
            wrapper.calls += 1
        return wrapper.cache[n]
    wrapper.cache = {}
    wrapper.calls = 0
    return wrapper

@memo
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)

print(fib(12), fib.calls, len(fib.cache), sorted(fib.__dict__))

def plain():
    return 1
print(plain.__dict__, plain.__name__)
plain.tag = "x"
plain.count = 1
plain.count += 1
print(plain.tag, plain.count, sorted(plain.__dict__.items()), getattr(plain, "missing", "default"), hasattr(plain, "tag"))
del plain.tag
print(hasattr(plain, "tag"), sorted(plain.__dict__))
plain.__dict__["direct"] = 3
print(plain.direct)
plain.__dict__ = {"fresh": 4}
print(plain.fresh, hasattr(plain, "count"))
other = lambda: 0
print(other.__dict__, hasattr(other, "fresh"))
for bad in [lambda: plain.nope, lambda: delattr(plain, "nope"), lambda: setattr(plain, "__dict__", 5),
            lambda: delattr(plain, "__dict__")]:
    try:
        bad()
    except (AttributeError, TypeError) as e:
        print(type(e).__name__)
