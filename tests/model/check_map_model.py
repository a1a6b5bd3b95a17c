#!/usr/bin/env python3
"""Drive the real map (plain and ordered) and set tables (map_dump) and the
reference model (map_model.py) with the same random scripts and require
identical output: every capacity, used count, flag and slot, in order.

The scripts come from a fixed seed, so a failure is reproducible; on a
mismatch the shortest failing script is shrunk line by line and printed
with both outputs, ready to feed to either side by hand:

    map_dump < script.txt        python3 map_model.py < script.txt
"""

import argparse
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import map_model  # noqa: E402

# Scripts that pin the documented examples, beside the random ones.
FIXED = [
    # Capacities along the growth list: 2, 4, 6, 8, then indexed 10, 12, 17, 23.
    ['new'] + ['set i:%d' % i for i in range(24)] + ['dump'],
    # Growth requests around the list's ends.
    ['growth %d' % x for x in (0, 1, 2, 3, 12, 13, 54906, 54907, 54908, 100000)],
    # Without an index a dead tail is given back, a dead entry before live
    # ones stays until the entries run out and the table is rebuilt.
    ['new 4', 'set i:1', 'set i:2', 'set i:5', 'dump', 'del i:2', 'dump', 'del i:5', 'dump',
     'set i:9', 'set i:3', 'dump', 'set i:4', 'dump', 'get i:2', 'get i:9'],
    # With an index deleted entries stay in place; a rebuild with a quarter
    # dead keeps the capacity.
    ['new'] + ['set i:%d' % i for i in range(12)] + ['del i:%d' % i for i in range(0, 12, 2)] +
    ['dump', 'set i:100', 'dump', 'popitem', 'popitem', 'dump'],
    # Interned and object strings of the same text are one key.
    ['new', 'set o:#k', 'set s:#k', 'get o:#k', 'dump', 'new', 'set s:#k', 'set o:#k', 'get s:#k', 'dump'],
    # Ordered maps keep insertion order through deletion and popitem.
    ['new ordered', 'set s:#c', 'set i:3', 'set s:#a', 'set o:#b', 'set i:7', 'del i:3', 'dump',
     'popitem', 'dump', 'set i:8', 'dump', 'popitem', 'popitem', 'popitem', 'popitem', 'dump'],
    # A one-slot table: the next slot of the only slot is itself.
    ['new 1', 'set i:0', 'dump', 'del i:0', 'dump', 'set i:1', 'dump', 'new set 1', 'set i:0', 'del i:0',
     'dump', 'set i:4', 'dump'],
]


def random_script(rng):
    lines = []
    n_tables = rng.choice([1, 1, 1, 2])
    for _ in range(n_tables):
        mode = rng.choices(['', 'ordered', 'set'], weights=[6, 2, 2])[0]
        size = rng.choice([0, 0, 0, 0, 1, 2, 3, 5, 8, 17])
        lines.append(' '.join(w for w in ('new', mode, str(size) if size else '') if w))
        ints = rng.choice([
            list(range(8)),
            list(range(40)),
            [k * m for k in range(6) for m in (1, 17, 23, 29)],
            [-1, -2, -17, 2**30 - 1, -2**30, 2**29 + 3, 0, 1, 255, 256],
            list(range(-50, 250)),  # enough distinct keys to grow past 100 slots
        ])
        n_texts = rng.choice([3, 8, 20, 80])
        texts = sorted({'#' + ''.join(rng.choice('abcdexyz019') for _ in range(rng.randint(0, 3)))
                        for _ in range(n_texts)}) + ['']
        string_share = rng.choice([0.0, 0.5, 0.5, 1.0])
        length = rng.choice([5, 20, 40, 80, 200, 400])
        del_weight = rng.choice([1, 3, 6])
        ops = ['set', 'del', 'get', 'dump'] + ([] if mode == 'set' else ['popitem'])
        weights = [6, del_weight, 2, 1] + ([] if mode == 'set' else [0.3])
        for _ in range(length):
            op = rng.choices(ops, weights=weights)[0]
            if op in ('dump', 'popitem'):
                lines.append(op)
                continue
            if rng.random() < string_share:
                key = rng.choice(['s:', 'o:']) + rng.choice(texts)
            else:
                key = 'i:%d' % rng.choice(ints)
            lines.append('%s %s' % (op, key))
        lines.append('dump')
    return lines


def with_resets(scripts):
    text = []
    for i, s in enumerate(scripts):
        text.append('reset %d' % i)
        text.extend(s)
    return text


def split_by_reset(lines):
    parts, cur = {}, None
    for line in lines:
        if line.startswith('== '):
            cur = int(line[3:])
            parts[cur] = []
        elif cur is not None:
            parts[cur].append(line)
    return parts


def run_driver(driver, lines):
    p = subprocess.run([driver], input='\n'.join(lines) + '\n', capture_output=True, text=True, timeout=600)
    return p.returncode, p.stdout.splitlines(), p.stderr


def run_model(lines):
    return map_model.run(lines, [])


def outputs_agree(driver, script):
    lines = with_resets([script])
    rc, out, _ = run_driver(driver, lines)
    if rc != 0:
        return None  # not a valid script (for example an operation before any table)
    return out == run_model(lines)


def shrink(driver, script):
    """Drop lines one at a time while the script still fails."""
    changed = True
    while changed:
        changed = False
        i = len(script) - 1
        while i >= 0:
            cand = script[:i] + script[i + 1:]
            if outputs_agree(driver, cand) is False:
                script = cand
                changed = True
            i -= 1
    return script


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--driver', required=True, help='path of the map_dump executable')
    ap.add_argument('--scripts', type=int, default=3000, help='number of random scripts')
    ap.add_argument('--seed', type=int, default=20240611)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    scripts = FIXED + [random_script(rng) for _ in range(args.scripts)]
    lines = with_resets(scripts)
    rc, out, err = run_driver(args.driver, lines)
    if rc != 0:
        print('map_dump failed (exit %d):\n%s' % (rc, err))
        return 1
    got = split_by_reset(out)
    want = split_by_reset(run_model(lines))
    failing = [i for i in range(len(scripts)) if got.get(i) != want.get(i)]
    if not failing:
        caps = [int(l.split()[0][4:]) for l in out if l.startswith('cap=')]
        print('map model: %d scripts, %d output lines, all agree (capacities up to %d)'
              % (len(scripts), len(out), max(caps)))
        return 0

    shortest = min(failing, key=lambda i: len(scripts[i]))
    small = shrink(args.driver, scripts[shortest])
    lines = with_resets([small])
    _, got_small, _ = run_driver(args.driver, lines)
    want_small = run_model(lines)
    print('map model: %d of %d scripts disagree; shortest (script %d, shrunk to %d lines):'
          % (len(failing), len(scripts), shortest, len(small)))
    print('\n'.join('    ' + l for l in small))
    print('model says:')
    print('\n'.join('    ' + l for l in want_small[1:]))
    print('map_dump says:')
    print('\n'.join('    ' + l for l in got_small[1:]))
    return 1


if __name__ == '__main__':
    sys.exit(main())
