"""The CPython side of heap_bench: the same work, the same figure names.

Prints "name value unit" lines like bench/heap_bench.cpp:
  collect_64k_us / collect_256k_us  one gc.collect() with as many linked
      small objects as the firmware's heap holds (two-element lists
      [prev, i]: tuples of atomic items are untracked by this collector and
      would not be traversed), minus one collect without them
  collect_list_32k_us  one gc.collect() of a linked list of 32000 nodes
      [[i], next], minus one collect without it
  alloc_per_s   small tuples of 1..3 items, a ring of 256 kept alive
  dict_lookup_ns  d[k] over 1000 str keys, per lookup (dict_qstr_: interned)
Usage: python3 heap_bench.py N64 N256   (object counts from heap_bench)
"""

import gc
import sys
import time


def median_collect(reps=15):
    t = []
    for _ in range(reps):
        t0 = time.perf_counter()
        gc.collect()
        t.append((time.perf_counter() - t0) * 1e6)
    t.sort()
    return t[len(t) // 2]


def bench_collect(name, n):
    gc.collect()
    empty = median_collect()
    chain = None
    for i in range(n):
        chain = [chain, i]
    full = median_collect()
    print('%s_objects %d count' % (name, n))
    print('%s_us %.1f us' % (name, full - empty))
    del chain


def bench_collect_list():
    gc.collect()
    empty = median_collect()
    chain = None
    for i in range(32000):
        chain = [[i], chain]
    full = median_collect()
    print('collect_list_32k_objects %d count' % 64000)
    print('collect_list_32k_us %.1f us' % (full - empty))
    del chain


def bench_alloc():
    ring = [None] * 256
    n = 2000000
    t0 = time.perf_counter()
    for i in range(n):
        k = i % 3
        if k == 0:
            ring[i & 255] = (i,)
        elif k == 1:
            ring[i & 255] = (i, i)
        else:
            ring[i & 255] = (i, i, i)
    dt = time.perf_counter() - t0
    print('alloc_per_s %.0f 1/s' % (n / dt))


def bench_dict(name, interned):
    keys = ['key%d' % i for i in range(1000)]
    if interned:
        keys = [sys.intern(k) for k in keys]
    d = {k: i for i, k in enumerate(keys)}
    rounds = 2000
    s = 0
    t0 = time.perf_counter()
    for _ in range(rounds):
        for k in keys:
            s += d[k]
    dt = time.perf_counter() - t0
    print('%s_lookup_ns %.1f ns' % (name, dt * 1e9 / (rounds * len(keys))))


def main():
    n64 = int(sys.argv[1]) if len(sys.argv) > 1 else 3571
    n256 = int(sys.argv[2]) if len(sys.argv) > 2 else 14295
    bench_collect('collect_64k', n64)
    bench_collect('collect_256k', n256)
    bench_collect_list()
    bench_alloc()
    bench_dict('dict', False)
    bench_dict('dict_qstr', True)


if __name__ == '__main__':
    main()
