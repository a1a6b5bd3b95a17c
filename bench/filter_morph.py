# A 5x5 morph (blur) of a 320x240 16-bit bitmap, N times, with and without
# a mask; prints the time of one in milliseconds.
#   tarnwick run --heap 0x40000 bench/filter_morph.py [N]
# bench/run_filter_bench.py runs it and times the same filter written in
# Python under CPython, for the ratio.
import sys
import time

import bitmapfilter
import displayio

n = int(sys.argv[1]) if len(sys.argv) > 1 else 10
b = displayio.Bitmap(320, 240, 65536)
for y in range(240):
    for x in range(0, 320, 4):
        b[x, y] = (x * 37 + y * 91) & 0xFFFF
weights = [1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1]
mask = displayio.Bitmap(320, 240, 2)
for y in range(0, 240, 2):
    mask[y, y] = 1
for label, m in (("morph5x5", None), ("morph5x5_mask", mask)):
    bitmapfilter.morph(b, weights, mask=m)
    t0 = time.monotonic_ns()
    for _ in range(n):
        bitmapfilter.morph(b, weights, mask=m)
    t1 = time.monotonic_ns()
    print("%s: %d runs, %.2f ms each" % (label, n, (t1 - t0) / n / 1e6))
