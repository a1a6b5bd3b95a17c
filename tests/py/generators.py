# Generators: stepping, send/throw/close orderings, finally blocks, yield
# from delegation, the misuse errors, closures over cells, coroutines.

def show(label, f, *args):
    try:
        print(label, "->", f(*args))
    except BaseException as e:
        print(label, "raised", type(e).__name__, e)


# Iteration ends once and stays ended.
g = (x * x for x in range(4))
print(list(g), list(g))


def counter(n):
    i = 0
    while i < n:
        got = yield i
        if got is not None:
            i = got
        else:
            i += 1
    return "done"


g = counter(5)
print(next(g), next(g), g.send(3), next(g))
show("next at end", next, g)
show("next again", next, g)
try:
    next(counter(0))
except StopIteration as e:
    print("return value", e.value)

show("send non-None to fresh", counter(3).send, 1)
g = counter(2)
show("send None to fresh", g.send, None)


# Every step is logged, so the order of body, finally and caller shows.
log = []


def tracked():
    log.append("start")
    step = 0
    try:
        while True:
            step += 1
            try:
                x = yield step
                log.append(("got", x))
            except ValueError as e:
                log.append(("caught", str(e)))
                yield "recovered"
    finally:
        log.append("finally")


g = tracked()
print(next(g), g.send("a"), g.throw(ValueError("bad")), next(g))
show("throw LookupError", g.throw, LookupError("k"))
show("next after throw", next, g)
print(log)

# throw forms: class, class with value, instance; into a fresh generator.
for args in [(ValueError,), (ValueError, "v"), (ValueError("inst"),), (ValueError, None, None)]:
    g = tracked()
    next(g)
    show("throw%r" % (tuple(type(a).__name__ if isinstance(a, BaseException) else a for a in args),), g.throw, *args)
    g.close()
show("throw into fresh", tracked().throw, IndexError)
g = (x for x in [])
list(g)
show("throw into finished", g.throw, IndexError("late"))
g = tracked()
next(g)
show("throw non-exception", g.throw, 42)
print("still alive after bad throw:", next(g))
g.close()

# close: runs finally once, finished or closed generators stay quiet.
log.clear()
g = tracked()
next(g)
print(g.close(), g.close(), log)
show("next after close", next, g)
print(tracked().close())


def ignores_exit():
    try:
        yield 1
    except GeneratorExit:
        yield 2


g = ignores_exit()
next(g)
show("close ignoring exit", g.close)


def raises_in_close():
    try:
        yield 1
    finally:
        raise LookupError("from finally")


g = raises_in_close()
next(g)
show("close raising", g.close)


def stop_inside():
    yield 1
    raise StopIteration("inner")


g = stop_inside()
next(g)
show("StopIteration in body", next, g)


def reenter():
    yield next(me)


me = reenter()
show("resume while running", next, me)


# yield from: values pass through, return value becomes the result,
# throw and close reach the inner generator.
def inner():
    try:
        x = yield "i1"
        log.append(("inner got", x))
        yield "i2"
    except KeyError:
        log.append("inner caught")
        yield "i-recovered"
    finally:
        log.append("inner finally")
    return 5


def outer():
    r = yield from inner()
    log.append(("result", r))
    yield r
    r = yield from [7, 8]
    log.append(("list result", r))


log.clear()
print(list(outer()), log)
log.clear()
g = outer()
print(next(g), g.send("s"), g.throw(KeyError), next(g), next(g))
print(log)
log.clear()
g = outer()
next(g)
print(g.close(), log)


class Delegate:
    def __init__(self):
        self.n = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.n += 1
        if self.n > 2:
            raise StopIteration(self.n * 10)
        return self.n

    def send(self, v):
        return ("sent", v)

    def throw(self, e):
        return ("thrown", type(e).__name__)


def via_delegate():
    r = yield from Delegate()
    yield ("result", r)


print(list(via_delegate()))
g = via_delegate()
print(next(g), g.send("x"), g.throw(ValueError("q")))


def nested(depth):
    if depth == 0:
        yield "leaf"
        return 0
    r = yield from nested(depth - 1)
    return r + 1


def top():
    r = yield from nested(8)
    yield r


print(list(top()))


# Locals survive between steps; generator expressions see their cell.
def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b


f = fib()
print([next(f) for _ in range(10)])
k = 3
print(list(i * k for i in range(3)))


# Closures: cells shared between scopes, positional and keyword calls.
def make(a, b, c):
    def inner(x, y=0, *, z=1):
        return (a + b + c) * x + y + z
    return inner


fn = make(1, 2, 3)
print(fn(1, 2), fn(x=1, y=2, z=3), fn(2))


def acc():
    total = 0

    def add(n):
        nonlocal total
        total += n
        return total
    return add


a = acc()
print(a(1), a(10), a(100))


def late():
    fs = [lambda: i for i in range(3)]
    return [f() for f in fs]


print(late())


# Coroutines driven by hand.
class Ready:
    def __init__(self, v):
        self.v = v

    def __await__(self):
        x = yield ("waiting", self.v)
        return x


async def job(n):
    got = await Ready(n)
    return got * 2


c = job(4)
print(c.send(None))
try:
    c.send(21)
except StopIteration as e:
    print("coroutine returned", e.value)


async def chain():
    a = await job(1)
    b = await job(2)
    return a + b


c = chain()
print(c.send(None), c.send(1), end=" ")
try:
    c.send(2)
except StopIteration as e:
    print(e.value)
c = job(1)
print(c.send(None), c.close())


# async for and async with drive the same resume path.
class Ticker:
    def __init__(self, n):
        self.n = n
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.n == 0:
            raise StopAsyncIteration
        self.n -= 1
        return self.n

class Ctx:
    async def __aenter__(self):
        print("enter")
        return "ctx"
    async def __aexit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return True

async def main_async():
    got = []
    async for v in Ticker(3):
        got.append(v)
    async with Ctx() as c:
        got.append(c)
        raise ValueError
    return got

c = main_async()
try:
    c.send(None)
except StopIteration as e:
    print(e.value)


# yield from a stream goes line by line through its native next.
import io


def lines():
    r = yield from io.StringIO("a\nb\n")
    yield r


print(list(lines()))
