#!/usr/bin/env python3
"""Write a bitmap font file for lvfontio.OnDiskFont (and the display
terminal's "/fonts/terminal.lvfontbin") from a BDF font or a GNU-hex font.

    make_font_file.py INPUT.bdf|INPUT.hex OUTPUT [--chars 32-126,0xA0-0x17F]
                      [--monospace] [--cmap 2|3|0] [--loca 16|32]

The file is a sequence of records, each a 32-bit little-endian length
(counting its 8-byte header) and a 4-character tag: "head", "cmap", "loca",
"glyf".  Offsets inside a record (cmap subtable data, loca entries) count
from the record's first byte, its length word.  Each glyph starts on a
byte boundary; its fields are bit-packed MSB first: advance, box x, box y
(two's complement), box width, box height, then the pixels row by row, 1
bit each, directly after the header bits.  Glyph boxes are trimmed to their
inked pixels.  --monospace stores no advances (0 bits): every glyph has the
header's default advance.  Glyph id 0 means "no glyph".
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bitmap_font  # noqa: E402


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def done(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
            self.acc = self.n = 0
        return bytes(self.out)


def bits_unsigned(v):
    return max(1, v.bit_length())


def bits_signed(lo, hi):
    n = 1
    while not (-(1 << (n - 1)) <= lo and hi < (1 << (n - 1))):
        n += 1
    return n


def trim(glyph):
    """The glyph's box cut to its inked pixels (an empty box when blank)."""
    adv, w, h, bx, by, rows = glyph
    ink = [r for r in range(h) if rows[r]]
    if not ink:
        return adv, 0, 0, 0, 0, []
    top, bottom = ink[0], ink[-1]
    cols = 0
    for r in rows:
        cols |= r
    left = w - cols.bit_length()
    right = w - 1 - ((cols & -cols).bit_length() - 1)
    nw = right - left + 1
    nrows = [(rows[r] >> (w - 1 - right)) & ((1 << nw) - 1) for r in range(top, bottom + 1)]
    # by is the box's bottom edge: rows below the last inked one go away.
    return adv, nw, bottom - top + 1, bx + left, by + (h - 1 - bottom), nrows


def parse_chars(spec):
    out = []
    for part in spec.split(','):
        if '-' in part[1:]:
            a, b = part.split('-', 1) if not part.startswith('-') else (part, part)
            out.extend(range(int(a, 0), int(b, 0) + 1))
        else:
            out.append(int(part, 0))
    return out


def runs(codepoints):
    """Maximal runs of consecutive code points, as (start, length)."""
    out = []
    for cp in codepoints:
        if out and out[-1][0] + out[-1][1] == cp and out[-1][1] < 0xFFFF:
            out[-1][1] += 1
        else:
            out.append([cp, 1])
    return out


def record(tag, body):
    pad = (-len(body)) % 4
    return struct.pack('<I4s', 8 + len(body) + pad, tag) + body + b'\0' * pad


def build(font, codepoints, monospace=False, cmap_format=2, loca_bits=None):
    cps = sorted(cp for cp in set(codepoints) if cp in font.glyphs and cp < 0x110000)
    if not cps:
        raise SystemExit('no glyphs to write')
    glyphs = [trim(font.glyphs[cp]) for cp in cps]
    advances = {g[0] for g in glyphs}
    if monospace and len(advances) != 1:
        raise SystemExit(f'--monospace: the glyphs have several advances {sorted(advances)}')
    default_adv = advances.pop() if len(advances) == 1 else 0
    xs = [g[3] for g in glyphs] + [0]
    ys = [g[4] for g in glyphs] + [0]
    xy_bits = bits_signed(min(xs + ys), max(xs + ys))
    wh_bits = bits_unsigned(max(max(g[1], g[2]) for g in glyphs))
    adv_bits = 0 if monospace else bits_unsigned(max(g[0] for g in glyphs))

    # glyf: glyph 0 (none) first, then one per code point, in order.
    records = []
    for adv, w, h, bx, by, rows in [(0, 0, 0, 0, 0, [])] + glyphs:
        b = Bits()
        if adv_bits:
            b.put(adv, adv_bits)
        b.put(bx & ((1 << xy_bits) - 1), xy_bits)
        b.put(by & ((1 << xy_bits) - 1), xy_bits)
        b.put(w, wh_bits)
        b.put(h, wh_bits)
        for r in rows:
            b.put(r, w)
        records.append(b.done())
    offsets, at = [], 8
    for r in records:
        offsets.append(at)
        at += len(r)
    glyf = record(b'glyf', b''.join(records))
    if loca_bits is None:
        loca_bits = 16 if offsets[-1] < 0x10000 else 32
    loca_fmt = 1 if loca_bits == 32 else 0
    loca = record(b'loca', struct.pack('<I', len(offsets)) +
                  b''.join(struct.pack('<I' if loca_fmt else '<H', o) for o in offsets))

    # cmap: glyph ids follow the sorted code points from 1.
    subtables, data = [], b''
    groups = []
    if cmap_format == 3:
        # Sparse lists within windows of 65536 code points.
        first = 0
        while first < len(cps):
            last = first
            while last + 1 < len(cps) and cps[last + 1] - cps[first] < 0xFFFF and last + 1 - first < 0xFFFF:
                last += 1
            groups.append((cps[first], cps[last] - cps[first] + 1, first + 1, cps[first:last + 1]))
            first = last + 1
    else:
        i = 0
        for start, length in runs(cps):
            # Format 0 stores one byte per code point: runs of up to 256.
            step = 256 if cmap_format == 0 else length
            for s in range(0, length, step):
                n = min(step, length - s)
                groups.append((start + s, n, i + s + 1, None))
            i += length
    header_len = 8 + 4 + 16 * len(groups)
    for start, length, first_id, members in groups:
        off = header_len + len(data)
        if cmap_format == 3:
            entries = len(members)
            data += b''.join(struct.pack('<H', cp - start) for cp in members)
        elif cmap_format == 0:
            entries = length
            data += bytes(range(length))
        else:
            entries, off = 0, 0
        subtables.append(struct.pack('<IIHHHBB', off, start, length, first_id, entries, cmap_format, 0))
    cmap = record(b'cmap', struct.pack('<I', len(groups)) + b''.join(subtables) + data)

    ascent, descent = font.ascent, font.descent
    head_body = struct.pack('<IHHHhHhHhhHHBBBBBBBBB', 1, 4, ascent + descent, ascent, -descent, ascent, -descent, 0,
                            -descent, ascent, default_adv, 0, loca_fmt, 0, 0 if monospace else 1, 1, xy_bits,
                            wh_bits, adv_bits, 0, 0)
    assert len(head_body) == 35
    head = record(b'head', head_body)
    return head + cmap + loca + glyf


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('input')
    ap.add_argument('output')
    ap.add_argument('--chars', default='32-126', help='code points: 32-126,0xA0-0x17F,...')
    ap.add_argument('--monospace', action='store_true', help='no per-glyph advances')
    ap.add_argument('--cmap', type=int, choices=(0, 2, 3), default=2, help='subtable format')
    ap.add_argument('--loca', type=int, choices=(16, 32), default=None, help='offset size')
    args = ap.parse_args()
    font = bitmap_font.read_font(args.input)
    data = build(font, parse_chars(args.chars), args.monospace, args.cmap, args.loca)
    with open(args.output, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
