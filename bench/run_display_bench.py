#!/usr/bin/env python3
"""Figures of bus display refreshes on a 320x240 16-bit panel over
FourWire at 24 MHz (bench/display_refresh.py under `tarnwick run` with a
TFT attached): per full refresh and per one-pixel move of a 16x16 sprite,
the time from Python, the bytes on the SPI bus and their bus time (from
the run's bus report, less the set-up's), the heap's peak for the scene,
and with --callgrind the instructions per pixel of a full refresh (the
instruction counts of N and of 0 refreshes apart, over N x 320 x 240),
in all and inside the band renderer alone.

    python3 bench/run_display_bench.py [--tarnwick PATH] [--callgrind]

CPython has no displays: these are the board's figures alone, for one run
on one machine.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROGRAM = os.path.join(HERE, 'display_refresh.py')
ATTACH = 'tft:320x240@spi:cs=D10,dc=D9,rst=D8'
SPI = re.compile(r'tarnwick: spi \d+ transfers, (\d+) bytes, bus time ([0-9.]+) s')
PEAK = re.compile(r'tarnwick: heap peak (\d+) bytes')
EACH = re.compile(r': \d+ refreshes, ([0-9.]+) ms each')

sys.path.insert(0, HERE)
from run_bench import instructions  # noqa: E402


def render_instructions(cmd):
    """Instructions executed inside the band renderer only, counted by callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'callgrind.out')
        subprocess.run(['valgrind', '--tool=callgrind', '--toggle-collect=*displayio_display_core_fill_area*',
                        '--callgrind-out-file=' + out] + cmd, capture_output=True, stdin=subprocess.DEVNULL,
                       check=True)
        with open(out) as f:
            for line in f:
                if line.startswith('summary:') or line.startswith('totals:'):
                    return int(line.split()[1])
    sys.exit('callgrind wrote no instruction count')


def board(tarnwick, mode, n):
    cmd = [tarnwick, 'run', '--attach', ATTACH, '--bus-report', '--heap-report', PROGRAM, mode, str(n)]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    if p.returncode != 0:
        sys.exit('%s failed:\n%s%s' % (' '.join(cmd), p.stdout, p.stderr))
    spi = SPI.search(p.stderr)
    each = EACH.search(p.stdout)
    return (int(spi.group(1)), float(spi.group(2)), int(PEAK.search(p.stderr).group(1)),
            float(each.group(1)) if each else None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', default=os.path.join(ROOT, 'build', 'Release', 'sim', 'host', 'tarnwick'))
    ap.add_argument('--callgrind', action='store_true', help='also count instructions per pixel under callgrind')
    args = ap.parse_args()
    base_bytes, base_time, peak, _ = board(args.tarnwick, 'scene', 0)
    print('scene: heap peak %d bytes' % peak)
    for mode, n in (('full', 20), ('sprite', 200)):
        total, bus_time, _, ms = board(args.tarnwick, mode, n)
        print('%s: %.3f ms per refresh from Python, %d bus bytes, %.3f ms bus time at 24 MHz' %
              (mode, ms, (total - base_bytes) // n, (bus_time - base_time) / n * 1e3))
    if args.callgrind:
        n = 10
        cmd = [args.tarnwick, 'run', '--attach', ATTACH, PROGRAM, 'full']
        pixels = n * 320 * 240
        total = (instructions(cmd + [str(n)]) - instructions(cmd + ['0'])) / pixels
        render = (render_instructions(cmd + [str(n)]) - render_instructions(cmd + ['0'])) / pixels
        print('full: %.1f instructions per pixel in all (the simulated bus and panel included), '
              '%.1f in rendering' % (total, render))


if __name__ == '__main__':
    main()
