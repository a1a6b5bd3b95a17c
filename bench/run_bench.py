#!/usr/bin/env python3
"""Time `tarnwick run` against CPython on the interpreter benchmarks
(calls.py, loops.py, intarith.py, or the programs named) in alternation,
and print per program the best wall time of each side, their ratio and
the geometric mean of the ratios.  Each program's output must be the same
under both, or the run stops: a fast wrong answer is no figure.

Ratios are "how many times CPython's time": above 1 means slower than
CPython.  They hold only for one run on one machine.

    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
    ninja -C build-bench tarnwick
    python3 bench/run_bench.py --tarnwick build-bench/sim/host/tarnwick [--rounds 5] [prog.py ...]
"""

import argparse
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ['calls.py', 'loops.py', 'intarith.py']


def timed(cmd):
    start = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit('%s failed (exit %d):\n%s%s' % (' '.join(cmd), p.returncode, p.stdout.decode(errors='replace'),
                                                 p.stderr.decode(errors='replace')))
    return elapsed, p.stdout.replace(b'\r\n', b'\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--tarnwick', default=os.path.join(HERE, '..', 'build-bench', 'sim', 'host', 'tarnwick'))
    ap.add_argument('--python', default='/usr/bin/python3', help='the CPython to compare with')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--heap', help='heap bytes for tarnwick run (its default otherwise)')
    ap.add_argument('--ram', help='outer-heap RAM bytes for tarnwick run (the board\'s otherwise)')
    ap.add_argument('programs', nargs='*', default=PROGRAMS)
    args = ap.parse_args()

    extra = (['--heap', args.heap] if args.heap else []) + (['--ram', args.ram] if args.ram else [])
    ours, theirs = {}, {}
    for r in range(args.rounds):
        for prog in args.programs:
            path = prog if os.path.isabs(prog) else os.path.join(HERE, prog)
            t_ours, out_ours = timed([args.tarnwick, 'run'] + extra + [path])
            t_cpy, out_cpy = timed([args.python, path])
            if out_ours != out_cpy:
                sys.exit('%s: output differs\n tarnwick: %r\n cpython:  %r' % (prog, out_ours[:200], out_cpy[:200]))
            ours[prog] = min(ours.get(prog, t_ours), t_ours)
            theirs[prog] = min(theirs.get(prog, t_cpy), t_cpy)
        print('round %d of %d done' % (r + 1, args.rounds), file=sys.stderr, flush=True)

    print('%-16s %12s %12s %8s' % ('program', 'tarnwick s', 'cpython s', 'ratio'))
    logs = []
    for prog in args.programs:
        ratio = ours[prog] / theirs[prog]
        logs.append(math.log(ratio))
        print('%-16s %12.3f %12.3f %8.2f' % (prog, ours[prog], theirs[prog], ratio))
    print('%-16s %12s %12s %8.2f' % ('geometric mean', '', '', math.exp(sum(logs) / len(logs))))
    print()
    print('best of %d rounds, alternating; ratio > 1: slower than CPython' % args.rounds)


if __name__ == '__main__':
    main()
