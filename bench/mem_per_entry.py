"""Bytes per entry of a dict of string keys (the table alone, and with the
keys made for it), of an instance with three attributes and of a list of
ints: the heap's growth over building N of them, divided by N.  Under
tarnwick the growth is gc.mem_alloc's, under CPython tracemalloc's, so the
two are compared as each interpreter counts its own heap.  One measurement
per run, so that nothing left from another one is collected in between:

    tarnwick run bench/mem_per_entry.py table 1000
    /usr/bin/python3 bench/mem_per_entry.py table 1000

Kinds: table, keys (dict with its keys), inst (instances), list.
"""
import gc
try:
    import tracemalloc
    tracemalloc.start()
    def used():
        gc.collect()
        return tracemalloc.get_traced_memory()[0]
except ImportError:
    def used():
        gc.collect()
        return gc.mem_alloc()


class P:
    def __init__(self, i):
        self.x = i
        self.y = i
        self.z = i


def dict_table(n):
    keys = ['key%d' % i for i in range(n)]
    m0 = used()
    d = {}
    for i, k in enumerate(keys):
        d[k] = i
    m1 = used()
    return (m1 - m0) / n, d, keys


def dict_with_keys(n):
    m0 = used()
    d = {}
    for i in range(n):
        d['key%d' % i] = i
    m1 = used()
    return (m1 - m0) / n, d


def instances(n):
    objs = [None] * n
    m0 = used()
    for i in range(n):
        objs[i] = P(i)
    m1 = used()
    return (m1 - m0) / n, objs


def int_list(n):
    m0 = used()
    l = [i * 3 for i in range(n)]
    m1 = used()
    return (m1 - m0) / n, l


import sys
what = sys.argv[1]
n = int(sys.argv[2])
fn = {'table': dict_table, 'keys': dict_with_keys, 'inst': instances, 'list': int_list}[what]
print('%s %d: %.1f bytes per entry' % (what, n, fn(n)[0]))
