# A small program: definitions, blocks, calls and most operators.
import sys
from os import path as p


@decorator(1)
class Counter(object):
    """Counts things."""

    limit: int = 10

    def __init__(self, start=0, *args, step=1, **kw) -> None:
        self.value = start
        self.step = step

    def bump(self):
        if self.value >= self.limit and not self.done:
            raise ValueError("full")
        elif self.value == -1 or self.value != 2:
            pass
        else:
            self.value += self.step
        return self.value


async def main():
    c = Counter(start=3)
    total = [x ** 2 for x in range(10) if x % 3]
    d = {'a': 1, "b": (2, 3), 'c': [4, 5,],}
    while (n := len(total)) > 0:
        total.pop(); n -= 1
        try:
            await c.bump()
        except (ValueError, KeyError) as e:
            break
        finally:
            continue
    x = a | b & c ^ ~d << 2 >> 1
    x |= 1; x ^= 2; x &= 3; x <<= 4; x >>= 5
    x *= 6; x /= 7; x //= 8; x %= 9; x **= 10; x @= m
    y = a @ b // c / d - e + f * g
    z = lambda q, r=None: q if r is None else r
    del y, z[0], w.attr
    global G
    assert x < 3 <= 4, "message"
    with open(p) as f, other():
        yield from f
    s = x[1:2, ::3, ...]
    t = \
        1 + \
        2
    if __debug__:
        print(True, False, None)


def gen():
    nonlocal_ish = 1
    yield nonlocal_ish
