#!/usr/bin/env python3
"""Accuracy of time.sleep(0.001) in real time, `tarnwick run` against
CPython in alternation: per round each side runs bench/sleep_accuracy.py
(500 sleeps, measured with the program's own monotonic_ns), and the
medians over the rounds of the mean and the worst sleep are printed in
microseconds with their ratio to CPython's.  A mean near 1000 us is an
accurate sleep; the board sleeps whole sub-ticks (1/32768 s), so its ideal
is 32 sub-ticks = 977 us.  Figures hold for one run on one machine.

    python3 bench/run_sleep_bench.py --tarnwick build/Release/sim/host/tarnwick [--rounds 5]
"""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROG = os.path.join(HERE, 'sleep_accuracy.py')


def measure(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    if p.returncode != 0:
        sys.exit('%s failed (exit %d):\n%s%s' % (' '.join(cmd), p.returncode, p.stdout, p.stderr))
    mean, worst = p.stdout.split()
    return int(mean), int(worst)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--tarnwick', default=os.path.join(HERE, '..', 'build', 'Release', 'sim', 'host', 'tarnwick'))
    ap.add_argument('--python', default='/usr/bin/python3', help='the CPython to compare with')
    ap.add_argument('--rounds', type=int, default=5)
    args = ap.parse_args()
    ours, theirs = [], []
    for _ in range(args.rounds):
        ours.append(measure([args.tarnwick, 'run', PROG]))
        theirs.append(measure([args.python, PROG]))
    print('%-10s %10s %10s' % ('', 'mean us', 'worst us'))
    om, ow = statistics.median(m for m, _ in ours), statistics.median(w for _, w in ours)
    tm, tw = statistics.median(m for m, _ in theirs), statistics.median(w for _, w in theirs)
    print('%-10s %10d %10d' % ('tarnwick', om, ow))
    print('%-10s %10d %10d' % ('cpython', tm, tw))
    print('%-10s %10.3f %10.3f' % ('ratio', om / tm, ow / tw))


if __name__ == '__main__':
    main()
