#!/usr/bin/env python3
"""Time from starting the board to the first line its program prints, with
the default safe-mode window and with the window set to 0 in settings.toml,
each against CPython's time from start to the first line of the same
program.  The board boots a prepared drive (made by one boot beforehand,
so no first-boot formatting and no boot_out.txt rewrite is timed).

Ratios are "how many times CPython's time"; they hold only for one run on
one machine.

    python3 bench/boot_to_output.py --tarnwick build/Release/sim/host/tarnwick [--rounds 5]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'system'))
from board import drive_image, put_on_drive  # noqa: E402

PROGRAM = 'print("first line")\n'
MARK = b'first line'


def first_line_time(cmd, cwd=None):
    """Seconds from spawning cmd to MARK on its standard output."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    seen = b''
    while MARK not in seen:
        chunk = p.stdout.read1(4096)
        if not chunk:
            p.wait()
            sys.exit('%s ended without printing %r' % (' '.join(cmd), MARK))
        seen += chunk
    elapsed = time.perf_counter() - start
    p.stdout.close()
    p.wait()
    return elapsed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--tarnwick', default=os.path.join(HERE, '..', 'build', 'Release', 'sim', 'host', 'tarnwick'))
    ap.add_argument('--python', default='/usr/bin/python3', help='the CPython to compare with')
    ap.add_argument('--rounds', type=int, default=5)
    args = ap.parse_args()
    if shutil.which('mcopy') is None:
        sys.exit('mtools is needed to prepare the drive')

    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, 'board')
        subprocess.run([args.tarnwick, '--dir', state, '--once'], capture_output=True, stdin=subprocess.DEVNULL,
                       timeout=120)
        if drive_image(state) is None:
            sys.exit('the first boot made no drive')
        put_on_drive(state, 'code.py', PROGRAM)
        prog = os.path.join(tmp, 'code.py')
        with open(prog, 'w') as f:
            f.write(PROGRAM)
        board = [args.tarnwick, '--dir', state, '--once']

        results = {}
        for label, settings in (('default window', None), ('window 0', 'TARNDISK_SAFE_MODE_DELAY = 0\n')):
            if settings is None:
                subprocess.run(['mdel', '-i', drive_image(state), '::settings.toml'], capture_output=True)
            else:
                put_on_drive(state, 'settings.toml', settings)
            first_line_time(board)  # one boot to settle boot_out.txt for these settings
            ours, theirs = [], []
            for _ in range(args.rounds):
                ours.append(first_line_time(board))
                theirs.append(first_line_time([args.python, prog]))
            results[label] = (min(ours), min(theirs))

    print('%-16s %10s %10s %8s' % ('start to output', 'tarnwick', 'cpython', 'ratio'))
    for label, (o, t) in results.items():
        print('%-16s %9.1fms %9.1fms %8.2f' % (label, o * 1000, t * 1000, o / t))


if __name__ == '__main__':
    main()
