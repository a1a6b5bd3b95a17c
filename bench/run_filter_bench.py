#!/usr/bin/env python3
"""Figure of the image filters: a 5x5 morph of a 320x240 16-bit bitmap on
the board (bench/filter_morph.py under `tarnwick run`), in milliseconds,
and the ratio against the same convolution written in Python
(tests/model/bitmapfilter_model.py) under /usr/bin/python3 in the same run.

    python3 bench/run_filter_bench.py [--tarnwick PATH] [--runs N]

CPython has no bitmap filters, so the ratio compares the board's built-in
filter with interpreted Python doing the same arithmetic; the milliseconds
are the figure to watch.
"""
import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EACH = re.compile(r'^(\w+): \d+ runs, ([0-9.]+) ms each$')
WEIGHTS = [1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1]

CPYTHON = """
import sys, time
sys.path.insert(0, %r)
import bitmapfilter_model as m
b = m.new(320, 240, 16)
for y in range(240):
    for x in range(0, 320, 4):
        b["px"][y][x] = (x * 37 + y * 91) & 0xFFFF
t0 = time.perf_counter()
m.morph(b, %r)
print((time.perf_counter() - t0) * 1000)
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', default=os.path.join(ROOT, 'build', 'Release', 'sim', 'host', 'tarnwick'))
    ap.add_argument('--runs', type=int, default=20)
    args = ap.parse_args()
    out = subprocess.run([args.tarnwick, 'run', '--heap', '0x40000', os.path.join(HERE, 'filter_morph.py'),
                          str(args.runs)], capture_output=True, text=True, check=True).stdout
    board = {}
    for line in out.splitlines():
        hit = EACH.match(line.strip())
        if hit:
            board[hit.group(1)] = float(hit.group(2))
    code = CPYTHON % (os.path.join(ROOT, 'tests', 'model'), WEIGHTS)
    cpython = float(subprocess.run(['/usr/bin/python3', '-c', code], capture_output=True, text=True,
                                   check=True).stdout)
    print('morph 5x5 on 320x240: board %.2f ms, with a mask %.2f ms; CPython (Python code) %.0f ms; '
          'ratio %.4f' % (board['morph5x5'], board['morph5x5_mask'], cpython, board['morph5x5'] / cpython))
    return 0


if __name__ == '__main__':
    sys.exit(main())
