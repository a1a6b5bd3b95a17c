#!/usr/bin/env python3
"""Time `tarnwick run` against CPython on the interpreter benchmarks in
alternation, and print per program the best wall time of each side, their
ratio, the heap's peak and the geometric mean of the ratios.

Each program's output must be the same under both, or the run stops: a fast
wrong answer is no figure.  Numbers with a point or an exponent are compared
as numbers at single precision (the board's floats); everything else byte
for byte.  Every timed run has the board's RAM, so a program that does not
fit stops the run with its MemoryError.

Ratios are "how many times CPython's time": above 1 means slower than
CPython.  They hold only for one run on one machine.  With --callgrind each
program also runs once under callgrind, and its instruction count (stable
from run to run, unlike times) is printed beside the ratio.

    python3 bench/run_bench.py                 # builds build/Release, then runs all
    python3 bench/run_bench.py --rounds 3 calls.py loops.py
    python3 bench/run_bench.py --no-build --tarnwick build-x/sim/host/tarnwick --callgrind
"""

import argparse
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, 'build', 'Release')

# Each runs 0.2 to 1 s under CPython and fits the board's RAM.
PROGRAMS = [
    'calls.py', 'recursion.py', 'kwcalls.py', 'method_calls.py', 'inherit_calls.py', 'attributes.py',
    'loops.py', 'intarith.py', 'bigints.py', 'floats.py', 'dicts.py', 'sets.py', 'strings.py', 'lists.py',
    'exceptions.py', 'with_finally.py', 'generators.py', 'json_codec.py', 'dir_bench.py',
    'bytearray_appends.py', 'print_bench.py',
]

# A number printed with a point, an exponent, or as inf/nan: a float.
FLOAT = re.compile(rb'([-+]?(?:\d+\.\d*(?:[eE][-+]?\d+)?|\d+[eE][-+]?\d+|inf|nan))')
HEAP_PEAK = re.compile(rb'tarnwick: heap peak (\d+) bytes\n')


def single(x):
    """x rounded to single precision (inf past its range)."""
    try:
        return struct.unpack('f', struct.pack('f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def same_float(a, b):
    x, y = single(float(a)), single(float(b))
    if math.isnan(x) or math.isnan(y) or math.isinf(x) or math.isinf(y):
        return a == b
    # The board prints 7 significant digits of a single-precision value.
    return abs(x - y) <= 2e-6 * max(abs(x), abs(y))


def same_output(ours, theirs):
    """Whether two outputs agree: text exactly, floats at single precision."""
    a, b = FLOAT.split(ours), FLOAT.split(theirs)
    if len(a) != len(b):
        return False
    for i, (x, y) in enumerate(zip(a, b)):
        if i % 2 == 0:
            if x != y:
                return False
        elif not same_float(x, y):
            return False
    return True


def run(cmd):
    start = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit('%s failed (exit %d):\n%s%s' % (' '.join(cmd), p.returncode, p.stdout.decode(errors='replace'),
                                                 p.stderr.decode(errors='replace')))
    return elapsed, p.stdout.replace(b'\r\n', b'\n'), p.stderr


def instructions(cmd):
    """Instructions executed by cmd, counted by callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'callgrind.out')
        p = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out] + cmd,
                           capture_output=True, stdin=subprocess.DEVNULL)
        if p.returncode != 0:
            sys.exit('callgrind of %s failed:\n%s' % (' '.join(cmd), p.stderr.decode(errors='replace')))
        with open(out, 'rb') as f:
            for line in f:
                if line.startswith(b'summary:') or line.startswith(b'totals:'):
                    return int(line.split()[1])
    sys.exit('callgrind wrote no instruction count for %s' % ' '.join(cmd))


def build():
    subprocess.run(['cmake', '-S', ROOT, '-B', BUILD, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release'], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(['ninja', '-C', BUILD, '-j8', 'tarnwick'], check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--tarnwick', default=os.path.join(BUILD, 'sim', 'host', 'tarnwick'))
    ap.add_argument('--no-build', action='store_true', help='do not build build/Release first')
    ap.add_argument('--python', default='/usr/bin/python3', help='the CPython to compare with')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--heap', help='first heap area in bytes for tarnwick run (its default otherwise)')
    ap.add_argument('--ram', help='outer-heap RAM bytes for tarnwick run (the board\'s otherwise)')
    ap.add_argument('--callgrind', action='store_true', help='also count instructions under callgrind')
    ap.add_argument('programs', nargs='*', default=PROGRAMS)
    args = ap.parse_args()

    if not args.no_build:
        build()
    extra = (['--heap', args.heap] if args.heap else []) + (['--ram', args.ram] if args.ram else [])
    ours, theirs, peak = {}, {}, {}
    # A bare name is one of bench/'s programs; a path is taken as given.
    paths = {prog: prog if os.sep in prog else os.path.join(HERE, prog) for prog in args.programs}
    for r in range(args.rounds):
        for prog in args.programs:
            path = paths[prog]
            t_ours, out_ours, err_ours = run([args.tarnwick, 'run', '--heap-report'] + extra + [path])
            t_cpy, out_cpy, _ = run([args.python, path])
            if not same_output(out_ours, out_cpy):
                sys.exit('%s: output differs\n tarnwick: %r\n cpython:  %r' % (prog, out_ours[:300], out_cpy[:300]))
            ours[prog] = min(ours.get(prog, t_ours), t_ours)
            theirs[prog] = min(theirs.get(prog, t_cpy), t_cpy)
            m = HEAP_PEAK.search(err_ours)
            peak[prog] = max(peak.get(prog, 0), int(m.group(1)) if m else 0)
        print('round %d of %d done' % (r + 1, args.rounds), file=sys.stderr, flush=True)

    counts = {}
    if args.callgrind:
        for prog in args.programs:
            counts[prog] = instructions([args.tarnwick, 'run'] + extra + [paths[prog]])

    head = '%-22s %10s %10s %7s %10s' % ('program', 'tarnwick s', 'cpython s', 'ratio', 'heap peak')
    print(head + ('  %14s' % 'instructions' if counts else ''))
    logs = []
    for prog in args.programs:
        ratio = ours[prog] / theirs[prog]
        logs.append(math.log(ratio))
        line = '%-22s %10.3f %10.3f %7.2f %10d' % (os.path.basename(prog), ours[prog], theirs[prog], ratio, peak[prog])
        print(line + ('  %14d' % counts[prog] if counts else ''))
    print('%-22s %10s %10s %7.2f' % ('geometric mean', '', '', math.exp(sum(logs) / len(logs))))
    print()
    print('best of %d rounds, alternating; ratio > 1: slower than CPython; heap peak: bytes of heap areas held '
          'at most' % args.rounds)


if __name__ == '__main__':
    main()
