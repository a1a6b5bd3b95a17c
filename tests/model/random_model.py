#!/usr/bin/env python3
"""Reference model of module random, written from the documented rules:
the 32-bit generator (pad, n, d, dat), the masked range draw and the
drawing functions built on it.  Reads the same script as the draw program
of check_random_model.py and prints what the board must print:

    python3 random_model.py < script.txt
"""
import struct
import sys

M = 0xFFFFFFFF


def rotl(x, k):
    return ((x << k) | (x >> (32 - k))) & M


class Generator:
    def __init__(self, seed):
        self.pad, self.n, self.d, self.dat = seed & M, 69, 233, 0

    def next(self):
        a = (self.d * self.n + self.dat + self.pad) & M
        self.pad = rotl(a, 3)
        self.n = self.pad | 2
        self.d ^= rotl(a, 2)
        self.dat = (self.dat ^ (self.d >> 8) ^ self.pad ^ 1) & 0xFF
        return (self.pad ^ (self.pad >> 18) ^ (self.d << 5) ^ (self.dat << 1)) & M

    def below(self, count):
        mask = 1
        while (count & mask) < count:
            mask = mask * 2 + 1
        while True:
            r = self.next() & mask
            if r < count:
                return r

    def fraction(self):
        return (self.next() & 0x7FFFFF) / (1 << 23)


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def boxed(x):
    """x as a Python float value holds it: single precision whose two lowest
    significand bits are dropped and refilled from the two above them."""
    b = struct.unpack('<I', struct.pack('<f', x))[0]
    return struct.unpack('<f', struct.pack('<I', (b & ~3) | ((b >> 2) & 3)))[0]


def run_line(g, words):
    """One script line: the printed result, or the error's type name."""
    op, args = words[0], [int(w) for w in words[1:]]
    if op == 'seed':
        return None, Generator(args[0])
    if op == 'getrandbits':
        k = args[0]
        if not 0 <= k <= 32:
            return 'ValueError', g
        return (g.next() & ((1 << k) - 1) if k else 0), g
    if op == 'randrange':
        start, stop, step = (0, args[0], 1) if len(args) == 1 else (args + [1])[:3]
        if len(args) < 3:
            if start >= stop:
                return 'ValueError', g
            return start + g.below(stop - start), g
        if step == 0:
            return 'ValueError', g
        count = (stop - start + step - 1) // step if step > 0 else (start - stop - step - 1) // -step
        if count <= 0:
            return 'ValueError', g
        return start + step * g.below(count), g
    if op == 'randint':
        a, b = args
        if b < a:
            return 'ValueError', g
        return a + g.below(b - a + 1), g
    if op == 'choice':
        if args[0] == 0:
            return 'IndexError', g
        return 'item%d' % g.below(args[0]), g
    if op == 'random':
        return int(boxed(g.fraction()) * (1 << 23)), g
    if op == 'uniform':
        a, b = (f32(x) for x in args)
        x = boxed(a + f32(f32(b - a) * g.fraction()))
        return int(x * (1 << 23)), g
    raise SystemExit('unknown operation ' + op)


def main():
    g = Generator(0)
    for line in sys.stdin:
        out, g = run_line(g, line.split())
        if out is not None:
            print(out)


if __name__ == '__main__':
    main()
