#!/usr/bin/env python3
"""Terminal and font figures of the simulated board, as raw numbers (the
reference interpreter has no terminal to compare with), best of --rounds
under `tarnwick run`:

- characters per second written to terminalio.Terminal (80 x 24 cells)
  with the built-in font and with a font file of the 6x12 font;
- time to open font files of 95 and of 5000 glyphs, with a cache of 100
  slots and (5000 glyphs) of 5000, which reads every glyph's width
  (tools/fonts/make_font_file.py,
  from the 6x12 font and from unifont);
- interpreter-heap bytes an OnDiskFont's glyph cache takes, for 100 and
  for 1000 slots;
- characters per second written to a terminal on a 320x240 TFT (a board
  with the panel attached, BusDisplay over FourWire), refreshed after every
  line of 50 characters.

    python3 bench/terminal_bench.py --tarnwick build/Release/sim/host/tarnwick [--rounds 3]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(HERE_DIR := os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'system'))
from board import put_on_drive  # noqa: E402

HERE = HERE_DIR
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
    while n < 4000000:
        t.write(line)
        n += len(line)
    print("chars", name, n * 1e9 / (time.monotonic_ns() - start))
for name, slots in (("f95", 100), ("f5000", 100), ("f5000", 5000)):
    start = time.monotonic_ns()
    for i in range(20):
        f = lvfontio.OnDiskFont("/" + name + ".bin", max_glyphs=slots)
        f = None
        gc.collect()
    print("open", name + "/" + str(slots), (time.monotonic_ns() - start) / 20e6)
for slots in (100, 1000):
    gc.collect()
    free = gc.mem_free()
    f = lvfontio.OnDiskFont("/f5000.bin", max_glyphs=slots)
    gc.collect()
    print("cache", slots, free - gc.mem_free())
    f = None
'''

PANEL = r'''
import board, busdisplay, digitalio, displayio, fourwire, terminalio, time
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=digitalio.DigitalInOut(board.D9), chip_select=board.D10, reset=board.D8)
d = busdisplay.BusDisplay(bus, b"\x11\x80\x05\x3a\x01\x55\x36\x01\x20\x29\x00", width=320, height=240,
                          auto_refresh=False)
font = terminalio.FONT
grid = displayio.TileGrid(font.bitmap, pixel_shader=displayio.Palette(2), width=53, height=20, tile_width=6, tile_height=12)
grid.pixel_shader[1] = 0xffffff
group = displayio.Group()
group.append(grid)
term = terminalio.Terminal(grid, font)
d.root_group = group
line = b"The quick brown fox jumps over the lazy dog 012345\r\n"
n = 0
start = time.monotonic_ns()
while n < 20000:
    term.write(line)
    d.refresh()
    n += len(line)
print("PANEL", n * 1e9 / (time.monotonic_ns() - start))
'''


def panel_rate(tarnwick):
    with tempfile.TemporaryDirectory() as d:
        state = os.path.join(d, 'board')
        subprocess.run([tarnwick, '--dir', state, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        put_on_drive(state, 'code.py', PANEL)
        out = subprocess.run([tarnwick, '--dir', state, '--once', '--attach', 'tft:320x240@spi:cs=D10,dc=D9,rst=D8'],
                             capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL).stdout
        found = re.search(r'PANEL ([0-9.]+)', out)
        if found:
            return float(found.group(1))
    raise SystemExit('the panel run printed no figure: ' + out)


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
    best[('chars', 'panel')] = max(panel_rate(args.tarnwick) for _ in range(args.rounds))
    for (kind, name), v in best.items():
        unit = {'chars': 'characters/s', 'open': 'ms', 'cache': 'heap bytes'}[kind]
        print(f'{kind:6} {name:10} {v:14.3f} {unit}')


if __name__ == '__main__':
    main()
