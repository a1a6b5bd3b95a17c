"""A reference model of the map (insertion-ordered entries) and the set table.

Written from the documented rules, independently of the C++ code, so that
the two can be compared operation by operation (check_map_model.py).
It reads the same script language as map_dump and prints the same lines.

Keys are tuples: ('i', n) a small int, ('s', text) an interned string,
('o', text) a str object.  Invariant: a map here is a list of `alloc`
entries, each EMPTY, DELETED or a [key, value] pair, taken in insertion
order; a set is a list of `alloc` slots placed by the probes() sequence.
Where a map's index sends a probe does not show in the entries, so the
model needs no index.
"""

import sys

GROWTH_SIZES = [0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389,
                521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907]
assert len(GROWTH_SIZES) == 34

EMPTY = None
DELETED = 'x'

LOOKUP, ADD, REMOVE = 0, 1, 2


def growth_size(x):
    for s in GROWTH_SIZES:
        if s >= x:
            return s
    return (x + x // 2) | 1


def string_hash(data):
    h = 5381
    for c in data:
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    h &= 0xFFFF
    return h if h != 0 else 1


def key_hash(key):
    kind, v = key
    if kind == 'i':
        return v & 0xFFFFFFFF  # the hash taken as an unsigned 32-bit number
    return string_hash(v.encode())


def keys_equal(a, b):
    if a[0] == 'i' or b[0] == 'i':
        return a == b
    return a[1] == b[1]  # interned and object strings compare by text


def is_interned(key):
    return key[0] == 's'


def is_str(key):
    return key[0] in ('s', 'o')


LINEAR_MAX = 8  # maps up to this many entries have no index


class Map:
    """Entries in insertion order; deleted entries stay until a rebuild."""

    def __init__(self, n):
        self.alloc = n
        self.used = 0
        self.all_qstrs = True
        self.table = [EMPTY] * n

    def filled(self):
        n = self.alloc
        while n > 0 and self.table[n - 1] is EMPTY:
            n -= 1
        return n

    def rebuild(self):
        live = [e for e in self.table if e is not EMPTY and e is not DELETED]
        if self.alloc == 0 or (len(live) + 1) * 4 > self.alloc * 3:
            self.alloc = growth_size(self.alloc + 1)
        self.table = live + [EMPTY] * (self.alloc - len(live))
        self.used = len(live)
        self.all_qstrs = all(is_interned(e[0]) for e in live)

    def remove_at(self, i):
        self.used -= 1
        if self.alloc > LINEAR_MAX:
            self.table[i] = DELETED
        elif i + 1 == self.alloc or self.table[i + 1] is EMPTY:
            # Without an index a dead tail is given back.
            self.table[i] = EMPTY
            while i > 0 and self.table[i - 1] is DELETED:
                i -= 1
                self.table[i] = EMPTY
        else:
            self.table[i] = DELETED

    def lookup(self, key, kind):
        if self.all_qstrs and not is_str(key) and kind != ADD:
            return None  # such a key cannot be present
        for i, e in enumerate(self.table):
            if e is not EMPTY and e is not DELETED and keys_equal(e[0], key):
                if kind == REMOVE:
                    self.remove_at(i)
                return e
        if kind != ADD:
            return None
        if self.filled() == self.alloc:
            self.rebuild()
        e = [key, None]
        self.table[self.filled()] = e
        self.used += 1
        if not is_interned(key):
            self.all_qstrs = False
        return e

    def popitem(self):
        for i in range(self.alloc - 1, -1, -1):
            e = self.table[i]
            if e is not EMPTY and e is not DELETED:
                self.remove_at(i)
                return e
        return None

    def slots(self):
        return self.table


def probes(h, alloc):
    """Slot h % alloc, six steps scattered by the higher bits, then one by one."""
    pos = h % alloc
    yield pos
    perturb = h
    for _ in range(6):
        perturb >>= 5
        pos = (pos * 5 + 1 + perturb) % alloc
        yield pos
    while True:
        pos = (pos + 1) % alloc
        yield pos


class SetTable:
    """Slots placed by the probe sequence of probes(); live and deleted
    slots together stay within three quarters of alloc."""

    def __init__(self, n):
        self.alloc = n
        self.used = 0
        self.deleted = 0
        self.table = [EMPTY] * n

    def rehash(self):
        old = self.table
        new_alloc = self.alloc
        while new_alloc == 0 or (self.used + 1) * 4 > new_alloc * 3 or \
                (new_alloc == self.alloc and self.used * 2 > self.alloc):
            new_alloc = growth_size(new_alloc + 1)
        self.alloc = new_alloc
        self.table = [EMPTY] * new_alloc
        self.deleted = 0
        for item in old:
            if item is not EMPTY and item is not DELETED:
                probe = probes(key_hash(item), new_alloc)
                pos = next(probe)
                while self.table[pos] is not EMPTY:
                    pos = next(probe)
                self.table[pos] = item

    def lookup(self, key, kind):
        if self.alloc == 0:
            if kind != ADD:
                return None
            self.rehash()
        while True:
            probe = probes(key_hash(key), self.alloc)
            pos = next(probe)
            avail = None
            while self.table[pos] is not EMPTY:
                item = self.table[pos]
                if item is DELETED:
                    if avail is None:
                        avail = pos
                elif keys_equal(item, key):
                    if kind == REMOVE:
                        self.used -= 1
                        self.table[pos] = DELETED
                        self.deleted += 1
                    return item
                pos = next(probe)
            if kind != ADD:
                return None
            if avail is not None:
                self.table[avail] = key
                self.deleted -= 1
            elif (self.used + self.deleted + 1) * 4 <= self.alloc * 3:
                self.table[pos] = key
            else:
                self.rehash()
                continue
            self.used += 1
            return key

    def slots(self):
        return [s if s is EMPTY or s is DELETED else [s] for s in self.table]


def parse_key(text, interned):
    kind, _, rest = text.partition(':')
    if kind == 'i':
        return ('i', int(rest))
    if kind == 's':
        interned.add(rest)
        return ('s', rest)
    if kind == 'o':
        # Making a str whose text is already interned gives the interned word.
        return ('s', rest) if rest == '' or rest in interned else ('o', rest)
    raise ValueError('bad key ' + text)


def key_text(key):
    return '%s:%s' % key


def slot_text(slot):
    if slot is EMPTY:
        return '.'
    if slot is DELETED:
        return 'x'
    return key_text(slot[0])


def run(lines, out):
    table = None
    interned = set()
    for n, line in enumerate(lines):
        words = line.split(' ', 1)
        op, arg = words[0], (words[1] if len(words) > 1 else '')
        if op == '' or op.startswith('#'):
            continue
        if op == 'reset':
            table, interned = None, set()
            out.append('== ' + arg)
        elif op == 'new':
            parts = arg.split()
            size = int(parts[-1]) if parts and parts[-1].isdigit() else 0
            table = SetTable(size) if 'set' in parts else Map(size)
        elif op == 'growth':
            out.append('growth %s %d' % (arg, growth_size(int(arg))))
        elif op in ('set', 'get', 'del'):
            key = parse_key(arg, interned)
            is_set = isinstance(table, SetTable)
            kind = {'set': ADD, 'get': LOOKUP, 'del': REMOVE}[op]
            before = table.used
            e = table.lookup(key, kind)
            if op == 'set':
                new = table.used != before
                if not is_set:
                    e[1] = n
                out.append('new' if new else 'old')
            elif e is None:
                out.append('missing')
            elif is_set:
                out.append('found')
            else:
                out.append('found v=%d' % e[1])
        elif op == 'popitem':
            e = table.popitem()
            out.append('empty' if e is None else 'popped %s v=%d' % (key_text(e[0]), e[1]))
        elif op == 'dump':
            flag = '' if isinstance(table, SetTable) else ' q=%d' % table.all_qstrs
            out.append('cap=%d used=%d%s |' % (table.alloc, table.used, flag)
                       + ''.join(' ' + slot_text(s) for s in table.slots()))
        else:
            raise ValueError('bad line %r' % line)
    return out


if __name__ == '__main__':
    print('\n'.join(run(sys.stdin.read().splitlines(), [])))
