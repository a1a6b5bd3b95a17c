#!/usr/bin/env python3
"""Run the same draw scripts through module random on the board
(`tarnwick run`) and through random_model.py, and require the same output
draw by draw: seeds of every width, getrandbits, ranges up to the widest a
pair of machine words allows, steps of both signs, choice, random and
uniform, and the errors in between (an error draws nothing).

    check_random_model.py --tarnwick PATH
"""
import argparse
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_model  # noqa: E402

WORD = 2**31 - 1

# The board side: one script line in, one result (or error name) out.
DRAW_PROGRAM = '''
import random
while True:
    try:
        op, *args = input().split()
    except EOFError:
        break
    args = [int(a) for a in args]
    try:
        if op == "seed":
            random.seed(args[0])
            continue
        if op == "choice":
            r = random.choice(["item%d" % i for i in range(args[0])])
        elif op == "random":
            r = int(random.random() * 8388608)
        elif op == "uniform":
            r = int(random.uniform(args[0], args[1]) * 8388608)
        else:
            r = getattr(random, op)(*args)
        print(r)
    except (ValueError, IndexError) as e:
        print(type(e).__name__)
'''

FIXED = [
    'seed 1', 'getrandbits 32', 'getrandbits 32', 'getrandbits 0', 'getrandbits 1', 'getrandbits 33',
    'getrandbits -1', 'randint -1073741824 1073741824', 'randint -1073741824 1073741824',
    'randint %d %d' % (-WORD, WORD), 'randrange %d %d' % (-WORD, WORD), 'randrange 0 %d 3' % WORD,
    'randrange %d %d -7' % (WORD, -WORD), 'randint 2 1', 'randint 5 5', 'randrange 5 5', 'randrange 0',
    'randrange -3', 'randrange 1 10 0', 'randrange 10 1 1', 'randrange 1 10 -1', 'randrange 1 2 100',
    'choice 0', 'choice 1', 'choice 3', 'random', 'uniform 5 -5', 'uniform 0 0',
    'seed 0', 'random', 'seed -7', 'getrandbits 32', 'seed 1099511627781', 'getrandbits 32',
    'seed 4294967295', 'getrandbits 32', 'seed 1', 'getrandbits 32',
]


def random_script(rnd, n):
    lines = ['seed %d' % rnd.choice((rnd.getrandbits(32), rnd.randint(-2**40, 2**40), rnd.randint(0, 9)))]
    bound = lambda: rnd.choice((rnd.randint(-10, 10), rnd.randint(-1000, 1000), rnd.randint(-WORD, WORD)))
    for _ in range(n):
        kind = rnd.randrange(8)
        if kind == 0:
            lines.append('getrandbits %d' % rnd.randint(0, 32))
        elif kind == 1:
            lines.append('randrange %d' % rnd.randint(1, WORD))
        elif kind == 2:
            lines.append('randrange %d %d' % tuple(sorted((bound(), bound()))))
        elif kind == 3:
            lines.append('randrange %d %d %d' % (bound(), bound(), rnd.choice((1, 2, 3, -1, -5, 1000, -99999))))
        elif kind == 4:
            a = bound()
            lines.append('randint %d %d' % (a, rnd.randint(a, WORD)))
        elif kind == 5:
            lines.append('choice %d' % rnd.randint(1, 40))
        elif kind == 6:
            lines.append('random')
        else:
            lines.append('uniform %d %d' % (rnd.randint(-100, 100), rnd.randint(-100, 100)))
        if rnd.random() < 0.02:
            lines.append('seed %d' % rnd.getrandbits(32))
    return lines


def model_output(lines):
    out, g = [], random_model.Generator(0)
    for line in lines:
        r, g = random_model.run_line(g, line.split())
        if r is not None:
            out.append(str(r))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', required=True)
    args = ap.parse_args()
    rnd = random.Random(58)
    lines = FIXED + random_script(rnd, 3000)
    with open(os.path.join(os.environ.get('TMPDIR', '/tmp'), 'random_draws_%d.py' % os.getpid()), 'w') as f:
        f.write(DRAW_PROGRAM)
        prog = f.name
    try:
        p = subprocess.run([args.tarnwick, 'run', prog], capture_output=True, timeout=120,
                           input=''.join(line + '\n' for line in lines).encode())
    finally:
        os.unlink(prog)
    if p.returncode != 0:
        print(p.stdout.decode(errors='replace')[-2000:], p.stderr.decode(errors='replace'))
        return 1
    got = p.stdout.decode().split('\n')[:-1]
    want = model_output(lines)
    results = [line for line in lines if not line.startswith('seed')]
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            print('draw %d (%s): board %s, model %s' % (i, results[i], g, w))
            return 1
    if len(got) != len(want):
        print('board printed %d results, model %d' % (len(got), len(want)))
        return 1
    print('random model: %d draws agree' % len(got))
    return 0


if __name__ == '__main__':
    sys.exit(main())
