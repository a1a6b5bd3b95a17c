"""Reference model of the bitmap tools, written from their documented
rules, independently of the firmware.

A bitmap here is {"w", "h", "bits", "px": rows of values}; `packed` gives
the bytes the firmware's bitmap holds (rows a whole number of 32-bit words
apart; below 8 bits the first pixel of a byte in its most significant
bits; 16 and 32 bits little-endian), which is what the board's buffer
view of the bitmap shows.  Single-precision steps of rotozoom are
rounded through `f32` exactly where the firmware rounds.
"""
import math
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def tdiv(a, b):
    """C integer division: rounds toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def new(w, h, bits):
    return {"w": w, "h": h, "bits": bits, "px": [[0] * w for _ in range(h)]}


def copy(b):
    return {"w": b["w"], "h": b["h"], "bits": b["bits"], "px": [row[:] for row in b["px"]]}


def mask_of(b):
    return (1 << b["bits"]) - 1


def get(b, x, y):
    if 0 <= x < b["w"] and 0 <= y < b["h"]:
        return b["px"][y][x]
    return 0


def put(b, x, y, v):
    if 0 <= x < b["w"] and 0 <= y < b["h"]:
        b["px"][y][x] = v & mask_of(b)


def packed(b):
    bits = b["bits"]
    per_byte = 1
    while bits < 8 and per_byte * 2 * bits <= 8:
        per_byte *= 2
    if bits >= 8:
        stride = (b["w"] * bits + 31) // 32
    else:
        stride = ((b["w"] + per_byte - 1) // per_byte + 3) // 4
    out = bytearray()
    for row in b["px"]:
        line = bytearray(stride * 4)
        for x, v in enumerate(row):
            if bits < 8:
                shift = (per_byte - 1 - x % per_byte) * bits
                line[x // per_byte] |= v << shift
            elif bits == 8:
                line[x] = v
            elif bits == 16:
                line[2 * x:2 * x + 2] = struct.pack("<H", v)
            else:
                line[4 * x:4 * x + 4] = struct.pack("<I", v)
        out += line
    return bytes(out)


def fill_region(b, x1, y1, x2, y2, value):
    for y in range(max(min(y1, y2), 0), min(max(y1, y2), b["h"])):
        for x in range(max(min(x1, x2), 0), min(max(x1, x2), b["w"])):
            put(b, x, y, value)


def draw_line(b, x0, y0, x1, y1, value):
    if x0 == x1:
        for y in range(min(y0, y1), max(y0, y1) + 1):
            put(b, x0, y, value)
        return
    if y0 == y1:
        for x in range(min(x0, x1), max(x0, x1) + 1):
            put(b, x, y0, value)
        return
    steep = abs(y1 - y0) > abs(x1 - x0)
    if steep:
        x0, y0, x1, y1 = y0, x0, y1, x1
    if x0 > x1:
        x0, y0, x1, y1 = x1, y1, x0, y0
    dx, dy = x1 - x0, abs(y1 - y0)
    err = dx // 2
    ystep = 1 if y0 < y1 else -1
    y = y0
    for x in range(x0, x1 + 1):
        if steep:
            put(b, y, x, value)
        else:
            put(b, x, y, value)
        err -= dy
        if err < 0:
            y += ystep
            err += dx


def draw_polygon(b, xs, ys, value, close):
    for i in range(len(xs) - 1):
        draw_line(b, xs[i], ys[i], xs[i + 1], ys[i + 1], value)
    if close and len(xs) > 1:
        draw_line(b, xs[-1], ys[-1], xs[0], ys[0], value)
    elif len(xs) == 1:
        put(b, xs[0], ys[0], value)


def draw_circle(b, x, y, r, value):
    cx, cy = max(min(x, b["w"] - 1), 0), max(min(y, b["h"] - 1), 0)
    i, d = 0, 3 - 2 * r
    while r >= i:
        for px, py in ((i, r), (-i, r), (i, -r), (-i, -r), (r, i), (-r, i), (r, -i), (-r, -i)):
            put(b, cx + px, cy + py, value)
        if d > 0:
            d += 4 * (i - r) + 10
            r -= 1
        else:
            d += 4 * i + 6
        i += 1


def boundary_fill(b, x, y, fill, replaced=None):
    if replaced is None:
        replaced = get(b, x, y)
    if replaced == fill:
        return
    todo = [(x, y)]
    while todo:
        px, py = todo.pop()
        if not (0 <= px < b["w"] and 0 <= py < b["h"]) or b["px"][py][px] != replaced:
            continue
        b["px"][py][px] = fill
        todo += [(px, py - 1), (px - 1, py), (px + 1, py), (px, py + 1)]


def replace_color(b, old, new_value):
    for row in b["px"]:
        for x, v in enumerate(row):
            if v == old:
                row[x] = new_value


def blit(dest, src, x, y, x1, y1, x2, y2, skip_source=None, skip_dest=None):
    source = copy(src)  # the copy order makes a blit within one bitmap read old pixels
    for j in range(y2 - y1):
        for i in range(x2 - x1):
            dx, dy = x + i, y + j
            if dx >= dest["w"] or dy >= dest["h"]:
                continue
            v = get(source, x1 + i, y1 + j)
            if skip_source is not None and v == skip_source:
                continue
            if skip_dest is not None and get(dest, dx, dy) == skip_dest:
                continue
            put(dest, dx, dy, v)


def arrayblit(b, values, x1, y1, x2, y2, skip=None):
    it = iter(values)
    for y in range(y1, y2):
        for x in range(x1, x2):
            v = next(it)
            if skip is None or v != skip:
                put(b, x, y, v)


def rotozoom(dest, src, ox, oy, dclip, px, py, sclip, angle, scale, skip=None):
    angle, scale = f32(angle), f32(scale)
    s, c = f32(math.sin(angle)), f32(math.cos(angle))
    xs, ys = [], []
    for cx0, cy0 in ((0, 0), (src["w"], 0), (0, src["h"]), (src["w"], src["h"])):
        cx, cy = f32(cx0 - px), f32(cy0 - py)
        xs.append(f32(ox + f32(f32(f32(cx * c) - f32(cy * s)) * scale)))
        ys.append(f32(oy + f32(f32(f32(cx * s) + f32(cy * c)) * scale)))
    (dx1, dy1), (dx2, dy2) = dclip
    if dx2 <= dx1 or dy2 <= dy1:
        return
    lo_x, hi_x, lo_y, hi_y = dx1, dx2 - 1, dy1, dy2 - 1
    if max(xs) < lo_x or min(xs) > hi_x or max(ys) < lo_y or min(ys) > hi_y:
        return
    x0, x1 = int(min(max(min(xs), lo_x), hi_x)), int(min(max(max(xs), lo_x), hi_x))
    y0, y1 = int(min(max(min(ys), lo_y), hi_y)), int(min(max(max(ys), lo_y), hi_y))
    du_col, dv_col = f32(c / scale), f32(s / scale)
    du_row, dv_row = f32(s / scale), f32(c / scale)
    sx, sy = float(x0 - ox), float(y0 - oy)
    row_u = f32(px + f32(f32(f32(sx * c) + f32(sy * s)) / scale))
    row_v = f32(py + f32(f32(f32(-sx * s) + f32(sy * c)) / scale))
    (sx1, sy1), (sx2, sy2) = sclip
    for y in range(y0, y1 + 1):
        u, v = row_u, row_v
        for x in range(x0, x1 + 1):
            if sx1 <= u < sx2 and sy1 <= v < sy2:
                value = get(src, int(u), int(v))
                if skip is None or value != skip:
                    put(dest, x, y, value)
            u = f32(u + du_col)
            v = f32(v - dv_col)
        row_u = f32(row_u + du_row)
        row_v = f32(row_v + dv_row)


def readinto(b, data, bpp, element_size=1, reverse_pixels=False, swap=False, reverse_rows=False):
    row_bytes = element_size * -(-(bpp * b["w"]) // (8 * element_size))
    for r in range(b["h"]):
        row = bytearray(data[r * row_bytes:(r + 1) * row_bytes])
        if swap and element_size > 1:
            for i in range(0, row_bytes - element_size + 1, element_size):
                row[i:i + element_size] = row[i:i + element_size][::-1]
        y = b["h"] - 1 - r if reverse_rows else r
        for x in range(b["w"]):
            if bpp < 8:
                per = 8 // bpp
                index = x % per
                shift = (per - 1 - index) * bpp if reverse_pixels else index * bpp
                v = (row[x * bpp // 8] >> shift) & ((1 << bpp) - 1)
            elif bpp == 8:
                v = row[x]
            elif bpp == 16:
                v = row[2 * x] | row[2 * x + 1] << 8
            elif bpp == 24:
                v = row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]
            else:
                v = struct.unpack("<I", bytes(row[4 * x:4 * x + 4]))[0]
            put(b, x, y, v)


SWAPPED = ("RGB565_SWAPPED", "BGR565_SWAPPED")


def swap16(p):
    return ((p >> 8) & 0xFF) | ((p & 0xFF) << 8)


def luminance(p, space):
    if space == "L8":
        return p & 0xFF
    if space in SWAPPED:
        p = swap16(p)
    r, g, bl = (p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xF8
    if space.startswith("BGR"):
        r, bl = bl, r
    return (78 * r + 154 * g + 29 * bl) >> 8


DITHER = {
    "Atkinson": (32, 2, [(2, 0, 32), (-1, 1, 32), (0, 1, 32), (0, 2, 32)]),
    "FloydStenberg": (112, 1, [(-1, 1, 48), (0, 1, 80), (1, 1, 16)]),
}


def dither(dest, src, space, algorithm):
    nxt, reach, terms = DITHER[algorithm]
    w, h = src["w"], src["h"]

    def load(y):
        return {x: (luminance(src["px"][y][x], space) if 0 <= x < w and y < h else 0)
                for x in range(-reach, w + reach)}

    rows = [load(0), load(1), load(2)]
    on = 1 if dest["bits"] == 1 else 0xFFFF
    for y in range(h):
        reverse = y & 1
        carried = 0
        for i in range(w):
            x = w - 1 - i if reverse else i
            e = carried + rows[0][x]
            bit = e > 127
            a = e - 255 if bit else e
            for dx, dy, weight in terms:
                tx = x - dx if reverse else x + dx
                rows[dy][tx] = rows[dy][tx] + tdiv(a * weight, 256)
            carried = tdiv(a * nxt, 256)
            put(dest, x, y, on if bit else 0)
        rows = [rows[1], rows[2], load(y + 3)]


def _blend(f1, f2, s1, s2, mode):
    p1, p2 = f1 * s1, f2 * s2
    n = p2 + p1 - tdiv(p1 * p2, 65536) if mode == "Screen" else p2 + tdiv(p1 * (256 - f2), 256)
    d = f1 + f2 - tdiv(f1 * f2, 256)
    if d <= 0:
        return None
    return min(max(tdiv(n, d), 0), 255)


def alphablend(dest, s1, s2, space, factor1, factor2, mode="Normal", skip1=None, skip2=None, mask=None):
    f1, f2_base = int(f32(factor1) * 256), int(f32(factor2) * 256)
    for y in range(dest["h"]):
        for x in range(dest["w"]):
            a, b = s1["px"][y][x], s2["px"][y][x]
            f2 = f2_base
            take2 = skip2 is None or b != skip2
            if mask is not None:
                m = mask["px"][y][x]
                f2 = tdiv(f2_base * m + 127, 255)
                take2 = take2 and m != 0
            take1 = skip1 is None or a != skip1
            if not take1 and not take2:
                continue
            if space == "L8":
                if take1 and take2:
                    out = _blend(f1, f2, a, b, mode)
                    out = 0 if out is None else out
                else:
                    out = min(tdiv(f1 * a, 256), 255) if take1 else min(tdiv(f2 * b, 256), 255)
                put(dest, x, y, out)
                continue
            if space in SWAPPED:
                a, b = swap16(a), swap16(b)
            c1 = [(a >> 8) & 0xF8, (a >> 3) & 0xFC, (a << 3) & 0xF8]
            c2 = [(b >> 8) & 0xF8, (b >> 3) & 0xFC, (b << 3) & 0xF8]
            if take1 and take2:
                out = [_blend(f1, f2, c1[k], c2[k], mode) for k in range(3)]
                if None in out:
                    continue
            else:
                out = [min(tdiv(f1 * v, 256), 255) for v in c1] if take1 else [min(tdiv(f2 * v, 256), 255) for v in c2]
            p = (out[0] >> 3) << 11 | (out[1] >> 2) << 5 | (out[2] >> 3)
            put(dest, x, y, swap16(p) if space in SWAPPED else p)
