#!/usr/bin/env python3
"""Decode every message of the firmware's compressed table and compare it
with its plain text.

The decoder here is written from the documented format alone (canonical
Huffman code with `lengths`/`values`, dictionary words with `wlencount` and
`words`, symbol 1 followed by an 11-bit static interned-string id), so it
checks the build's encoder independently of the build's own round trip.

usage: message_table_check.py messages.json qstrdefs_static.txt
"""
import ast
import json
import sys


def static_qstrs(path):
    texts = [b'']
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                texts.append(ast.literal_eval(line).encode('utf-8'))
    return texts


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n=1):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos // 8]   # reading past the end is an error
            v = v * 2 + ((byte >> (7 - self.pos % 8)) & 1)
            self.pos += 1
        return v


def word(t, w):
    start, length = 0, 2
    for count in t['wlencount']:
        if w < count:
            return t['words'][start + w * length:start + (w + 1) * length]
        w -= count
        start += count * length
        length += 1
    raise ValueError('no word %d' % w)


def expand(t, sym, out, depth=0):
    if depth > 16:
        raise ValueError('words nest too deep')
    if 128 <= sym <= 212:
        for b in word(t, sym - 128):
            expand(t, b, out, depth + 1)
    elif sym in (0, 1):
        raise ValueError('symbol %d inside a word' % sym)
    else:
        out += chr(sym).encode('utf-8')


def decode(t, qstrs, msg):
    n = msg[0]
    bits = Bits(msg[1:])
    out = bytearray()
    while len(out) < n:
        code = top = searched = 0
        length = 0
        while True:
            code = code * 2 + bits.take()
            length += 1
            if code < top:
                break
            top = top * 2 + t['lengths'][length]
            searched += t['lengths'][length]
        sym = t['values'][code + searched - top]
        if sym == 1:
            out += qstrs[bits.take(11)]
        else:
            expand(t, sym, out)
    if len(out) != n:
        raise ValueError('decodes to %d bytes, length byte says %d' % (len(out), n))
    # Whatever follows the last code is padding inside the last byte.
    if len(msg) - 1 != (bits.pos + 7) // 8:
        raise ValueError('%d bytes of stream, %d used' % (len(msg) - 1, (bits.pos + 7) // 8))
    return bytes(out)


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        t = json.load(f)
    qstrs = static_qstrs(sys.argv[2])
    errors = []
    if t['lengths'][0] != 0:
        errors.append('the table has a one-bit code')
    if sum(t['lengths']) != len(t['values']) or len(set(t['values'])) != len(t['values']):
        errors.append('lengths and values disagree')
    if sum(c * (i + 2) for i, c in enumerate(t['wlencount'])) != len(t['words']) or sum(t['wlencount']) > 85:
        errors.append('wlencount and words disagree')
    firmware = [m for m in t['messages'] if m['firmware']]
    if not firmware:
        errors.append('the firmware has no messages')
    for m in t['messages']:
        want = m['text'].encode('utf-8')
        try:
            got = decode(t, qstrs, bytes(m['data']))
        except (ValueError, IndexError) as e:
            errors.append('%r: %s' % (m['text'], e))
            continue
        if got != want:
            errors.append('%r decodes as %r' % (want, got))
    for e in errors:
        print(e)
    fw = t['firmware']
    print('%d firmware messages: %d bytes of text, %d compressed + %d of tables' % (
        fw['messages'], fw['plain_bytes'], fw['compressed_bytes'], fw['table_bytes']))
    sys.exit(1 if errors else 0)


if __name__ == '__main__':
    main()
