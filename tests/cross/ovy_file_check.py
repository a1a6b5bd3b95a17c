#!/usr/bin/env python3
"""Check .ovy files written by ovy-cross against the file format, from outside.

A reader and writer of the compiled-module format written independently of
the firmware.  For every source file given, `ovy-cross FILE -o OUT.ovy`
writes the compiled module; the file is decoded field by field (header,
qstr table by static number or by text, every constant object, the
raw-code tree), each code block is checked by the bytecode decoder of
bc_format_check.py, and the whole file is encoded again from the decoded
values alone: the bytes must be equal.  On top, the qstr texts and the
constant count agree with `ovy-cross --raw FILE`, and a static number means
the same text in every file.

Usage: ovy_file_check.py OVY_CROSS FILE_OR_DIR...   (exit 1 on any failure)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bc_format_check import Bad, check_block, check_files, enc_uint, python_files  # noqa: E402
from bc_format_check import Reader as BlockReader  # noqa: E402

NONE, FALSE, TRUE, ELLIPSIS, STR, BYTES, INT, FLOAT, COMPLEX, TUPLE = range(1, 11)
STATIC_TEXTS = {}  # static number -> text, across files


class Reader(BlockReader):
    """The block decoder's reader over a whole file, with fields of a given
    length."""

    def byte(self):
        if self.pos >= len(self.data):
            raise Bad("file ends at byte %d" % self.pos)
        return super().byte()

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Bad("file ends inside a %d-byte field" % n)
        self.pos += n
        return self.data[self.pos - n:self.pos]


def dec_obj(r):
    kind = r.byte()
    if kind in (NONE, FALSE, TRUE, ELLIPSIS):
        return (kind,)
    if kind == TUPLE:
        return (kind, [dec_obj(r) for _ in range(r.uint())])
    if kind in (STR, BYTES, INT, FLOAT, COMPLEX):
        text = r.take(r.uint())
        if kind in (STR, BYTES) and r.byte() != 0:
            raise Bad("string constant without its 0 byte")
        if kind == STR:
            text.decode('utf-8', 'surrogatepass')  # lone surrogates are kept as written
        elif kind == INT:
            int(text.decode('ascii'), 10)
        elif kind == FLOAT:
            float(text.decode('ascii'))
        elif kind == COMPLEX:
            complex(text.decode('ascii'))
        return (kind, text)
    raise Bad("unknown object kind %d" % kind)


def enc_obj(o):
    kind = o[0]
    if kind == TUPLE:
        return bytes([kind]) + enc_uint(len(o[1])) + b''.join(enc_obj(x) for x in o[1])
    if len(o) == 1:
        return bytes([kind])
    zero = b'\0' if kind in (STR, BYTES) else b''
    return bytes([kind]) + enc_uint(len(o[1])) + o[1] + zero


def dec_raw_code(r, path):
    k = r.uint()
    if k & 3:
        raise Bad("raw code %s of kind %d" % (path, k & 3))
    block = r.take(k >> 3)
    children = []
    if k & 4:
        children = [dec_raw_code(r, "%s.%d" % (path, i)) for i in range(r.uint())]
    return (path, block, children, bool(k & 4))


def enc_raw_code(rc):
    _, block, children, flagged = rc
    out = enc_uint((len(block) << 3) | (4 if flagged else 0)) + block
    if flagged:
        out += enc_uint(len(children)) + b''.join(enc_raw_code(c) for c in children)
    return out


def walk(rc):
    yield rc
    for c in rc[2]:
        yield from walk(c)


def check_file(tool, path, out_path):
    res = subprocess.run([tool, path, '-o', out_path], capture_output=True, timeout=120)
    if res.returncode == 1:
        return None, 0  # does not compile: not this check's business
    if res.returncode != 0:
        return False, "%s: exit %d: %s" % (path, res.returncode, res.stderr.decode(errors='replace').strip())
    with open(out_path, 'rb') as f:
        data = f.read()
    raw = subprocess.run([tool, '--raw', path], capture_output=True, timeout=120)
    raw_qstrs = [line.split(' ', 2)[2] if line.count(' ') >= 2 else ''
                 for line in raw.stdout.decode('latin-1').splitlines() if line.startswith('qstr ')]
    raw_objs = sum(1 for line in raw.stdout.decode('latin-1').splitlines() if line.startswith('obj '))
    try:
        r = Reader(data)
        header = r.take(4)
        if header != b'\x54\x06\x00\x1f':
            raise Bad("header %s" % header.hex())
        n_qstr, n_obj = r.uint(), r.uint()
        qstrs = []
        for i in range(n_qstr):
            v = r.uint()
            if v & 1:
                qstrs.append(('static', v >> 1))
                seen = STATIC_TEXTS.setdefault(v >> 1, raw_qstrs[i] if i < len(raw_qstrs) else None)
                if i < len(raw_qstrs) and seen != raw_qstrs[i]:
                    raise Bad("static qstr %d is %r here, %r elsewhere" % (v >> 1, raw_qstrs[i], seen))
            else:
                text = r.take(v >> 1)
                if r.byte() != 0:
                    raise Bad("qstr text without its 0 byte")
                qstrs.append(('text', text))
        objs = [dec_obj(r) for _ in range(n_obj)]
        top = dec_raw_code(r, "0")
        if r.pos != len(data):
            raise Bad("%d bytes after the raw code" % (len(data) - r.pos))
        if n_qstr != len(raw_qstrs) or n_obj != raw_objs:
            raise Bad("tables of %d qstrs, %d objects; --raw shows %d, %d"
                      % (n_qstr, n_obj, len(raw_qstrs), raw_objs))
        for rc in walk(top):
            if rc[3] and not rc[2]:
                raise Bad("block %s flags children but has none" % rc[0])
            check_block(rc[1], n_qstr, n_obj, len(rc[2]))
        again = header + enc_uint(n_qstr) + enc_uint(n_obj)
        for kind, v in qstrs:
            again += enc_uint((v << 1) | 1) if kind == 'static' else enc_uint(len(v) << 1) + v + b'\0'
        again += b''.join(enc_obj(o) for o in objs) + enc_raw_code(top)
        if again != data:
            raise Bad("re-encoding differs from byte %d"
                      % next(i for i in range(min(len(again), len(data)) + 1)
                             if i >= len(again) or i >= len(data) or again[i] != data[i]))
    except (Bad, ValueError, UnicodeDecodeError) as e:
        return False, "%s: %s" % (path, e)
    return True, len(data)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        out_path = os.path.join(tmp, 'out.ovy')
        return check_files("ovy_file_check", "written", python_files(sys.argv[2:]),
                           lambda f: check_file(tool, f, out_path))


if __name__ == '__main__':
    sys.exit(main())
