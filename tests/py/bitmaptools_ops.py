# Bitmap tools from Python: the checks of every operation, and the edge
# cases whose results are easy to state (the model check covers the rest).
import array
import io

import bitmaptools
import displayio


def report(fn):
    try:
        print(fn())
    except Exception as e:
        print(type(e).__name__, e)


def hexof(b):
    return bytes(memoryview(b)).hex()


d16 = displayio.Bitmap(4, 3, 65536)
d4 = displayio.Bitmap(5, 4, 16)
s256 = displayio.Bitmap(2, 2, 256)
ro = displayio.Bitmap(2, 2, 2)
print(bitmaptools.BlendMode.Normal, bitmaptools.BlendMode.Screen, bitmaptools.DitherAlgorithm.Atkinson,
      bitmaptools.DitherAlgorithm.FloydStenberg)

for call in (
    lambda: bitmaptools.rotozoom(d4, s256),
    lambda: bitmaptools.rotozoom(d16, s256, scale=0.0),
    lambda: bitmaptools.rotozoom(d16, s256, angle=float("inf")),
    lambda: bitmaptools.rotozoom(d16, s256, dest_clip0=[0, 0]),
    lambda: bitmaptools.rotozoom(d16, s256, source_clip1=(1, 2, 3)),
    lambda: bitmaptools.rotozoom(d16, 5),
    lambda: bitmaptools.blit(d16, s256, 5, 0),
    lambda: bitmaptools.blit(d16, s256, 0, 0, x1=1, x2=0),
    lambda: bitmaptools.blit(d16, s256, 0, 0, y2=3),
    lambda: bitmaptools.blit(d4, s256, 0, 0),
    lambda: bitmaptools.arrayblit(d4, bytes(3)),
    lambda: bitmaptools.arrayblit(d4, 7),
    lambda: bitmaptools.fill_region(d4, 0, 0, 2, 2, 16),
    lambda: bitmaptools.fill_region(d4, 0, 0, 2, 2, -1),
    lambda: bitmaptools.boundary_fill(d4, 0, 0, 16),
    lambda: bitmaptools.boundary_fill(d4, 0, 0, 1, 16),
    lambda: bitmaptools.boundary_fill(d4, 5, 0, 1),
    lambda: bitmaptools.draw_line(d4, 0, 0, 1, 1, 99),
    lambda: bitmaptools.draw_polygon(d4, array.array("b", [0, 1]), array.array("h", [0, 1]), 1),
    lambda: bitmaptools.draw_polygon(d4, array.array("h", [0, 1]), array.array("h", [0]), 1),
    lambda: bitmaptools.draw_circle(d4, 6, 0, 1, 1),
    lambda: bitmaptools.draw_circle(d4, 0, 0, -1, 1),
    lambda: bitmaptools.alphablend(d16, d16, s256, displayio.Colorspace.RGB565),
    lambda: bitmaptools.alphablend(s256, s256, s256, displayio.Colorspace.RGB565),
    lambda: bitmaptools.alphablend(d16, d16, d16, displayio.Colorspace.L8),
    lambda: bitmaptools.alphablend(d16, d16, d16, displayio.Colorspace.RGB888),
    lambda: bitmaptools.alphablend(d16, d16, d16, displayio.Colorspace.RGB565, mask=s256),
    lambda: bitmaptools.alphablend(d16, d16, d16, displayio.Colorspace.RGB565, mask=displayio.Bitmap(4, 3, 2)),
    lambda: bitmaptools.alphablend(d16, d16, d16, displayio.Colorspace.RGB565, 1.5),
    lambda: bitmaptools.readinto(d4, io.BytesIO(), 4, 3),
    lambda: bitmaptools.readinto(d4, io.BytesIO(), 12),
    lambda: bitmaptools.readinto(d4, io.BytesIO(), 24, 2),
    lambda: bitmaptools.readinto(d4, io.BytesIO(b"\x00" * 5), 4),
    lambda: bitmaptools.dither(d4, d16, displayio.Colorspace.RGB565),
    lambda: bitmaptools.dither(displayio.Bitmap(4, 3, 16), d16, displayio.Colorspace.RGB565),
    lambda: bitmaptools.dither(displayio.Bitmap(4, 3, 2), displayio.Bitmap(4, 3, 256), displayio.Colorspace.RGB565),
    lambda: bitmaptools.dither(displayio.Bitmap(4, 3, 2), d16, displayio.Colorspace.L8),
    lambda: bitmaptools.dither(displayio.Bitmap(2, 2, 2), s256, displayio.Colorspace.RGB888),
    lambda: bitmaptools.dither(displayio.Bitmap(4, 4, 2), d16, displayio.Colorspace.RGB565),
):
    report(call)

# rotozoom at angle 0 and scale 1 centres the source on the destination.
src = displayio.Bitmap(2, 2, 256)
for i, v in enumerate((1, 2, 3, 0)):
    src[i] = v
dst = displayio.Bitmap(4, 4, 256)
dst.fill(9)
bitmaptools.rotozoom(dst, src)
print([dst[i] for i in range(16)])
dst.fill(9)
bitmaptools.rotozoom(dst, src, skip_index=0)
print([dst[i] for i in range(16)])

# blit onto itself, shifted right by one column.
row = displayio.Bitmap(5, 1, 256)
for i in range(5):
    row[i] = i + 1
bitmaptools.blit(row, row, 1, 0, x2=4)
print([row[i] for i in range(5)])

# boundary fill with equal values changes nothing; draw_circle of radius 0 is one pixel.
dot = displayio.Bitmap(3, 3, 4)
bitmaptools.boundary_fill(dot, 1, 1, 0, 0)
bitmaptools.draw_circle(dot, 1, 1, 0, 3)
print(hexof(dot))

# readinto: a 3-pixel 4-bit row is 2 bytes; reverse_rows puts the first row read at the bottom.
nib = displayio.Bitmap(3, 2, 16)
bitmaptools.readinto(nib, io.BytesIO(bytes([0x21, 0x03, 0x54, 0x06])), 4, reverse_rows=True)
print([nib[i] for i in range(6)])
report(lambda: bitmaptools.readinto(nib, io.BytesIO(bytes(3)), 4))

# dither packs as the bitmap stores pixels: the first pixel of a row is the
# high bit of the row's first byte.
bright = displayio.Bitmap(16, 1, 256)
bright[0] = 255
bright[9] = 255
mono = displayio.Bitmap(16, 1, 2)
bitmaptools.dither(mono, bright, displayio.Colorspace.L8)
print(hexof(mono), mono[0], mono[1], mono[9])
grey = displayio.Bitmap(32, 8, 65536)
grey.fill(0x8410)  # mid grey in RGB565
mono = displayio.Bitmap(32, 8, 2)
bitmaptools.dither(mono, grey, displayio.Colorspace.RGB565, bitmaptools.DitherAlgorithm.FloydStenberg)
print(sum(mono[i] for i in range(32 * 8)))

# alphablend of two L8 bitmaps at 0.5 each: the second laid over the first
# at half weight, (0.5 * 200 + 0.5 * 0.5 * 100) / 0.75.
a = displayio.Bitmap(1, 1, 256)
b = displayio.Bitmap(1, 1, 256)
out = displayio.Bitmap(1, 1, 256)
a[0] = 100
b[0] = 200
bitmaptools.alphablend(out, a, b, displayio.Colorspace.L8, 0.5, 0.5)
print(out[0])
