"""Reference model of the image filters, written from their documented
fixed-point rules, independently of the firmware.

Bitmaps are the dictionaries of bitmaptools_model (its `new`, `get` and
`packed` are reused).  Every stored 16-bit value is an RGB565 colour with
its bytes exchanged.  Single-precision steps (the weight scaling, 1/sum,
the curve and table arguments) go through `f32` where the firmware rounds
in single precision; all pixel arithmetic is exact integers, so sums of
any size give the arithmetic result.
"""
import math

from bitmaptools_model import f32, get, new, packed  # noqa: F401

INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1


def roundi(x):
    """roundf (halves away from zero), saturated to a 32-bit integer."""
    if x != x:
        return 0
    r = math.floor(abs(x) + 0.5)
    r = r if x >= 0 else -r
    return max(INT32_MIN, min(INT32_MAX, r))


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def channels(v):
    return (v >> 3) & 31, ((v & 7) << 3) | (v >> 13), (v >> 8) & 31


def pack(r, g, b):
    p = r << 11 | g << 5 | b
    return ((p >> 8) & 0xFF) | ((p & 0xFF) << 8)


def swap(p):
    return ((p >> 8) & 0xFF) | ((p & 0xFF) << 8)


def expand8(v):
    r, g, b = channels(v)
    return r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2


def luma(v):
    r8, g8, b8 = expand8(v)
    return (38 * r8 + 75 * g8 + 15 * b8) >> 7


def protected(mask, x, y):
    return mask is not None and get(mask, x, y) != 0


def morph(bm, weights, mul=None, add=0.0, threshold=False, offset=0, invert=False, mask=None):
    n = len(weights)
    s = int(math.sqrt(f32(n)))
    assert s % 2 == 1 and s * s == n
    k = s // 2
    total = sum(weights)
    if mul is None:
        mul = 1.0 if total == 0 else f32(1.0 / f32(total))
    a = roundi(f32(f32(mul) * 65536))
    c = roundi(f32(f32(add) * 4128768))
    w, h, src = bm["w"], bm["h"], [row[:] for row in bm["px"]]
    for y in range(h):
        for x in range(w):
            if protected(mask, x, y):
                continue
            sr = sg = sb = 0
            for j in range(-k, k + 1):
                for i in range(-k, k + 1):
                    wt = weights[(j + k) * s + (i + k)]
                    r, g, b = channels(src[clamp(y + j, 0, h - 1)][clamp(x + i, 0, w - 1)])
                    sr += wt * r
                    sg += wt * g
                    sb += wt * b
            out = pack(clamp((a * sr + c) >> 16, 0, 31), clamp((a * sg + 2 * c) >> 16, 0, 63),
                       clamp((a * sb + c) >> 16, 0, 31))
            if threshold:
                out = 0xFFFF if ((luma(out) - offset) < luma(src[y][x])) != invert else 0
            bm["px"][y][x] = out


MIX_SCALES = [65536, 32768, 65536, 2031585, 131072, 65536, 131072, 4128705, 65536, 32768, 65536, 2031585]


def mix_matrix(kind, fields):
    """The twelve floats in rr rg rb r_add gr gg gb g_add br bg bb b_add order."""
    m = [0.0] * 12
    pos = {"ChannelScale": [0, 5, 10], "ChannelScaleOffset": [0, 5, 10, 3, 7, 11],
           "ChannelMixer": [0, 1, 2, 4, 5, 6, 8, 9, 10], "ChannelMixerOffset": list(range(12))}[kind]
    for p, f in zip(pos, fields):
        m[p] = f
    return m


def each(bm, mask, fun):
    for y in range(bm["h"]):
        for x in range(bm["w"]):
            if not protected(mask, x, y):
                bm["px"][y][x] = fun(bm["px"][y][x])


def mix(bm, matrix, mask=None):
    W = [roundi(f32(f32(f) * s)) for f, s in zip(matrix, MIX_SCALES)]

    def one(v):
        r, g, b = channels(v)
        return pack(clamp((W[0] * r + W[1] * g + W[2] * b + W[3]) >> 16, 0, 31),
                    clamp((W[4] * r + W[5] * g + W[6] * b + W[7]) >> 16, 0, 63),
                    clamp((W[8] * r + W[9] * g + W[10] * b + W[11]) >> 16, 0, 31))
    each(bm, mask, one)


def solarize(bm, threshold=0.5, mask=None):
    t = roundi(f32(f32(threshold) * 256))

    def one(v):
        y = luma(v)
        if y <= t:
            return v
        r8, g8, b8 = expand8(v)
        y2 = clamp(2 * t - y, 0, 255)
        u = (64 * b8 - 21 * r8 - 43 * g8) >> 7
        vv = (64 * r8 - 10 * b8 - 54 * g8) >> 7
        r = clamp(y2 + ((91881 * vv) >> 16), 0, 255)
        g = clamp(y2 - ((46802 * vv + 22554 * u) >> 16), 0, 255)
        b = clamp(y2 + ((116130 * u) >> 16), 0, 255)
        return swap((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3)
    each(bm, mask, one)


def curve(values, top):
    """Curve entries from the function's results at i / top, held to the channel."""
    return [clamp(roundi(f32(top * f32(v))), 0, top) for v in values]


def lookup(bm, red, green, blue, mask=None):
    """red, green, blue: the curve tables (32, 64, 32 entries)."""
    def one(v):
        r, g, b = channels(v)
        return pack(red[r], green[g], blue[b])
    each(bm, mask, one)


def false_color(bm, palette, mask=None):
    conv = [(c >> 8) & 0xF800 | (c >> 5) & 0x07E0 | (c >> 3) & 0x001F for c in palette]
    each(bm, mask, lambda v: swap(conv[luma(v)]))


def blend_table(fun):
    """The table blend_precompute fills from fun(a, b) (fun runs in double here)."""
    step = f32(1.0 / 63)
    out = bytearray(4096)
    for i in range(64):
        for j in range(64):
            r = f32(fun(f32(i * step), f32(j * step)))
            out[i * 64 + j] = 0 if r < 0 else 63 if r > 1 else roundi(f32(63 * r))
    return out


def blend(dest, src1, src2, table, mask=None):
    def widen(c):
        return (c << 1) | (c & 1)

    def entry(a, b):
        return min(table[a * 64 + b], 63)
    for y in range(dest["h"]):
        for x in range(dest["w"]):
            p1 = src1["px"][y][x]
            if protected(mask, x, y):
                dest["px"][y][x] = p1
                continue
            r1, g1, b1 = channels(p1)
            r2, g2, b2 = channels(src2["px"][y][x])
            dest["px"][y][x] = pack(entry(widen(r1), widen(r2)) >> 1, entry(g1, g2), entry(widen(b1), widen(b2)) >> 1)
