#!/usr/bin/env python3
"""Run heap_bench (the firmware's heap and dict code) and heap_bench.py
(the same work under CPython) in alternation and print each figure, the
CPython figure and their ratio.  The best of the rounds counts for each side
(least time, highest rate), so that noise from the machine only hurts.

Ratios are "how many times CPython's cost": above 1 means slower than
CPython for times, and for rates it is CPython's rate over ours, so above 1
is slower there too.  Ratios, never absolute times, are the goal figures;
they hold only for one run on one machine.

    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
    ninja -C build-bench heap_bench
    python3 bench/run_heap_bench.py --bench build-bench/bench/heap_bench [--rounds 3]
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Figure, kind: 'time' (less is better) or 'rate' (more is better) or 'info'.
FIGURES = [
    ('collect_64k_objects', 'info'),
    ('collect_64k_us', 'time'),
    ('collect_256k_objects', 'info'),
    ('collect_256k_us', 'time'),
    ('collect_list_32k_objects', 'info'),
    ('collect_list_32k_us', 'time'),
    ('alloc_per_s', 'rate'),
    ('dict_lookup_ns', 'time'),
    ('dict_capacity', 'info'),
    ('dict_probes_per_lookup', 'info'),
    ('dict_qstr_lookup_ns', 'time'),
    ('dict_qstr_probes_per_lookup', 'info'),
]


def parse(text):
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            out[parts[0]] = (float(parts[1]), parts[2])
    return out


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit('%s failed (exit %d):\n%s' % (' '.join(cmd), p.returncode, p.stderr))
    return parse(p.stdout)


def number(x):
    return '%.0f' % x if x >= 1000 or x == int(x) else '%.1f' % x


def better(kind, a, b):
    if a is None:
        return b
    if kind == 'rate':
        return max(a, b)
    return min(a, b)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--bench', default=os.path.join(HERE, '..', 'build-bench', 'bench', 'heap_bench'))
    ap.add_argument('--python', default='/usr/bin/python3', help='the CPython to compare with')
    ap.add_argument('--rounds', type=int, default=3)
    args = ap.parse_args()

    ours, theirs, units = {}, {}, {}
    for r in range(args.rounds):
        mine = run([args.bench])
        n64 = int(mine['collect_64k_objects'][0])
        n256 = int(mine['collect_256k_objects'][0])
        cpy = run([args.python, os.path.join(HERE, 'heap_bench.py'), str(n64), str(n256)])
        for name, kind in FIGURES:
            if name in mine:
                units[name] = mine[name][1]
                ours[name] = better(kind, ours.get(name), mine[name][0])
            if name in cpy:
                theirs[name] = better(kind, theirs.get(name), cpy[name][0])
        print('round %d of %d done' % (r + 1, args.rounds), file=sys.stderr, flush=True)

    print('%-28s %14s %14s %8s' % ('figure', 'tarnwick', 'cpython', 'ratio'))
    for name, kind in FIGURES:
        if name not in ours:
            continue
        mine = ours[name]
        cpy = theirs.get(name)
        ratio = ''
        if kind != 'info' and cpy:
            ratio = '%.2f' % ((mine / cpy) if kind == 'time' else (cpy / mine))
        print('%-28s %14s %14s %8s  %s' % (name, number(mine), '' if cpy is None else number(cpy), ratio,
                                            units[name]))
    print()
    print('best of %d rounds, alternating; ratio > 1: slower than CPython' % args.rounds)
    print('rerun: python3 bench/run_heap_bench.py --bench %s --rounds %d' % (os.path.relpath(args.bench),
                                                                           args.rounds))


if __name__ == '__main__':
    main()
