# bitmaptools.rotozoom of a 320x240 16-bit bitmap into another, turned by
# 0.3 rad at scale 1 (every destination pixel is scanned, most copied).
#   tarnwick run bench/rotozoom_bench.py [N]
# CPython has no bitmaptools: the figure is the board's alone.
import sys, time
import bitmaptools, displayio

n = int(sys.argv[1]) if len(sys.argv) > 1 else 10
src = displayio.Bitmap(320, 240, 65536)
for y in range(0, 240, 8):
    for x in range(320):
        src[x, y] = x * 200 + y
dst = displayio.Bitmap(320, 240, 65536)
t0 = time.monotonic_ns()
for i in range(n):
    bitmaptools.rotozoom(dst, src, angle=0.3, scale=1.0)
t = time.monotonic_ns() - t0
print("rotozoom 320x240: %d runs, %.2f ms each" % (n, t / n / 1e6))
