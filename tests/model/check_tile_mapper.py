"""A TileGrid shaded through a TilePaletteMapper, rendered by the refresh
(scene_render) and compared with the mapping rules computed here: each
tile's value goes through its own mapping to the palette, a value with no
mapping entry draws nothing (the background shows), and changing one
tile's mapping or a palette colour repaints what it should."""
import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scene_model import rgb565  # noqa: E402

PROGRAM = """
import displayio, tilepalettemapper
W, H = 8, 8
bg = displayio.Palette(1)
bg[0] = 0x0000FF
root = displayio.Group()
root.append(displayio.TileGrid(displayio.Bitmap(1, 1, 1), pixel_shader=bg, width=8, height=8))
palette = displayio.Palette(4)
for i, c in enumerate(COLORS):
    palette[i] = c
bitmap = displayio.Bitmap(4, 4, 8)
for i, v in enumerate(VALUES):
    bitmap[i] = v
mapper = tilepalettemapper.TilePaletteMapper(palette, 4)
grid = displayio.TileGrid(bitmap, pixel_shader=mapper, width=2, height=2, tile_width=4, tile_height=4)
root.append(grid)
def first():
    mapper[1] = [3, 2]
def second():
    mapper[1, 1] = [1, 1, 1, 1]
def third():
    palette[1] = 0x00FF00
steps = [first, second, third]
"""


def expected_frames(colors, values):
    mappings = [[0, 1, 2, 3] for _ in range(4)]
    frames = []
    for step in range(4):
        if step == 1:
            mappings[1][:2] = [3, 2]
        if step == 2:
            mappings[3] = [1, 1, 1, 1]
        if step == 3:
            colors = colors[:1] + [0x00FF00] + colors[2:]
        rows = []
        for y in range(8):
            row = []
            for x in range(8):
                v = values[(y % 4) * 4 + x % 4]
                tile = (y // 4) * 2 + x // 4
                row.append(rgb565(colors[mappings[tile][v]]) if v < 4 else rgb565(0x0000FF))
            rows.append(row)
        frames.append(rows)
    return frames


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--render", required=True)
    args = ap.parse_args()
    rng = random.Random(4)
    colors = [rng.randrange(0x1000000) for _ in range(4)]
    values = [rng.randrange(6) for _ in range(16)]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "mapper.py")
        with open(path, "w") as f:
            f.write(PROGRAM.replace("COLORS", repr(colors)).replace("VALUES", repr(values)))
        out = subprocess.run([args.render, path], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    frames, current = [], None
    for line in out.stdout.splitlines():
        if line.startswith("frame"):
            current = []
            frames.append(current)
        else:
            current.append([int(line[i:i + 4], 16) for i in range(0, len(line), 4)])
    want = expected_frames(colors, values)
    for n, (got, exp) in enumerate(zip(frames, want)):
        if got != exp:
            print("frame %d differs:\n  got  %s\n  want %s" % (n, got, exp))
            return 1
    if len(frames) != len(want):
        print("%d frames, expected %d" % (len(frames), len(want)))
        return 1
    print("%d frames match" % len(frames))
    return 0


if __name__ == "__main__":
    sys.exit(main())
