"""Random cases of every bitmap tool, run on the board (tarnwick run) and
in bitmaptools_model.py, compared byte for byte through the bitmap's
buffer view.

Each case starts from bitmaps of random contents, applies one operation
and prints the destination's bytes; the model packs its own result the
same way.  A failing case prints its board code.
"""
import argparse
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bitmaptools_model as m  # noqa: E402

CASES = 1000
BATCH = 10
SPACES_565 = ["RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED"]


def value_count(bits):
    return 1 << bits


def random_bitmap(rng, name, w, h, bits, lines, density=1.0):
    b = m.new(w, h, bits)
    values = []
    for y in range(h):
        for x in range(w):
            v = rng.randrange(1 << bits) if rng.random() < density else 0
            b["px"][y][x] = v
            values.append(v)
    lines.append("%s = displayio.Bitmap(%d, %d, %d)" % (name, w, h, value_count(bits)))
    lines.append("_fill(%s, %r)" % (name, values))
    return b


def case(rng):
    """(board lines, the model's destination) for one random operation."""
    lines = []
    op = rng.choice(["fill_region", "draw_line", "draw_polygon", "draw_circle", "boundary_fill", "replace_color",
                     "blit", "blit_self", "arrayblit", "rotozoom", "readinto", "dither", "alphablend"])
    w, h = rng.randint(1, 24), rng.randint(1, 20)
    bits = rng.choice([1, 2, 4, 8, 16])
    if op in ("fill_region", "draw_line", "draw_polygon", "draw_circle", "boundary_fill", "replace_color"):
        dest = random_bitmap(rng, "d", w, h, bits, lines, density=0.3 if op == "boundary_fill" else 1.0)
        value = rng.randrange(1 << bits)
        if op == "fill_region":
            c = [rng.randint(-5, 30) for _ in range(4)]
            lines.append("bitmaptools.fill_region(d, %d, %d, %d, %d, %d)" % (*c, value))
            m.fill_region(dest, *c, value)
        elif op == "draw_line":
            c = [rng.randint(-10, 34) for _ in range(4)]
            if rng.random() < 0.2:
                c[2] = c[0]
            lines.append("bitmaptools.draw_line(d, %d, %d, %d, %d, %d)" % (*c, value))
            m.draw_line(dest, *c, value)
        elif op == "draw_polygon":
            n = rng.randint(1, 6)
            code = rng.choice("bhi")
            xs = [rng.randint(-10, 30) for _ in range(n)]
            ys = [rng.randint(-10, 30) for _ in range(n)]
            close = rng.random() < 0.7
            lines.append("bitmaptools.draw_polygon(d, array.array(%r, %r), array.array(%r, %r), %d, close=%r)"
                         % (code, xs, code, ys, value, close))
            m.draw_polygon(dest, xs, ys, value, close)
        elif op == "draw_circle":
            x, y, r = rng.randint(0, w), rng.randint(0, h), rng.randint(0, 15)
            lines.append("bitmaptools.draw_circle(d, %d, %d, %d, %d)" % (x, y, r, value))
            m.draw_circle(dest, x, y, r, value)
        elif op == "boundary_fill":
            x, y = rng.randrange(w), rng.randrange(h)
            replaced = None if rng.random() < 0.5 else rng.randrange(1 << bits)
            lines.append("bitmaptools.boundary_fill(d, %d, %d, %d, %r)" % (x, y, value, replaced))
            m.boundary_fill(dest, x, y, value, replaced)
        else:
            old = rng.randrange(1 << bits)
            lines.append("bitmaptools.replace_color(d, %d, %d)" % (old, value))
            m.replace_color(dest, old, value)
        return lines, dest
    if op in ("blit", "blit_self"):
        dest = random_bitmap(rng, "d", w, h, bits, lines)
        if op == "blit":
            sbits = rng.choice([b for b in (1, 2, 4, 8, 16) if b <= bits])
            src = random_bitmap(rng, "s", rng.randint(1, 16), rng.randint(1, 16), sbits, lines)
            sname = "s"
        else:
            src, sname = dest, "d"
        x1, x2 = sorted(rng.randint(0, src["w"]) for _ in range(2))
        y1, y2 = sorted(rng.randint(0, src["h"]) for _ in range(2))
        x, y = rng.randint(0, w), rng.randint(0, h)
        ss = rng.choice([None, rng.randrange(1 << src["bits"])])
        sd = rng.choice([None, rng.randrange(1 << bits)])
        lines.append("bitmaptools.blit(d, %s, %d, %d, x1=%d, y1=%d, x2=%d, y2=%d, skip_source_index=%r, "
                     "skip_dest_index=%r)" % (sname, x, y, x1, y1, x2, y2, ss, sd))
        m.blit(dest, src, x, y, x1, y1, x2, y2, ss, sd)
        return lines, dest
    if op == "arrayblit":
        dest = random_bitmap(rng, "d", w, h, bits, lines)
        x1, x2 = sorted(rng.randint(0, w) for _ in range(2))
        y1, y2 = sorted(rng.randint(0, h) for _ in range(2))
        code = rng.choice("BHI")
        limit = {"B": 256, "H": 65536, "I": 1 << 31}[code]  # the board's ints are machine words
        values = [rng.randrange(limit) for _ in range((x2 - x1) * (y2 - y1) + rng.randint(0, 3))]
        skip = rng.choice([None, values[0] if values else 0])
        lines.append("bitmaptools.arrayblit(d, array.array(%r, %r), %d, %d, %d, %d, %r)"
                     % (code, values, x1, y1, x2, y2, skip))
        m.arrayblit(dest, values, x1, y1, x2, y2, skip)
        return lines, dest
    if op == "rotozoom":
        dest = random_bitmap(rng, "d", w, h, bits, lines)
        src = random_bitmap(rng, "s", rng.randint(1, 12), rng.randint(1, 12), rng.choice([b for b in (1, 2, 4, 8, 16)
                                                                                          if b <= bits]), lines)
        angle = rng.randint(-16, 16) / 8
        scale = rng.choice([0.5, 1.0, 1.5, 2.0, 0.75, -1.0])
        ox, oy, px, py = rng.randint(-4, w + 4), rng.randint(-4, h + 4), rng.randint(0, src["w"]), rng.randint(0, src["h"])
        dclip = sorted([rng.randint(0, w) for _ in range(2)]), sorted([rng.randint(0, h) for _ in range(2)])
        sclip = sorted([rng.randint(0, src["w"]) for _ in range(2)]), sorted([rng.randint(0, src["h"]) for _ in range(2)])
        skip = rng.choice([None, 0])
        lines.append("bitmaptools.rotozoom(d, s, ox=%d, oy=%d, px=%d, py=%d, angle=%r, scale=%r, skip_index=%r, "
                     "dest_clip0=(%d, %d), dest_clip1=(%d, %d), source_clip0=(%d, %d), source_clip1=(%d, %d))"
                     % (ox, oy, px, py, angle, scale, skip, dclip[0][0], dclip[1][0], dclip[0][1], dclip[1][1],
                        sclip[0][0], sclip[1][0], sclip[0][1], sclip[1][1]))
        m.rotozoom(dest, src, ox, oy, ((dclip[0][0], dclip[1][0]), (dclip[0][1], dclip[1][1])), px, py,
                   ((sclip[0][0], sclip[1][0]), (sclip[0][1], sclip[1][1])), angle, 1.0 if scale < 0 else scale, skip)
        return lines, dest
    if op == "readinto":
        dest = random_bitmap(rng, "d", w, h, bits, lines)
        bpp = rng.choice([1, 2, 4, 8, 16, 24, 32])
        es = 1 if bpp == 24 else rng.choice([1, 2, 4])
        row = es * -(-(bpp * w) // (8 * es))
        data = bytes(rng.randrange(256) for _ in range(row * h))
        rp, sw, rr = rng.random() < 0.5, rng.random() < 0.5, rng.random() < 0.5
        lines.append("bitmaptools.readinto(d, io.BytesIO(%r), %d, %d, %r, %r, %r)" % (data, bpp, es, rp, sw, rr))
        m.readinto(dest, data, bpp, es, rp, sw, rr)
        return lines, dest
    if op == "dither":
        space = rng.choice(SPACES_565 + ["L8"])
        src = random_bitmap(rng, "s", w, h, 8 if space == "L8" else 16, lines)
        dest = random_bitmap(rng, "d", w, h, rng.choice([1, 16]), lines)
        algorithm = rng.choice(["Atkinson", "FloydStenberg"])
        lines.append("bitmaptools.dither(d, s, displayio.Colorspace.%s, bitmaptools.DitherAlgorithm.%s)"
                     % (space, algorithm))
        m.dither(dest, src, space, algorithm)
        return lines, dest
    space = rng.choice(SPACES_565 + ["L8"])
    depth = 8 if space == "L8" else 16
    s1 = random_bitmap(rng, "s1", w, h, depth, lines)
    s2 = random_bitmap(rng, "s2", w, h, depth, lines)
    dest = random_bitmap(rng, "d", w, h, depth, lines)
    f1 = rng.choice([0.0, 0.25, 0.5, 0.75, 1.0])
    f2 = rng.choice([None, 0.0, 0.25, 0.5, 1.0])
    mode = rng.choice(["Normal", "Screen"])
    k1 = rng.choice([None, s1["px"][0][0]])
    k2 = rng.choice([None, s2["px"][0][0]])
    mask = None
    mask_arg = "None"
    if rng.random() < 0.4:
        mask = random_bitmap(rng, "mk", w, h, 8, lines)
        mask_arg = "mk"
    lines.append("bitmaptools.alphablend(d, s1, s2, displayio.Colorspace.%s, %r, %r, blendmode=bitmaptools.BlendMode.%s, "
                 "skip_source1_index=%r, skip_source2_index=%r, mask=%s)" % (space, f1, f2, mode, k1, k2, mask_arg))
    m.alphablend(dest, s1, s2, space, f1, 1.0 - f1 if f2 is None else f2, mode, k1, k2, mask)
    return lines, dest


PRELUDE = """import array, bitmaptools, displayio, io
def _fill(b, values):
    w = b.width
    for i, v in enumerate(values):
        b[i % w, i // w] = v
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarnwick", required=True)
    ap.add_argument("--cases", type=int, default=CASES)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    cases = [case(rng) for _ in range(args.cases)]
    workdir = tempfile.mkdtemp(prefix="bitmaptools_model_")
    got, errors = {}, []
    # Batches keep each program within the board's heap.
    for start in range(0, len(cases), BATCH):
        path = os.path.join(workdir, "cases%d.py" % start)
        with open(path, "w") as f:
            f.write(PRELUDE)
            for n in range(start, min(start + BATCH, len(cases))):
                f.write("def case%d():\n" % n)
                for line in cases[n][0]:
                    f.write("    %s\n" % line)
                f.write("    print('case %d', bytes(memoryview(d)).hex())\ncase%d()\n" % (n, n))
        out = subprocess.run([args.tarnwick, "run", "--heap", "0x30000", "--pystack", "0x4000", path], capture_output=True, text=True,
                             timeout=120)
        for line in out.stdout.splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] == "case":
                got[int(parts[1])] = parts[2] if len(parts) > 2 else ""
        if out.returncode != 0:
            errors.append("%s: %s" % (path, out.stderr.strip()[-1000:]))
    failures = 0
    for n, (lines, dest) in enumerate(cases):
        want = m.packed(dest).hex()
        if got.get(n) != want:
            failures += 1
            if failures <= 5:
                print("case %d differs:\n  %s\n  board %s\n  model %s" % (n, "\n  ".join(lines[-1:]), got.get(n), want))
    for e in errors:
        print(e)
    print("%d cases, %d failed (programs in %s)" % (len(cases), failures, workdir))
    return 1 if failures or errors else 0


if __name__ == "__main__":
    sys.exit(main())
