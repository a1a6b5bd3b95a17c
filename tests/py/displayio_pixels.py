# Bitmaps, palettes and colour converters from Python: sizes and depths,
# indexing rules, the buffer view, colour parsing and transparency.
import displayio


def store(obj, index, value):
    obj[index] = value


def report(fn):
    try:
        print(fn())
    except Exception as e:
        print(type(e).__name__, e)


print([displayio.Bitmap(1, 1, n).bits_per_value for n in (1, 2, 3, 4, 5, 16, 17, 256, 257, 65536)])
for args in ((1, 1, 65537), (1, 1, 0), (32768, 1, 2), (1, -1, 2)):
    report(lambda: displayio.Bitmap(*args))
report(lambda: displayio.Bitmap(1, 1))

b = displayio.Bitmap(9, 2, 2)
view = memoryview(b)
print(len(view), b.width, b.height)
b[0] = 1
b[8, 1] = 1
print(bytes(view).hex())
print(b[0], b[1], b[(8, 1)], b[[8, 1]], b[17])
for index in (18, -1, (9, 0), (0, 2), (-1, 0)):
    report(lambda: b[index])
report(lambda: b[0:2])
for value in (2, -1):
    report(lambda: store(b, 0, value))
try:
    del b[0]
except AttributeError as e:
    print("AttributeError", e)

wide = displayio.Bitmap(5, 3, 65536)
wide.fill(0xBEEF)
print(len(memoryview(wide)), hex(wide[4, 2]), bytes(memoryview(wide))[:4].hex())
report(lambda: wide.fill(65536))
nibbles = displayio.Bitmap(3, 1, 16)
nibbles[1] = 0xA
print(bytes(memoryview(nibbles)).hex())
empty = displayio.Bitmap(0, 0, 2)
print(len(memoryview(empty)))
report(lambda: empty[0])

b.deinit()
report(lambda: b.width)
report(lambda: b[0])

p = displayio.Palette(4)
p[0] = (255, 0, 0)
p[1] = bytearray(b"\xff\x00\x00\x00")
p[2] = 0xFF0000
p[-1] = [0, 0x80, 1]
print([hex(c) for c in p], len(p), bool(p), p.dither)
for bad in (bytes(5), bytes(2), 0x1000000, -1, 1.5, None):
    report(lambda: store(p, 0, bad))
report(lambda: p[4])
p.make_transparent(3)
print(p.is_transparent(3), p.is_transparent(2))
p.make_opaque(3)
print(p.is_transparent(3))
for i in (4, -1):
    report(lambda: p.make_transparent(i))
for n in (0, 32768):
    report(lambda: displayio.Palette(n))
print(displayio.Palette(2, dither=True).dither)

Cs = displayio.Colorspace
print(Cs.RGB565_SWAPPED, Cs.L8 is Cs.L8)
c = displayio.ColorConverter()
print(hex(c.convert(0xFFFFFF)), hex(c.convert(0xFF0000)), hex(c.convert(0x123456)))
for cs, value in ((Cs.L8, 0x80), (Cs.RGB565, 0xF800), (Cs.RGB565_SWAPPED, 0x00F8), (Cs.BGR565, 0x001F),
                  (Cs.RGB555, 0x7FFF), (Cs.BGR555_SWAPPED, 0x1F00)):
    print(cs, hex(displayio.ColorConverter(input_colorspace=cs).convert(value)))
report(lambda: displayio.ColorConverter(input_colorspace=1))
report(lambda: displayio.ColorConverter(Cs.L8))
c.make_transparent(0x123456)
print(c.convert(0x123456))
report(lambda: c.make_transparent(0))
c.make_opaque(99)
print(hex(c.convert(0x123456)))
report(lambda: c.convert("x"))
c.dither = 1
print(c.dither)
