# Image filters from Python: the argument checks, the edge cases whose
# results are easy to state, and the guarantee that a user function which
# raises part-way leaves the bitmap as it was (the model check covers the
# pixel arithmetic).
import bitmapfilter
import displayio


def report(fn):
    try:
        print(fn())
    except Exception as e:
        print(type(e).__name__, e)


def hexof(b):
    return bytes(memoryview(b)).hex()


def filled(w, h, values):
    b = displayio.Bitmap(w, h, 65536)
    for i, v in enumerate(values):
        b[i % w, i // w] = v
    return b


b = filled(2, 2, [0x1234, 0xABCD, 0x0000, 0xFFFF])
b8 = displayio.Bitmap(2, 2, 256)
other = displayio.Bitmap(3, 2, 65536)
p255 = displayio.Palette(255)
t = bytearray(4096)

for call in (
    lambda: bitmapfilter.morph(b, [1] * 8),
    lambda: bitmapfilter.morph(b, [1] * 4),
    lambda: bitmapfilter.morph(b, []),
    lambda: bitmapfilter.morph(b, 7),
    lambda: bitmapfilter.morph(b, [1, 2, "x", 4, 5, 6, 7, 8, 9]),
    lambda: bitmapfilter.morph(b8, [1]),
    lambda: bitmapfilter.morph(3, [1]),
    lambda: bitmapfilter.morph(b, [1], mask=3),
    lambda: bitmapfilter.mix(b, (1, 1, 1)),
    lambda: bitmapfilter.mix(b8, bitmapfilter.ChannelScale(1, 1, 1)),
    lambda: bitmapfilter.solarize(b8),
    lambda: bitmapfilter.lookup(b, (abs, abs)),
    lambda: bitmapfilter.lookup(b8, abs),
    lambda: bitmapfilter.false_color(b, p255),
    lambda: bitmapfilter.false_color(b, 5),
    lambda: bitmapfilter.blend(b, b, b, bytearray(4095)),
    lambda: bitmapfilter.blend(b, b, b, 5),
    lambda: bitmapfilter.blend(b, b, other, t),
    lambda: bitmapfilter.blend(b, b8, b, t),
    lambda: bitmapfilter.blend(b8, b8, b8, t),
    lambda: bitmapfilter.blend(b, b, 0, t),
    lambda: bitmapfilter.blend_precompute(min, bytes(4096)),
    lambda: bitmapfilter.blend_precompute(min, bytearray(10)),
):
    report(call)
print("unchanged", hexof(b))

# A function that raises part-way: no pixel moves.
calls = []


def curve(x):
    calls.append(x)
    if len(calls) == 50:
        raise RuntimeError("curve gave up")
    return 1 - x


def mixer(a, b):
    if a > 0.5:
        raise RuntimeError("mixer gave up")
    return a


class Weights:
    def __len__(self):
        return 9

    def __getitem__(self, i):
        if i == 7:
            raise KeyError(i)
        return 1


report(lambda: bitmapfilter.lookup(b, curve))
calls.clear()
report(lambda: bitmapfilter.lookup(b, (abs, curve, abs)))
report(lambda: bitmapfilter.blend(b, b, b, mixer))
report(lambda: bitmapfilter.morph(b, Weights()))
report(lambda: bitmapfilter.mix(b, bitmapfilter.ChannelScale(1, "g", 1)))
print("unchanged", hexof(b))

# Calls made to build the tables: red and blue alternate, green follows.
order = []
bitmapfilter.lookup(filled(1, 1, [0]), (lambda x: order.append("r") or x, lambda x: order.append("g") or x,
                                        lambda x: order.append("b") or x))
print("".join(order[:6]), len(order), order.count("g"))
count = [0]


def counted(x):
    count[0] += 1
    return x


bitmapfilter.lookup(filled(1, 1, [0]), counted)
print("one curve", count[0])
count[0] = 0
table = bitmapfilter.blend_precompute(lambda a, b: counted(a) * b)
print("blend calls", count[0], type(table).__name__, len(table), table[0], table[4095], table[63 * 64 + 32])
print("over and under", set(bitmapfilter.blend_precompute(lambda a, b: 1.5)),
      set(bitmapfilter.blend_precompute(lambda a, b: -0.5, bytearray(4096))))

# Each filter returns the bitmap it changed.
u = filled(3, 3, [0x3A5C] * 9)
print(bitmapfilter.morph(u, [1] * 9) is u, hexof(u) == "5c3a" * 3 + "0000" + "5c3a" * 3 + "0000" + "5c3a" * 3 + "0000")
print(bitmapfilter.mix(u, bitmapfilter.ChannelScale(1, 1, 1)) is u, hexof(u)[:8])
print(bitmapfilter.solarize(u, 1.0) is u, hexof(u)[:8])
print(bitmapfilter.lookup(u, lambda x: x) is u, hexof(u)[:8])
print(bitmapfilter.blend(u, u, u, bytearray(4096), mask=u) is u, hexof(u)[:8])

# Zero weights with the default mul give black plus add; a single weight
# with add 0.5 lifts red and blue by 31 and green by 63.
z = filled(2, 1, [0xFFFF, 0x1234])
print(hexof(bitmapfilter.morph(z, [0] * 9)))
print(hexof(bitmapfilter.morph(z, [1], add=0.5)))
print(hexof(bitmapfilter.morph(filled(2, 1, [0, 0]), [0], add=0.25)))

# One pixel wide: every tap outside repeats the edge pixel.
col = filled(1, 3, [0x0000, 0xFFFF, 0x0000])
print(hexof(bitmapfilter.morph(col, [0, 0, 0, 1, 1, 1, 0, 0, 0], mul=1)))
print(hexof(bitmapfilter.morph(filled(1, 3, [0x0000, 0xFFFF, 0x0000]), [0, 1, 0, 0, 0, 0, 0, 0, 0], mul=1)))

# Threshold: a pixel whose new luminance is below its old one is white,
# black with invert; offset shifts the comparison.
for invert, offset in ((False, 0), (True, 0), (False, 300), (False, -300)):
    print(invert, offset, hexof(bitmapfilter.morph(filled(2, 1, [0xFFFF, 0x0000]), [0], threshold=True,
                                                   invert=invert, offset=offset)))

# Masks of any depth and size: any non-zero value protects, and a mask
# smaller than the image protects nothing beyond its edges.
mask = displayio.Bitmap(2, 1, 4)
mask[0, 0] = 3
print(hexof(bitmapfilter.lookup(filled(3, 1, [0, 0, 0]), lambda x: 1 - x, mask=mask)))
print(hexof(bitmapfilter.mix(filled(3, 1, [0xFFFF] * 3), bitmapfilter.ChannelMixer(0, 0, 0, 0, 1, 0, 0, 0, 0))))

# ChannelScaleOffset reads its fields by name: r_add lifts red only.
print(bitmapfilter.ChannelScaleOffset(1, 1, 1, 0.5, 0, 0))
print(hexof(bitmapfilter.mix(filled(1, 1, [0]), bitmapfilter.ChannelScaleOffset(1, 1, 1, 1, 0, 0))))
print(hexof(bitmapfilter.mix(filled(1, 1, [0]), bitmapfilter.ChannelScaleOffset(1, 1, 1, 0, 1, 0))))

# Curve results beyond 0..1 are held to the channel's range.
print(hexof(bitmapfilter.lookup(filled(1, 1, [0]), (lambda x: 2.0, lambda x: -1.0, lambda x: 0.5))))

# Table entries beyond 63 in a caller's buffer saturate.
print(hexof(bitmapfilter.blend(filled(1, 1, [0]), filled(1, 1, [0]), filled(1, 1, [0]), b"\xff" * 4096)))

# A zero-width and a zero-height bitmap are left alone.
print(hexof(bitmapfilter.morph(displayio.Bitmap(0, 3, 65536), [1] * 25)),
      hexof(bitmapfilter.morph(displayio.Bitmap(3, 0, 65536), [1] * 9)))

# Large weights: sums and products are exact, so a kernel that cancels
# itself leaves a white image black, and huge sums clamp by their sign.
white = [0xFFFF, 0xFFFF]
print(hexof(bitmapfilter.morph(filled(2, 1, white), [2 ** 30, -(2 ** 30), 2 ** 30, -(2 ** 30), 0,
                                                     2 ** 30, -(2 ** 30), 2 ** 30, -(2 ** 30)])))
print(hexof(bitmapfilter.morph(filled(2, 1, white), [2 ** 20], mul=1)),
      hexof(bitmapfilter.morph(filled(2, 1, white), [-(2 ** 20)], mul=1)))
print(hexof(bitmapfilter.morph(filled(2, 1, white), [2 ** 30] * 25, mul=1)),
      hexof(bitmapfilter.morph(filled(2, 1, white), [2 ** 30] * 25, mul=-1)))
