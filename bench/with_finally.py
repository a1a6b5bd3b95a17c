# Exceptions through `with` and `finally`: a context manager whose
# __exit__ sees the exception and lets it on or swallows it, try/finally
# blocks on the way out of calls, and re-raising; prints a checksum.
class Guard:
    def __init__(self, swallow):
        self.swallow = swallow
        self.entered = 0
        self.exited = 0

    def __enter__(self):
        self.entered += 1
        return self

    def __exit__(self, kind, value, tb):
        self.exited += 1
        return self.swallow and kind is KeyError


def inner(n, guard):
    with guard:
        if n & 1:
            raise KeyError(n)
        raise ValueError(n)


def outer(n, guard):
    try:
        inner(n, guard)
    finally:
        guard.exited += 1


def main():
    swallowing = Guard(True)
    passing = Guard(False)
    total = 0
    for i in range(240000):
        try:
            outer(i, swallowing)
        except ValueError as e:
            total += e.args[0] & 3
        try:
            outer(i, passing)
        except (KeyError, ValueError):
            total += 1
        try:
            try:
                raise IndexError(i)
            finally:
                total += 1
        except IndexError:
            total += 2
    print(total, swallowing.entered, swallowing.exited, passing.exited)


main()
