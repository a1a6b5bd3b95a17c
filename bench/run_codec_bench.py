#!/usr/bin/env python3
"""Throughput of hashlib's SHA-256, zlib.decompress and aesio under
`tarnwick run`, against CPython where CPython has the same operation, and
the heap that decompressing 100 KB needs.

Each timed program times its own loop (time.monotonic_ns), so start-up is
left out; the best of --rounds runs counts.  Ratios are "how many times
CPython's time" for the same work: above 1 means slower than CPython.
AES has no counterpart in CPython's standard library, so only its MB/s is
given.  The heap figure is the smallest --ram with which the decompression
still succeeds, less the smallest with which the same program succeeds
without decompressing (so the input and the interpreter are left out);
CPython's is tracemalloc's peak over the call.  Figures hold for one run
on one machine.

    python3 bench/run_codec_bench.py --tarnwick build/Release/sim/host/tarnwick [--rounds 5]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

SHA256 = '''
import hashlib, time
data = bytes(range(256)) * 64
t = time.monotonic_ns()
h = hashlib.new("sha256")
for i in range(128):
    h.update(data)
t = time.monotonic_ns() - t
print(h.digest().hex()[:16], 128 * len(data), t)
'''

INFLATE = '''
import hashlib, sys, time, zlib
stream = bytes.fromhex(sys.stdin.readline().strip())
t = time.monotonic_ns()
for i in range(10):
    out = zlib.decompress(stream)
t = time.monotonic_ns() - t
print(hashlib.new("sha256", out).digest().hex()[:16], 10 * len(out), t)
'''

AES = '''
import aesio, sys, time
mode = {"ECB": aesio.MODE_ECB, "CBC": aesio.MODE_CBC, "CTR": aesio.MODE_CTR}[sys.argv[1]]
a = aesio.AES(bytes(range(32)), mode, bytes(16))
size = 16 if mode == aesio.MODE_ECB else 4096
src = bytearray(size)
n = 65536 // size * 16
t = time.monotonic_ns()
for i in range(n):
    a.encrypt_into(src, src)
t = time.monotonic_ns() - t
print(src[:8].hex(), n * size, t)
'''

# The heap of one decompression: argv[1] "1" decompresses, "0" does not.
PEAK = '''
import sys, zlib
stream = bytes.fromhex(sys.stdin.readline().strip())
if sys.argv[1] == "1":
    out = zlib.decompress(stream)
    print(len(out))
else:
    print(len(stream))
'''

CPYTHON_PEAK = '''
import sys, tracemalloc, zlib
stream = bytes.fromhex(sys.stdin.readline().strip())
tracemalloc.start()
out = zlib.decompress(stream)
print(tracemalloc.get_traced_memory()[1])
'''


def sample_100k():
    """About 100 KB of text-like data with some noise: compresses 4:1 or so."""
    import random
    rnd = random.Random(100)
    words = [bytes(rnd.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9))) for _ in range(400)]
    out = bytearray()
    while len(out) < 100000:
        out += rnd.choice(words) + (b'\n' if rnd.random() < 0.1 else b' ')
    return bytes(out[:100000])


def run(cmd, program, stdin=b'', args=()):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(program)
    try:
        p = subprocess.run(cmd + [f.name, *args], input=stdin, capture_output=True, timeout=600)
    finally:
        os.unlink(f.name)
    return p


def timed(cmd, program, stdin, args, rounds):
    best, check = None, None
    for _ in range(rounds):
        p = run(cmd, program, stdin, args)
        if p.returncode != 0:
            sys.exit('%s failed:\n%s%s' % (' '.join(cmd), p.stdout.decode(), p.stderr.decode()))
        check, nbytes, ns = p.stdout.split()
        best = int(ns) if best is None else min(best, int(ns))
    return check, int(nbytes), best


def smallest_ram(tarnwick, program, stdin, args, lo=0x8000, hi=0x400000):
    """The least --ram (to 1 KiB) with which the program succeeds."""
    ok = lambda ram: run([tarnwick, 'run', '--ram', str(ram)], program, stdin, args).returncode == 0
    if not ok(hi):
        sys.exit('the heap program fails even with %d bytes of RAM' % hi)
    while hi - lo > 1024:
        mid = (lo + hi) // 2
        if ok(mid):
            hi = mid
        else:
            lo = mid
    return hi


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--tarnwick', required=True)
    ap.add_argument('--python', default='/usr/bin/python3')
    ap.add_argument('--rounds', type=int, default=5)
    args = ap.parse_args()
    ours = [args.tarnwick, 'run', '--ram', str(0x200000)]
    theirs = [args.python]
    plain = sample_100k()
    stream = (zlib.compress(plain, 6).hex() + '\n').encode()

    print('%-14s %12s %12s %8s' % ('operation', 'tarnwick MB/s', 'cpython MB/s', 'ratio'))
    for name, program, stdin in (('sha256', SHA256, b''), ('inflate 100KB', INFLATE, stream)):
        c1, n, t_ours = timed(ours, program, stdin, (), args.rounds)
        c2, _, t_cpy = timed(theirs, program, stdin, (), args.rounds)
        if c1 != c2:
            sys.exit('%s: results differ (%s, %s)' % (name, c1, c2))
        print('%-14s %12.1f %12.1f %8.2f' % (name, n / t_ours * 1e3, n / t_cpy * 1e3, t_ours / t_cpy))
    for mode in ('ECB', 'CBC', 'CTR'):
        _, n, t = timed(ours, AES, b'', (mode,), args.rounds)
        print('%-14s %12.1f %12s %8s' % ('aes-256 ' + mode, n / t * 1e3, '-', '-'))

    with_ram = smallest_ram(args.tarnwick, PEAK, stream, ('1',))
    without_ram = smallest_ram(args.tarnwick, PEAK, stream, ('0',))
    p = run(theirs, CPYTHON_PEAK, stream)
    cpython_peak = int(p.stdout)
    heap = with_ram - without_ram
    print()
    print('heap to decompress 100000 bytes (from %d): tarnwick %d bytes (RAM %d less %d), cpython %d bytes '
          '(tracemalloc peak), ratio %.2f' % (len(stream) // 2, heap, with_ram, without_ram, cpython_peak,
                                              heap / cpython_peak))
    print('best of %d rounds; ratio > 1: slower (or larger) than CPython' % args.rounds)


if __name__ == '__main__':
    main()
