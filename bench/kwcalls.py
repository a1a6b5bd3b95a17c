# Keyword calls: keyword arguments to plain functions with defaults and
# keyword-only parameters, **kwargs collection and splatting, and keyword
# arguments to a class constructor; prints a checksum.
def point(x, y=0, z=0):
    return x + 2 * y + 3 * z


def scaled(v, *, factor=1, offset=0):
    return v * factor + offset


def collect(a, **kw):
    return a + len(kw)


class Box:
    def __init__(self, w, h, *, depth=1):
        self.w = w
        self.h = h
        self.depth = depth


def main():
    total = 0
    opts = {"factor": 3, "offset": 1}
    for i in range(480000):
        total += point(i, y=1) + point(x=i, z=2) + point(i, 1, z=1)
        total += scaled(i, factor=2) + scaled(i, **opts)
        total += collect(i, p=1, q=2)
        b = Box(w=i, h=2, depth=3)
        total += b.w + b.depth
        total &= 0xFFFFFF
    print(total)


main()
