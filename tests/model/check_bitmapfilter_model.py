"""Random cases of every image filter, run on the board (tarnwick run) and
in bitmapfilter_model.py, compared byte for byte through the bitmap's
buffer view.

Pixels are raw 16-bit words or colours packed as RGB565 and as byte-swapped
RGB565; masks are of any depth and size.  Weights and curve values are
multiples of 1/64 or 1/8, exact in any float width, so both sides see the
same inputs; the 64-bit sums are reached with kernel weights near 2**30.
A failing case prints its board code.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bitmapfilter_model as m  # noqa: E402

CASES = 600
BATCH = 10
WEIGHT_TYPES = {"ChannelScale": 3, "ChannelScaleOffset": 6, "ChannelMixer": 9, "ChannelMixerOffset": 12}


def colour_word(rng, form):
    if form == "raw":
        return rng.randrange(1 << 16)
    c = rng.randrange(1 << 24)
    p = (c >> 8) & 0xF800 | (c >> 5) & 0x07E0 | (c >> 3) & 0x001F
    return m.swap(p) if form == "swapped" else p


def bitmap(rng, name, w, h, lines, bits=16, density=1.0):
    b = m.new(w, h, bits)
    form = rng.choice(["raw", "rgb565", "swapped"])
    values = []
    for y in range(h):
        for x in range(w):
            if bits == 16:
                v = colour_word(rng, form)
            else:
                v = rng.randrange(1, 1 << bits) if rng.random() < density else 0
            b["px"][y][x] = v
            values.append(v)
    lines.append("%s = displayio.Bitmap(%d, %d, %d)" % (name, w, h, 1 << bits))
    lines.append("_fill(%s, %r)" % (name, values))
    return b


def sixty_fourths(rng, lo, hi):
    return rng.randint(lo * 64, hi * 64) / 64


def case(rng):
    lines = []
    op = rng.choice(["morph", "morph", "mix", "solarize", "lookup", "lookup1", "false_color", "blend", "blend_fun"])
    w, h = rng.randint(1, 14), rng.randint(1, 10)
    d = bitmap(rng, "d", w, h, lines)
    mask, mask_arg = None, "None"
    if rng.random() < 0.4:
        mw, mh = (w, h) if rng.random() < 0.7 else (rng.randint(1, 16), rng.randint(1, 12))
        mask = bitmap(rng, "mk", mw, mh, lines, bits=rng.choice([1, 2, 8, 16]), density=0.4)
        mask_arg = "mk"
    if op == "morph":
        s = rng.choice([1, 3, 3, 5, 7])
        big = rng.random() < 0.15
        weights = [rng.randint(-(1 << 30), 1 << 30) if big else rng.randint(-3, 6) for _ in range(s * s)]
        mul = rng.choice([None, None, sixty_fourths(rng, -1, 2), 1 / 1024])
        add = rng.choice([0, 0, sixty_fourths(rng, -1, 1)])
        threshold = rng.random() < 0.3
        offset = rng.randint(-40, 40) if threshold else 0
        invert = threshold and rng.random() < 0.5
        lines.append("bitmapfilter.morph(d, %r, mul=%r, add=%r, threshold=%r, offset=%d, invert=%r, mask=%s)"
                     % (weights, mul, add, threshold, offset, invert, mask_arg))
        m.morph(d, weights, mul, add, threshold, offset, invert, mask)
    elif op == "mix":
        kind = rng.choice(list(WEIGHT_TYPES))
        fields = [sixty_fourths(rng, -2, 2) for _ in range(WEIGHT_TYPES[kind])]
        lines.append("bitmapfilter.mix(d, bitmapfilter.%s(*%r), mask=%s)" % (kind, fields, mask_arg))
        m.mix(d, m.mix_matrix(kind, fields), mask)
    elif op == "solarize":
        t = sixty_fourths(rng, 0, 1) if rng.random() < 0.8 else sixty_fourths(rng, -1, 2)
        lines.append("bitmapfilter.solarize(d, %r, mask=%s)" % (t, mask_arg))
        m.solarize(d, t, mask)
    elif op == "lookup":
        # Each curve returns a table value picked by its argument; values
        # beyond 0..1 exercise the hold to the channel's range.
        tabs = [[rng.randint(-4, 12) / 8 for _ in range(n)] for n in (32, 64, 32)]
        lines.append("T = %r" % (tabs,))
        lines.append("bitmapfilter.lookup(d, (lambda x: T[0][round(x * 31)], lambda x: T[1][round(x * 63)], "
                     "lambda x: T[2][round(x * 31)]), mask=%s)" % mask_arg)
        m.lookup(d, m.curve(tabs[0], 31), m.curve(tabs[1], 63), m.curve(tabs[2], 31), mask)
    elif op == "lookup1":
        lines.append("bitmapfilter.lookup(d, lambda x: 1 - x, mask=%s)" % mask_arg)
        m.lookup(d, list(range(31, -1, -1)), list(range(63, -1, -1)), list(range(31, -1, -1)), mask)
    elif op == "false_color":
        colours = [rng.randrange(1 << 24) for _ in range(256)]
        lines.append("p = displayio.Palette(256)")
        lines.append("for i, c in enumerate(%r): p[i] = c" % colours)
        lines.append("bitmapfilter.false_color(d, p, mask=%s)" % mask_arg)
        m.false_color(d, colours, mask)
    else:
        s1 = bitmap(rng, "s1", w, h, lines)
        s2 = bitmap(rng, "s2", w, h, lines)
        names = {"s1": s1, "s2": s2, "d": d}
        n1, n2 = rng.choice([("s1", "s2"), ("s1", "s2"), ("d", "s2"), ("s1", "d"), ("d", "d")])
        if op == "blend":
            table = bytes(rng.randrange(256) if rng.random() < 0.1 else rng.randrange(64) for _ in range(4096))
            lines.append("t = %r" % table)
        else:
            funs = {"a * b": lambda a, b: a * b, "1 - a": lambda a, b: 1 - a, "max(a, b)": max,
                    "1.5": lambda a, b: 1.5, "-0.5": lambda a, b: -0.5, "b - a * b": lambda a, b: b - a * b}
            text = rng.choice(list(funs))
            table = m.blend_table(funs[text])
            lines.append("t = bitmapfilter.blend_precompute(lambda a, b: %s)" % text)
            if rng.random() < 0.5:
                lines.append("t = lambda a, b: %s" % text)
        lines.append("bitmapfilter.blend(d, %s, %s, t, mask=%s)" % (n1, n2, mask_arg))
        m.blend(d, names[n1], names[n2], table, mask)
    return lines, d


PRELUDE = """import bitmapfilter, displayio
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
    workdir = tempfile.mkdtemp(prefix="bitmapfilter_model_")
    got, errors = {}, []
    for start in range(0, len(cases), BATCH):
        path = os.path.join(workdir, "cases%d.py" % start)
        with open(path, "w") as f:
            f.write(PRELUDE)
            for n in range(start, min(start + BATCH, len(cases))):
                f.write("def case%d():\n" % n)
                for line in cases[n][0]:
                    f.write("    %s\n" % line)
                f.write("    print('case %d', bytes(memoryview(d)).hex())\ncase%d()\n" % (n, n))
        out = subprocess.run([args.tarnwick, "run", "--heap", "0x30000", "--pystack", "0x4000", path],
                             capture_output=True, text=True, timeout=120)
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
