"""A reference model of the hash map, the ordered map and the set table.

Written from the documented rules, independently of the C++ code, so that
the two can be compared operation by operation (check_map_model.py).
It reads the same script language as map_dump and prints the same lines.

Keys are tuples: ('i', n) a small int, ('s', text) an interned string,
('o', text) a str object.  Invariant: a table here is a list of `alloc`
slots, each EMPTY, DELETED or a [key, value] pair, and `used` counts the
pairs; nothing else is needed to predict slot placement.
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


class HashTable:
    """A hash map (with values) or a set (values unused)."""

    def __init__(self, n, is_set=False):
        self.is_set = is_set
        self.alloc = n
        self.used = 0
        self.all_qstrs = True
        self.table = [EMPTY] * n

    def rehash(self):
        old = self.table
        self.alloc = growth_size(self.alloc + 1)
        self.table = [EMPTY] * self.alloc
        self.used = 0
        self.all_qstrs = True
        for slot in old:
            if slot is not EMPTY and slot is not DELETED:
                self.lookup(slot[0], ADD)[1] = slot[1]

    def _store(self, pos, key):
        self.table[pos] = [key, None]
        self.used += 1
        if not is_interned(key):
            self.all_qstrs = False
        return self.table[pos]

    def lookup(self, key, kind):
        if not self.is_set and self.all_qstrs and not is_str(key) and kind != ADD:
            return None  # such a key cannot be present
        if self.alloc == 0:
            if kind != ADD:
                return None
            self.rehash()
        while True:
            start = key_hash(key) % self.alloc
            pos = start
            avail = None
            while True:
                slot = self.table[pos]
                if slot is EMPTY:
                    if kind == ADD:
                        return self._store(avail if avail is not None else pos, key)
                    return None
                if slot is DELETED:
                    if avail is None:
                        avail = pos
                elif keys_equal(slot[0], key):
                    if kind == REMOVE:
                        self.used -= 1
                        nxt = self.table[(pos + 1) % self.alloc]
                        self.table[pos] = EMPTY if nxt is EMPTY else DELETED
                    return slot
                pos = (pos + 1) % self.alloc
                if pos == start:
                    if kind != ADD:
                        return None
                    if avail is not None:
                        return self._store(avail, key)
                    self.rehash()
                    break

    def popitem(self):
        for pos, slot in enumerate(self.table):
            if slot is not EMPTY and slot is not DELETED:
                self.table[pos] = DELETED
                self.used -= 1
                return slot
        return None

    def slots(self):
        return self.table


class OrderedMap:
    """Entries 0..used-1 in insertion order; slots past them are spare."""

    def __init__(self, n):
        self.alloc = n
        self.used = 0
        self.all_qstrs = True
        self.table = [EMPTY] * n

    def lookup(self, key, kind):
        if self.all_qstrs and not is_str(key) and kind != ADD:
            return None
        for i in range(self.used):
            e = self.table[i]
            if keys_equal(e[0], key):
                if kind == REMOVE:
                    # The live entries after it move down; the slot past
                    # the new end is left empty once the caller has taken
                    # the value.  Spare slots beyond stay as they are.
                    self.table[i:self.used - 1] = self.table[i + 1:self.used]
                    self.used -= 1
                    self.table[self.used] = EMPTY
                return e
        if kind != ADD:
            return None
        if self.used == self.alloc:
            self.table += [EMPTY] * 4
            self.alloc += 4
        e = [key, None]
        self.table[self.used] = e
        self.used += 1
        if not is_interned(key):
            self.all_qstrs = False
        return e

    def popitem(self):
        if self.used == 0:
            return None
        self.used -= 1
        e = self.table[self.used]
        self.table[self.used] = DELETED
        return e

    def slots(self):
        return self.table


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
            if 'ordered' in parts:
                table = OrderedMap(size)
            else:
                table = HashTable(size, is_set='set' in parts)
        elif op == 'growth':
            out.append('growth %s %d' % (arg, growth_size(int(arg))))
        elif op in ('set', 'get', 'del'):
            key = parse_key(arg, interned)
            is_set = isinstance(table, HashTable) and table.is_set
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
            flag = '' if isinstance(table, HashTable) and table.is_set else ' q=%d' % table.all_qstrs
            out.append('cap=%d used=%d%s |' % (table.alloc, table.used, flag)
                       + ''.join(' ' + slot_text(s) for s in table.slots()))
        else:
            raise ValueError('bad line %r' % line)
    return out


if __name__ == '__main__':
    print('\n'.join(run(sys.stdin.read().splitlines(), [])))
