#!/usr/bin/env python3
"""Import a 500-line module as source (.py) and as a compiled file (.ovy)
under `tarnwick run`, and the same source under CPython with and without
its bytecode cache; print the time per import of each, the ratios against
CPython, the peak heap and the RAM an import needs under tarnwick, and the
.ovy file's size against the source's.

Times are taken inside the programs (the whole loop of imports over the
count), so process start-up is no part of them; each side's best round
counts.  The peak heap is what `tarnwick run --heap-report` reports for
one import less what it reports for the driver importing nothing; the RAM
is the least --ram with which one import still succeeds, less the same
for the driver alone (bisected to 64 bytes).  Ratios hold only for one run on
one machine.

    cmake -S . -B build/Release -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build/Release
    python3 bench/import_bench.py --tarnwick build/Release/sim/host/tarnwick \\
        --ovy-cross build/Release/tools/ovy-cross [--rounds 5] [--count 20]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LINES = 500

# Imports the module named on the command line COUNT times (dropping it from
# sys.modules between imports) and prints the total nanoseconds and a check
# value; with COUNT 0 it imports nothing (the baseline for RAM).
DRIVER = """\
import sys, time
name = sys.argv[1]
count = int(sys.argv[2])
check = 0
t0 = time.monotonic_ns()
for i in range(count):
    sys.modules.pop(name, None)
    check = __import__(name).CHECK
t1 = time.monotonic_ns()
print(t1 - t0, check)
"""


def module_source(lines=LINES):
    """A module of about `lines` lines: functions, a class, constants of
    every kind the compiled format holds, and a little top-level work."""
    out = ['# generated for bench/import_bench.py', 'TABLE = []']
    i = 0
    while len(out) < lines - 4:
        k = i % 4
        if k == 0:
            out += ['def f%d(a, b=%d, *rest, key=None):' % (i, i),
                    '    s = a + b',
                    '    for x in rest:',
                    '        s += x * %d' % (i % 7 + 1),
                    '    return s if key is None else (s, key)',
                    'TABLE.append(f%d(1, 2, 3))' % i]
        elif k == 1:
            out += ['class C%d:' % i,
                    '    scale = %d.%d' % (i, i % 10),
                    '    def __init__(self, v):',
                    '        self.v = v',
                    '    def get(self):',
                    '        return self.v * self.scale',
                    'TABLE.append(C%d(2).get())' % i]
        elif k == 2:
            out += ['K%d = (%d, %d ** 3, "text %d", b"raw %d", %d.25, 10 ** 24 + %d)' % (i, i, i, i, i, i, i),
                    'S%d = "a string of more than ten bytes, number %d"' % (i, i),
                    'TABLE.append(len(S%d) + K%d[0])' % (i, i)]
        else:
            out += ['def g%d(n):' % i,
                    '    return [j * j for j in range(n) if j %% %d]' % (i % 5 + 2),
                    'TABLE.append(sum(g%d(%d)))' % (i, i % 20 + 5)]
        i += 1
    out += ['CHECK = 0', 'for v in TABLE:', '    CHECK = (CHECK * 31 + int(v if not isinstance(v, tuple) else v[0])) % 1000003']
    return '\n'.join(out) + '\n'


def run(cmd, cwd=None, env=None):
    p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode(errors='replace').replace('\r\n', '\n'), p.stderr.decode(errors='replace')


def timed_import(cmd, cwd, env=None):
    rc, out, err = run(cmd, cwd, env)
    if rc != 0:
        sys.exit('%s failed (exit %d):\n%s%s' % (' '.join(cmd), rc, out, err))
    ns, check = out.split()
    return int(ns), check


def heap_peak(tarnwick, folder, args):
    """The most bytes the heap's areas held at once (tarnwick run --heap-report)."""
    rc, out, err = run([tarnwick, 'run', '--heap-report', 'driver.py'] + args, folder)
    if rc != 0:
        sys.exit('the driver failed:\n' + out + err)
    for line in err.splitlines():
        if line.startswith('tarnwick: heap peak '):
            return int(line.split()[3])
    sys.exit('no heap report in: ' + err)


def least_ram(tarnwick, folder, args, lo=0x8000, hi=0x400000):
    """The least --ram with which the driver ends normally (64-byte steps)."""
    def ok(ram):
        rc, _, _ = run([tarnwick, 'run', '--ram', str(ram), 'driver.py'] + args, folder)
        return rc == 0
    if not ok(hi):
        sys.exit('the import fails even with --ram %d' % hi)
    while hi - lo > 64:
        mid = (lo + hi) // 2 // 64 * 64
        if ok(mid):
            hi = mid
        else:
            lo = mid
    return hi


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--tarnwick', default=os.path.join(HERE, '..', 'build', 'Release', 'sim', 'host', 'tarnwick'))
    ap.add_argument('--ovy-cross', default=os.path.join(HERE, '..', 'build', 'Release', 'tools', 'ovy-cross'))
    ap.add_argument('--python', default='/usr/bin/python3', help='the CPython to compare with')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--count', type=int, default=20, help='imports per timed loop')
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        # One folder per form, so that a .py never shadows the .ovy.
        src_dir, ovy_dir, cpy_dir = (os.path.join(tmp, d) for d in ('py', 'ovy', 'cpython'))
        for d in (src_dir, ovy_dir, cpy_dir):
            os.mkdir(d)
            with open(os.path.join(d, 'driver.py'), 'w') as f:
                f.write(DRIVER)
        text = module_source()
        for d in (src_dir, cpy_dir):
            with open(os.path.join(d, 'mod500.py'), 'w') as f:
                f.write(text)
        rc, out, err = run([args.ovy_cross, os.path.join(src_dir, 'mod500.py'), '-o',
                            os.path.join(ovy_dir, 'mod500.ovy')])
        if rc != 0:
            sys.exit('ovy-cross failed:\n' + out + err)
        src_size = os.path.getsize(os.path.join(src_dir, 'mod500.py'))
        ovy_size = os.path.getsize(os.path.join(ovy_dir, 'mod500.ovy'))

        big_ram = ['--ram', str(0x400000)]
        count = str(args.count)
        no_cache = dict(os.environ, PYTHONDONTWRITEBYTECODE='1')
        cached = {k: v for k, v in os.environ.items() if k != 'PYTHONDONTWRITEBYTECODE'}
        best = {}
        checks = set()
        for r in range(args.rounds):
            for label, cmd, cwd, env in (
                    ('tarnwick .py', [args.tarnwick, 'run'] + big_ram + ['driver.py', 'mod500', count], src_dir, None),
                    ('tarnwick .ovy', [args.tarnwick, 'run'] + big_ram + ['driver.py', 'mod500', count], ovy_dir, None),
                    ('cpython .py, no cache', [args.python, '-B', 'driver.py', 'mod500', count], cpy_dir, no_cache),
                    ('cpython .py, cached', [args.python, 'driver.py', 'mod500', count], cpy_dir, cached)):
                if label == 'cpython .py, no cache':
                    shutil.rmtree(os.path.join(cpy_dir, '__pycache__'), ignore_errors=True)
                if label == 'cpython .py, cached':
                    run([args.python, 'driver.py', 'mod500', '1'], cpy_dir, cached)  # writes the cache
                    if not os.path.isdir(os.path.join(cpy_dir, '__pycache__')):
                        sys.exit('CPython wrote no bytecode cache')
                ns, check = timed_import(cmd, cwd, env)
                checks.add(check)
                best[label] = min(best.get(label, ns), ns)
            print('round %d of %d done' % (r + 1, args.rounds), file=sys.stderr, flush=True)
        if len(checks) != 1:
            sys.exit('the module computed different values: %s' % sorted(checks))

        heap_base = heap_peak(args.tarnwick, src_dir, ['mod500', '0'])
        heap_py = heap_peak(args.tarnwick, src_dir, ['mod500', '1']) - heap_base
        heap_ovy = heap_peak(args.tarnwick, ovy_dir, ['mod500', '1']) - heap_base
        base = least_ram(args.tarnwick, src_dir, ['mod500', '0'])
        ram_py = least_ram(args.tarnwick, src_dir, ['mod500', '1']) - base
        ram_ovy = least_ram(args.tarnwick, ovy_dir, ['mod500', '1']) - base

    per = {k: v / args.count / 1e6 for k, v in best.items()}
    print('a %d-line module (%d bytes of source), %d imports per loop, best of %d rounds'
          % (LINES, src_size, args.count, args.rounds))
    print('%-24s %10s %16s %14s' % ('import', 'ms each', 'vs cpy no cache', 'vs cpy cached'))
    for label in ('tarnwick .py', 'tarnwick .ovy', 'cpython .py, no cache', 'cpython .py, cached'):
        print('%-24s %10.3f %16.2f %14.2f' % (label, per[label], per[label] / per['cpython .py, no cache'],
                                              per[label] / per['cpython .py, cached']))
    print('tarnwick .ovy against .py: time %.2f' % (per['tarnwick .ovy'] / per['tarnwick .py']))
    print('peak heap of one import (--heap-report, less the driver alone): .py %d bytes, .ovy %d bytes (%.2f)'
          % (heap_py, heap_ovy, heap_ovy / heap_py if heap_py else float('nan')))
    print('least RAM of one import (--ram, less the driver alone): .py %d bytes, .ovy %d bytes (%.2f)'
          % (ram_py, ram_ovy, ram_ovy / ram_py if ram_py else float('nan')))
    print('.ovy size %d bytes against %d bytes of source (%.2f)' % (ovy_size, src_size, ovy_size / src_size))


if __name__ == '__main__':
    main()
