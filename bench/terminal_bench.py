#!/usr/bin/env python3
"""Terminal and font figures of the simulated board, as raw numbers (the
reference interpreter has no terminal to compare with), best of --rounds
under `tarnwick run`:

- characters per second written to terminalio.Terminal (80 x 24 cells)
  with the built-in font and with a font file of the 6x12 font;
- time to open font files of 95 and of 5000 glyphs (tools/fonts/make_font_file.py
  from the 6x12 font and from unifont);
- interpreter-heap bytes an OnDiskFont's glyph cache takes, for 100 and
  for 1000 slots.

    python3 bench/terminal_bench.py --tarnwick build/Release/sim/host/tarnwick [--rounds 3]
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FONT = os.path.join(HERE, '..', 'tools', 'fonts', 'make_font_file.py')

PROGRAM = r'''
import displayio, gc, lvfontio, terminalio, time
def terminal(font):
    w, h = font.get_bounding_box()
    g = displayio.TileGrid(font.bitmap, pixel_shader=displayio.Palette(2), width=80, height=24, tile_width=w, tile_height=h)
    return terminalio.Terminal(g, font)
line = b"The quick brown fox jumps over the lazy dog 0123456789 !?\r\n"
for name, font in (("builtin", terminalio.FONT), ("file", lvfontio.OnDiskFont("/f95.bin", max_glyphs=200))):
    t = terminal(font)
    n = 0
    start = time.monotonic_ns()
    while n < 200000:
        t.write(line)
        n += len(line)
    print("chars", name, n * 1e9 / (time.monotonic_ns() - start))
for name in ("f95", "f5000"):
    start = time.monotonic_ns()
    f = lvfontio.OnDiskFont("/" + name + ".bin", max_glyphs=100)
    print("open", name, (time.monotonic_ns() - start) / 1e6)
    f = None
for slots in (100, 1000):
    gc.collect()
    free = gc.mem_free()
    f = lvfontio.OnDiskFont("/f5000.bin", max_glyphs=slots)
    gc.collect()
    print("cache", slots, free - gc.mem_free())
    f = None
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', required=True)
    ap.add_argument('--rounds', type=int, default=3)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        bdf = os.path.join(d, '6x12.bdf')
        subprocess.run(['pcf2bdf', '-o', bdf, '/usr/share/fonts/X11/misc/6x12.pcf.gz'], check=True)
        subprocess.run([sys.executable, MAKE_FONT, bdf, os.path.join(d, 'f95.bin'), '--monospace'], check=True)
        subprocess.run([sys.executable, MAKE_FONT, '/usr/share/unifont/unifont.hex', os.path.join(d, 'f5000.bin'),
                        '--chars', '32-126,0x4E00-0x5166'], check=True)
        with open(os.path.join(d, 'bench.py'), 'w') as f:
            f.write(PROGRAM)
        best = {}
        for _ in range(args.rounds):
            out = subprocess.run([args.tarnwick, 'run', '--heap', '300000', '--ram', '0x100000', 'bench.py'], cwd=d,
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                kind, name, value = line.split()
                key, v = (kind, name), float(value)
                better = max if kind == 'chars' else min
                best[key] = better(best.get(key, v), v)
    for (kind, name), v in best.items():
        unit = {'chars': 'characters/s', 'open': 'ms', 'cache': 'heap bytes'}[kind]
        print(f'{kind:6} {name:8} {v:12.1f} {unit}')


if __name__ == '__main__':
    main()
