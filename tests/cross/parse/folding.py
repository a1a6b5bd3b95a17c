'''Constants are folded and doc strings dropped while parsing.'''
SIZE = const(4 * 1024)
_PRIVATE = const(SIZE // 2 - 1)
COORDS = const((1, -2, 'three'))

a = 1 + 2 * 3 - (4 << 2)
b = -2 ** 2, ~7, 7 // -2, -7 % 3
c = x + 1 + 2
d = 1 // 0
e = True or f()
g = False or f()
h = not None
i = SIZE + _PRIVATE
j = COORDS
k = errno.ENOENT, errno.EINVAL
l = (1, 2.5, b'x', (), (None, ...))
m = (1, y), [1, 2]
n = 2 ** 30
