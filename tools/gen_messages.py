#!/usr/bin/env python3
"""Generate the compressed message store.

Every user-facing text the firmware prints is a string literal that reaches a
parameter of type ov_rom_error_text_t: an argument of a function declared
with such a parameter (the raise functions, the exception constructors,
serial_write_compressed, ...), or the argument of OV_ERROR_TEXT.  This tool
finds those functions from their declarations, collects the literals passed
to them, and builds:

- the decoder tables: a canonical Huffman code over symbols (`lengths`,
  entry i counting the codes of i + 1 bits, never a one-bit code; `values`
  in canonical order), a dictionary of words (`wlencount` from length 2,
  `words` grouped by length) chosen greedily by the bits they save, and
  references to static interned strings (symbol 1 then an 11-bit id);
- each message: byte 0 its length in bytes, then its codes, most
  significant bit first;
- an index of the messages by a 64-bit hash of their text, which the
  consteval constructor of ov_rom_error_text_t searches at compile time.

Invariant: the build fails unless every message decodes back to its text
by the documented algorithm, no two texts share a hash, and every text fits
in 255 bytes.  Literals found only in tests and tools go to a separate data
array that the firmware never references.  Outputs are rewritten only when
their content changes.
"""
import argparse
import heapq
import json
import math
import re
import sys
from collections import Counter

from gen_common import read_literals, read_sources, write_if_changed

FNV_OFFSET = 0xcbf29ce484222325
FNV_PRIME = 0x100000001b3
WORD_FIRST = 128          # symbols 128.. are dictionary words
WORD_MAX_COUNT = 85       # symbols 128..212
WORD_MIN_LEN, WORD_MAX_LEN = 2, 11
QSTR_REF = 1
QSTR_ID_BITS = 11

# Token representation while compressing: a message is a Python str in
# which a character stands for itself, chr(WORD_TOK + w) for word w and
# chr(QSTR_TOK + id) for a reference to interned string id.
WORD_TOK = 0xF0000
QSTR_TOK = 0xF1000


def fail(msg):
    sys.exit('gen_messages: ' + msg)


def fnv1a64(data):
    h = FNV_OFFSET
    for b in data:
        h ^= b
        h = (h * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


# --- scanning the sources ----------------------------------------------------

TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<str>(?P<prefix>u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<num>\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.'])*)
  | (?P<punct>::|->|[^\s])
''', re.S | re.X)


def tokenize(text, path):
    toks = []
    pos = 0
    n = len(text)
    while pos < n:
        m = TOKEN.match(text, pos)
        if m is None:
            fail('%s: cannot read the source at offset %d' % (path, pos))
        pos = m.end()
        kind = m.lastgroup
        if kind in ('ws', 'comment'):
            continue
        if kind == 'raw':
            toks.append(('str', m.group('rawbody').encode('utf-8'), m.group(0)))
        elif kind == 'str':
            if m.group('prefix') in ('u', 'U', 'L'):
                toks.append(('other', None, m.group(0)))
            else:
                toks.append(('str', unescape(m.group('body'), path), m.group(0)))
        else:
            toks.append((kind, None, m.group(0)))
    return toks


ESCAPES = {'n': 10, 't': 9, 'r': 13, 'a': 7, 'b': 8, 'f': 12, 'v': 11,
           '\\': 92, '"': 34, "'": 39, '?': 63}


def unescape(body, path):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        e = body[i + 1]
        if e in ESCAPES:
            out.append(ESCAPES[e])
            i += 2
        elif e in '01234567':
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in '01234567':
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        elif e == 'x':
            j = i + 2
            while j < len(body) and body[j] in '0123456789abcdefABCDEF':
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif e in 'uU':
            width = 4 if e == 'u' else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode('utf-8')
            i += 2 + width
        else:
            fail('%s: unknown escape \\%s in a string literal' % (path, e))
    return bytes(out)


def split_args(toks, start):
    """The arguments of the call whose '(' is toks[start]: lists of tokens."""
    depth = 0
    args = [[]]
    i = start
    while i < len(toks):
        kind, _, text = toks[i]
        if kind == 'punct' and text in '([{':
            depth += 1
            if depth > 1:
                args[-1].append(toks[i])
        elif kind == 'punct' and text in ')]}':
            depth -= 1
            if depth == 0:
                return args
            args[-1].append(toks[i])
        elif kind == 'punct' and text == ',' and depth == 1:
            args.append([])
        else:
            args[-1].append(toks[i])
        i += 1
    return args


MESSAGE_TYPE = 'ov_rom_error_text_t'
# Spellings that make a message out of a literal directly.
MESSAGE_MAKERS = {'OV_ERROR_TEXT': {0}, MESSAGE_TYPE: {0}}


def message_params(files):
    """Map function name -> indices of its ov_rom_error_text_t parameters."""
    params = {k: set(v) for k, v in MESSAGE_MAKERS.items()}
    for toks in files.values():
        for i in range(len(toks) - 1):
            kind, _, name = toks[i]
            if kind != 'ident' or toks[i + 1][2] != '(':
                continue
            args = split_args(toks, i + 1)
            for idx, arg in enumerate(args):
                words = [t[2] for t in arg]
                # A parameter declaration: the type, maybe const, then a name.
                if words and words[0] in (MESSAGE_TYPE, 'const') and MESSAGE_TYPE in words[:2] \
                        and all(t[0] in ('ident',) for t in arg):
                    params.setdefault(name, set()).add(idx)
    return params


def collect(files, params):
    """The literal messages passed where a message is expected: text -> first place."""
    found = {}
    for path, toks in files.items():
        for i in range(len(toks) - 1):
            kind, _, name = toks[i]
            if kind != 'ident' or name not in params or toks[i + 1][2] != '(':
                continue
            args = split_args(toks, i + 1)
            for idx in params[name]:
                if idx >= len(args) or not args[idx]:
                    continue
                arg = args[idx]
                if all(t[0] == 'str' for t in arg):
                    text = b''.join(t[1] for t in arg)
                    found.setdefault(text, path)
    return found


# --- choosing words and interned-string references ---------------------------

def embeddable(tok):
    """Can this token be a byte of a dictionary word?"""
    c = ord(tok)
    return c < WORD_FIRST or 213 <= c <= 255 or WORD_TOK <= c < WORD_TOK + WORD_MAX_COUNT


def symbol_of(tok):
    c = ord(tok)
    if c >= QSTR_TOK:
        return QSTR_REF
    if c >= WORD_TOK:
        return WORD_FIRST + (c - WORD_TOK)
    return c


class Chooser:
    """Greedy choice of words and references by estimated bits saved.

    Candidates are kept in a heap with their saving as last computed; the
    top one is recomputed against the current state and taken only if it
    still beats the next one (savings only shrink as more is replaced)."""

    def __init__(self, texts, qstrs):
        self.msgs = texts
        self.joined = '\0'.join(texts)
        self.words = []       # token strings, in order of choice
        self.refs = {}        # qstr text -> id
        self.qstrs = qstrs
        self.recount()

    def recount(self):
        cnt = Counter()
        for tok in self.joined:
            if tok != '\0':
                cnt[symbol_of(tok)] += 1
        self.freq = cnt
        self.total = sum(cnt.values())

    def cost(self, sym):
        f = self.freq.get(sym, 0)
        return math.log2(self.total / f) if f else 12.0

    def current_form(self, text):
        for w, form in enumerate(self.words):
            text = text.replace(form, chr(WORD_TOK + w))
        for q, qid in self.refs.items():
            text = text.replace(q, chr(QSTR_TOK + qid))
        return text

    def saving(self, cand):
        kind, text = cand
        form = self.current_form(text)
        if len(form) < 2 and kind == 'w':
            return None, form
        k = self.joined.count(form)
        if k < 2 and kind == 'w' or k < 1:
            return None, form
        old = k * sum(self.cost(symbol_of(t)) for t in form)
        total_new = self.total - k * (len(form) - 1)
        if kind == 'w':
            if len(self.words) >= WORD_MAX_COUNT or len(form) > WORD_MAX_LEN \
                    or not all(embeddable(t) for t in form):
                return None, form
            new = k * math.log2(total_new / k) + 8 * len(form) + 8
        else:
            f1 = self.freq.get(QSTR_REF, 0) + k
            new = k * (math.log2(total_new / f1) + QSTR_ID_BITS) + (0 if self.freq.get(QSTR_REF) else 8)
        return old - new, form

    def accept(self, cand, form):
        kind, text = cand
        if kind == 'w':
            tok = chr(WORD_TOK + len(self.words))
            self.words.append(form)
        else:
            tok = chr(QSTR_TOK + self.qstrs[text])
            self.refs[text] = self.qstrs[text]
        self.joined = self.joined.replace(form, tok)
        self.recount()

    def run(self):
        subs = Counter()
        for m in self.msgs:
            for i in range(len(m)):
                for n in range(WORD_MIN_LEN, WORD_MAX_LEN + 1):
                    if i + n > len(m):
                        break
                    subs[m[i:i + n]] += 1
        heap = []
        for text, k in subs.items():
            if k >= 2:
                s, _ = self.saving(('w', text))
                if s is not None and s > 0:
                    heap.append((-s, 'w', text))
        for text in self.qstrs:
            if len(text) >= 3 and text in self.joined:
                s, _ = self.saving(('q', text))
                if s is not None and s > 0:
                    heap.append((-s, 'q', text))
        heapq.heapify(heap)
        while heap:
            _, kind, text = heapq.heappop(heap)
            s, form = self.saving((kind, text))
            if s is None or s <= 0:
                continue
            if heap and s < -heap[0][0]:
                heapq.heappush(heap, (-s, kind, text))
                continue
            self.accept((kind, text), form)
        return self.joined.split('\0')


# --- the code -----------------------------------------------------------------

def huffman_lengths(freq):
    """Code length per symbol (at least 2 bits: the decoder has no 1-bit codes)."""
    syms = sorted(freq)
    if len(syms) == 1:
        return {syms[0]: 2}
    heap = [(freq[s], i, [s]) for i, s in enumerate(syms)]
    heapq.heapify(heap)
    depth = {s: 0 for s in syms}
    order = len(syms)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, order, a + b))
        order += 1
    # Raising a 1-bit code to 2 bits leaves the code prefix-free.
    return {s: max(2, d) for s, d in depth.items()}


def canonical(lengths_of):
    ordered = sorted(lengths_of, key=lambda s: (lengths_of[s], s))
    max_len = max(lengths_of.values())
    counts = [0] * max_len
    for s in ordered:
        counts[lengths_of[s] - 1] += 1
    codes = {}
    code = 0
    prev_len = 0
    for s in ordered:
        code <<= lengths_of[s] - prev_len
        prev_len = lengths_of[s]
        codes[s] = (code, prev_len)
        code += 1
    return counts, ordered, codes


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def bytes(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            chunk = self.bits[i:i + 8] + [0] * (8 - len(self.bits[i:i + 8]))
            out.append(int(''.join(map(str, chunk)), 2))
        return bytes(out)


def decode(msg, lengths, values, wlencount, words, qstr_text):
    """The decoder exactly as the firmware runs it: the build's round trip."""
    n = msg[0]
    out = bytearray()
    pos = [8]

    def bit():
        byte = 1 + (pos[0] - 8) // 8
        b = (msg[byte] >> (7 - (pos[0] % 8))) & 1 if byte < len(msg) else 0
        pos[0] += 1
        return b

    def emit(sym, depth):
        if WORD_FIRST <= sym < WORD_FIRST + WORD_MAX_COUNT:
            w = sym - WORD_FIRST
            start = 0
            length = 2
            for cnt in wlencount:
                if w < cnt:
                    break
                w -= cnt
                start += cnt * length
                length += 1
            for b in words[start + w * length:start + (w + 1) * length]:
                emit(b, depth + 1)
        else:
            out.extend(chr(sym).encode('utf-8'))

    while len(out) < n:
        code = mx = searched = length = 0
        while True:
            code = code * 2 + bit()
            length += 1
            if code < mx:
                break
            mx = mx * 2 + lengths[length]
            searched += lengths[length]
        sym = values[code + searched - mx]
        if sym == QSTR_REF:
            qid = 0
            for _ in range(QSTR_ID_BITS):
                qid = qid * 2 + bit()
            out.extend(qstr_text[qid])
        else:
            emit(sym, 0)
    return bytes(out)


def c_bytes(data, per_line=24):
    rows = []
    for i in range(0, len(data), per_line):
        rows.append('    ' + ', '.join(str(b) for b in data[i:i + per_line]) + ',')
    return '\n'.join(rows) if rows else '    0,'


def c_comment(text):
    s = text.decode('utf-8', 'replace').encode('ascii', 'backslashreplace').decode()
    s = s.replace('\r', '\\r').replace('\n', '\\n').replace('*/', '*\\/')
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--sources', required=True, help='file listing the firmware sources')
    ap.add_argument('--host-sources', required=True, help='file listing the tests and tools sources')
    ap.add_argument('--qstr-static', required=True)
    ap.add_argument('--header', required=True)
    ap.add_argument('--tables', required=True)
    ap.add_argument('--data', required=True, help='JSON file of the tables and every message')
    a = ap.parse_args()

    fw_files = {}
    host_files = {}
    for lst, into in ((a.sources, fw_files), (a.host_sources, host_files)):
        for p, text in read_sources(lst):
            into[p] = tokenize(text, p)
    params = message_params({**fw_files, **host_files})
    fw = collect(fw_files, params)
    host = {t: p for t, p in collect(host_files, params).items() if t not in fw}

    static = read_literals(a.qstr_static)
    qstr_text = {0: b''}
    qstrs = {}
    for i, t in enumerate(static, 1):
        qstr_text[i] = t.encode('utf-8')
        if i < (1 << QSTR_ID_BITS):
            qstrs.setdefault(t, i)

    all_texts = sorted(set(fw) | set(host))
    decoded = []
    for t in all_texts:
        where = fw.get(t) or host.get(t)
        if len(t) > 255:
            fail('%s: message longer than 255 bytes: %r' % (where, t[:60]))
        try:
            s = t.decode('utf-8')
        except UnicodeDecodeError:
            fail('%s: message is not UTF-8: %r' % (where, t))
        for ch in s:
            c = ord(ch)
            if c in (0, QSTR_REF) or WORD_FIRST <= c < 213 or c > 255:
                fail('%s: character U+%04X cannot be stored in a compressed message: %r' % (where, c, t))
        decoded.append(s)

    chooser = Chooser(decoded, qstrs)
    tokens = chooser.run() if decoded else []

    # Keep the words still in use (directly or inside other words) and
    # number them by length, then by order of choice.
    used = set()
    todo = [ord(t) - WORD_TOK for m in tokens for t in m if WORD_TOK <= ord(t) < QSTR_TOK]
    while todo:
        w = todo.pop()
        if w not in used:
            used.add(w)
            todo += [ord(t) - WORD_TOK for t in chooser.words[w] if WORD_TOK <= ord(t) < QSTR_TOK]
    order = sorted(used, key=lambda w: (len(chooser.words[w]), w))
    renum = {old: new for new, old in enumerate(order)}

    def remap(form):
        return ''.join(chr(WORD_TOK + renum[ord(t) - WORD_TOK]) if WORD_TOK <= ord(t) < QSTR_TOK else t
                       for t in form)

    tokens = [remap(m) for m in tokens]
    word_forms = [remap(chooser.words[w]) for w in order]
    wlencount = []
    words = bytearray()
    for form in word_forms:
        while len(wlencount) < len(form) - 1:
            wlencount.append(0)
        wlencount[len(form) - 2] += 1
        words += bytes(symbol_of(t) for t in form)

    freq = Counter(symbol_of(t) for m in tokens for t in m)
    lengths_of = huffman_lengths(freq) if freq else {ord(' '): 2}
    counts, values, codes = canonical(lengths_of)

    compressed = []
    for t, m in zip(all_texts, tokens):
        w = BitWriter()
        for tok in m:
            sym = symbol_of(tok)
            code, n = codes[sym]
            w.put(code, n)
            if sym == QSTR_REF:
                w.put(ord(tok) - QSTR_TOK, QSTR_ID_BITS)
        data = bytes([len(t)]) + w.bytes()
        back = decode(data, counts, values, wlencount, bytes(words), qstr_text)
        if back != t:
            fail('round trip failed: %r decodes as %r' % (t, back))
        compressed.append(data)

    by_hash = {}
    for t in all_texts:
        h = fnv1a64(t)
        if h in by_hash:
            fail('two messages share a hash: %r and %r' % (by_hash[h], t))
        by_hash[h] = t

    # The data arrays: firmware messages first, then those only tests and tools use.
    fw_data = bytearray()
    host_data = bytearray()
    place = {}
    for t, data in zip(all_texts, compressed):
        if t in fw:
            place[t] = ('ov_message_data', len(fw_data))
            fw_data += data
        else:
            place[t] = ('ov_message_host_data', len(host_data))
            host_data += data

    hdr = ['// Generated by tools/gen_messages.py: every message of the sources, compressed,',
           '// and their index by text hash (see py/message.h).', '#pragma once', '',
           'inline constexpr uint8_t ov_message_data[] = {', c_bytes(fw_data), '};',
           'inline constexpr uint8_t ov_message_host_data[] = {', c_bytes(host_data), '};', '',
           'inline constexpr size_t ov_message_count = %d;' % len(all_texts),
           'inline constexpr ov_message_index_entry_t ov_message_index[] = {']
    for h in sorted(by_hash):
        t = by_hash[h]
        arr, off = place[t]
        hdr.append('    {0x%016xull, &%s[%d]},  // %s' % (h, arr, off, c_comment(t)))
    hdr += ['};', '']

    tab = ['// Generated by tools/gen_messages.py: the decoder tables of the message store.', '',
           'static const uint8_t message_lengths[] = {%s};' % ', '.join(map(str, counts)),
           'static const uint8_t message_values[] = {', c_bytes(values), '};',
           'static const uint8_t message_wlencount[] = {%s};' % (', '.join(map(str, wlencount)) or '0'),
           'static const uint8_t message_words[] = {', c_bytes(words), '};',
           'const ov_message_tables_t ov_message_tables = {message_lengths, %d, message_values, %d,' % (
               len(counts), len(values)),
           '                                               message_wlencount, %d, message_words};' % len(wlencount),
           '']

    plain = sum(len(t) for t in fw)
    packed = len(fw_data)
    tables = len(counts) + len(values) + len(wlencount) + len(words)
    info = {
        'lengths': counts, 'values': values, 'wlencount': wlencount, 'words': list(words),
        'firmware': {'messages': len(fw), 'plain_bytes': plain, 'compressed_bytes': packed,
                     'table_bytes': tables},
        'messages': [{'text': t.decode('utf-8'), 'firmware': t in fw, 'data': list(d)}
                     for t, d in zip(all_texts, compressed)],
    }
    write_if_changed(a.header, '\n'.join(hdr))
    write_if_changed(a.tables, '\n'.join(tab))
    write_if_changed(a.data, json.dumps(info, indent=0, ensure_ascii=False) + '\n')


if __name__ == '__main__':
    main()
