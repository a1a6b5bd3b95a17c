# The order in which finally blocks, with blocks and handlers run when
# break, continue, return and exceptions leave them.
class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print("enter", self.name)
        return self.name
    def __exit__(self, t, v, tb):
        print("exit", self.name, t is None, v is None)
        return self.swallow

def ret_through_finally():
    try:
        print("body")
        return "from body"
    finally:
        print("finally")

print(ret_through_finally())

def finally_overrides():
    try:
        return 1
    finally:
        return 2
print(finally_overrides())

def nested_finally():
    try:
        try:
            return "inner"
        finally:
            print("f1")
    finally:
        print("f2")
print(nested_finally())

def break_in_with():
    for i in range(3):
        with CM("w%d" % i):
            if i == 1:
                break
            print("in with", i)
    return i
print("broke at", break_in_with())

def continue_through_finally():
    out = []
    for i in range(4):
        try:
            if i % 2:
                continue
            out.append(i)
        finally:
            out.append(-i)
    return out
print(continue_through_finally())

def return_from_loop_in_try():
    for i in range(5):
        for j in range(5):
            try:
                if i * j == 6:
                    return i, j
            finally:
                if i * j == 6:
                    print("finally at", i, j)
print(return_from_loop_in_try())

def break_in_finally():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            print("finally", i)
            break
    return "swallowed by break"
print(break_in_finally())

def return_in_finally_swallows():
    try:
        raise KeyError("k")
    finally:
        return "swallowed by return"
print(return_in_finally_swallows())

def with_suppress():
    with CM("s", swallow=True):
        raise ValueError("gone")
    return "after with"
print(with_suppress())

def with_reraise():
    try:
        with CM("r"):
            raise ValueError("kept")
    except ValueError as e:
        print("caught", e)
with_reraise()

def with_return():
    with CM("a"):
        with CM("b"):
            return "ret"
print(with_return())

def deep_nest(n):
    log = []
    for i in range(n):
        try:
            try:
                if i == 0:
                    continue
                if i == 1:
                    raise IndexError
                if i == 2:
                    break
            except IndexError:
                log.append("except%d" % i)
                continue
            finally:
                log.append("inner%d" % i)
        finally:
            log.append("outer%d" % i)
    return log
print(deep_nest(5))

def except_else_finally(x):
    try:
        if x:
            raise ValueError
    except ValueError:
        print("except")
    else:
        print("else")
    finally:
        print("finally")
except_else_finally(0)
except_else_finally(1)

def while_true_break():
    n = 0
    while True:
        try:
            n += 1
            if n == 3:
                break
        finally:
            print("tick", n)
    return n
print(while_true_break())
