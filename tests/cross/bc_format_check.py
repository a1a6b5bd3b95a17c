#!/usr/bin/env python3
"""Check compiled code blocks against the bytecode format, from outside.

An encoder and decoder of the format written independently of the
firmware: for every file given, `ovy-cross --raw FILE` dumps the module's
tables and code blocks; each block is decoded (signature, sizes, code info,
parameter names, line table, cell list, instructions) and then encoded
again from the decoded values alone.  The two byte strings must be equal,
which checks the varints, the small-int operands, the signature and sizes
bit packing, and the line table's entry choice.  On top:

  - every jump lands on an instruction start of its own block, and uses the
    1-byte form exactly when the distance fits it;
  - one-byte opcode forms are used wherever they exist (small ints -16..47,
    fast locals 0..15);
  - qstr and object operands index the module's tables; MAKE_* child
    indices cover the block's children;
  - the compiler never crashes or stops on an internal error (a file it
    rejects must exit 1 with an exception);
  - the line table splits into runs, each the canonical encoding of one
    (bytes, lines) advance with at least one line.

Usage: bc_format_check.py OVY_CROSS FILE_OR_DIR...   (exit 1 on any failure)
"""
import os
import subprocess
import sys

# Operand kinds by opcode, from the format's opcode table.
NONE, QSTR, UINT, SINT, CHILD_BYTE, JUMP_S, JUMP_U, JUMP_S_BYTE = range(8)


def opcode_kind(op):
    if 0x70 <= op <= 0xCF or 0xD0 <= op <= 0xD3 or 0xD7 <= op <= 0xF9:
        return NONE
    if 0x10 <= op <= 0x1C:
        return QSTR
    if op in (0x20, 0x21):
        return CHILD_BYTE
    if op == 0x22:
        return SINT
    if 0x23 <= op <= 0x37:
        return UINT
    if op == 0x40:
        return JUMP_S_BYTE
    if 0x42 <= op <= 0x44:
        return JUMP_S
    if 0x45 <= op <= 0x4B:
        return JUMP_U
    if 0x50 <= op <= 0x5F or 0x62 <= op <= 0x69:
        return NONE
    return None


class Bad(Exception):
    pass


# --- encoders -------------------------------------------------------------------

def enc_uint(v):
    groups = [v & 0x7F]
    v >>= 7
    while v:
        groups.append(v & 0x7F)
        v >>= 7
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def enc_sint(v):
    groups = []
    while True:
        groups.append(v & 0x7F)
        v >>= 7
        if (v == 0 and not groups[-1] & 0x40) or (v == -1 and groups[-1] & 0x40):
            break
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def enc_signature(S, E, F, A, K, D):
    out = [((S & 0xF) << 3) | ((E & 1) << 2) | (A & 3)]
    S >>= 4
    E >>= 1
    A >>= 2
    while S or E or F or A or K or D:
        out[-1] |= 0x80
        out.append(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) | ((E & 1) << 1) | (D & 1))
        S >>= 2
        E >>= 1
        F >>= 1
        A >>= 1
        K >>= 1
        D >>= 1
    return bytes(out)


def enc_sizes(I, C):
    out = []
    while True:
        z = ((I & 0x3F) << 1) | (C & 1)
        I >>= 6
        C >>= 1
        if I or C:
            out.append(z | 0x80)
        else:
            out.append(z)
            return bytes(out)


def enc_line_run(b, l):
    out = []
    while b or l:
        if l <= 6 or b > 15:
            eb = min(b, 31)
            el = 0 if b > 31 else min(l, 3)
            out.append((el << 5) | eb)
        else:
            eb = b
            el = min(l, 2047)
            out += [0x80 | ((el >> 8) << 4) | eb, el & 0xFF]
        b -= eb
        l -= el
    return bytes(out)


def enc_jump(op, dist, n_bytes):
    signed = op <= 0x44
    if n_bytes == 1:
        return bytes([(dist + 0x40) if signed else dist])
    v = dist + 0x4000 if signed else dist
    return bytes([0x80 | (v & 0x7F), (v >> 7) & 0xFF])


# --- decoders ---------------------------------------------------------------------

class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def byte(self):
        if self.pos >= len(self.data):
            raise Bad("ran off the end of the block")
        b = self.data[self.pos]
        self.pos += 1
        return b

    def uint(self):
        v = 0
        while True:
            b = self.byte()
            v = (v << 7) | (b & 0x7F)
            if not b & 0x80:
                return v

    def sint(self):
        first = self.data[self.pos]
        v = -1 if first & 0x40 else 0
        while True:
            b = self.byte()
            v = (v << 7) | (b & 0x7F)
            if not b & 0x80:
                return v

    def jump(self, signed):
        b = self.byte()
        if not b & 0x80:
            return (b - 0x40 if signed else b), 1
        b2 = self.byte()
        v = (b & 0x7F) | (b2 << 7)
        return (v - 0x4000 if signed else v), 2


def dec_signature(r):
    z = r.byte()
    S, E, F, A, K, D = (z >> 3) & 0xF, (z >> 2) & 1, 0, z & 3, 0, 0
    n = 0
    while z & 0x80:
        z = r.byte()
        F |= ((z >> 6) & 1) << n
        S |= ((z >> 4) & 3) << (4 + 2 * n)
        K |= ((z >> 3) & 1) << n
        A |= ((z >> 2) & 1) << (2 + n)
        E |= ((z >> 1) & 1) << (1 + n)
        D |= (z & 1) << n
        n += 1
    return S, E, F, A, K, D


def dec_sizes(r):
    I = C = n = 0
    while True:
        z = r.byte()
        I |= ((z >> 1) & 0x3F) << (6 * n)
        C |= (z & 1) << n
        n += 1
        if not z & 0x80:
            return I, C


def dec_line_entries(data):
    entries = []
    i = 0
    while i < len(data):
        z = data[i]
        if not z & 0x80:
            entries.append((z & 0x1F, (z >> 5) & 3, data[i:i + 1]))
            i += 1
        else:
            if i + 1 >= len(data):
                raise Bad("line table ends inside a two-byte entry")
            entries.append((z & 0xF, ((z & 0x70) << 4) | data[i + 1], data[i:i + 2]))
            i += 2
    return entries


def split_line_runs(entries):
    """Entries into runs, each the canonical encoding of its totals."""
    runs = []
    i = 0
    while i < len(entries):
        for k in range(len(entries) - i, 0, -1):
            chunk = entries[i:i + k]
            b = sum(e[0] for e in chunk)
            l = sum(e[1] for e in chunk)
            if l > 0 and enc_line_run(b, l) == b''.join(e[2] for e in chunk):
                runs.append((b, l))
                i += k
                break
        else:
            raise Bad("line table entry %d starts no canonical run" % i)
    return runs


# --- one block ----------------------------------------------------------------------

def check_block(block, n_qstr, n_obj, n_children):
    r = Reader(block)
    S, E, F, A, K, D = dec_signature(r)
    sig_end = r.pos
    I, C = dec_sizes(r)
    sizes_end = r.pos
    info_end = sizes_end + I
    name = r.uint()
    args = [r.uint() for _ in range(A + K)]
    for q in [name] + args:
        if q >= n_qstr:
            raise Bad("qstr index %d past the table (%d)" % (q, n_qstr))
    line_data = block[r.pos:info_end]
    if len(line_data) < 0 or info_end > len(block):
        raise Bad("code info runs past the block")
    runs = split_line_runs(dec_line_entries(line_data))
    cells = list(block[info_end:info_end + C])
    code = block[info_end + C:]
    n_state = S + 1
    for c in cells:
        if c >= n_state:
            raise Bad("cell local %d outside the state (%d)" % (c, n_state))

    # instructions
    starts = set()
    instrs = []
    cr = Reader(code)
    while cr.pos < len(code):
        at = cr.pos
        starts.add(at)
        op = cr.byte()
        kind = opcode_kind(op)
        if kind is None:
            raise Bad("invalid opcode 0x%02x at %d" % (op, at))
        arg = None
        if kind in (QSTR, UINT):
            arg = cr.uint()
        elif kind == SINT:
            arg = cr.sint()
        elif kind == CHILD_BYTE:
            arg = (cr.uint(), cr.byte())
        elif kind in (JUMP_S, JUMP_U, JUMP_S_BYTE):
            dist, n = cr.jump(kind != JUMP_U)
            after = cr.pos
            extra = cr.byte() if kind == JUMP_S_BYTE else None
            arg = (dist, n, after + dist, extra)
        instrs.append((at, op, kind, arg))

    # re-encode everything from the decoded values
    out = bytearray(enc_signature(S, E, F, A, K, D))
    if bytes(out) != block[:sig_end]:
        raise Bad("signature is not the canonical encoding of its values")
    out += enc_sizes(I, C)
    if bytes(out) != block[:sizes_end]:
        raise Bad("sizes are not the canonical encoding of their values")
    out += enc_uint(name)
    for q in args:
        out += enc_uint(q)
    for b, l in runs:
        out += enc_line_run(b, l)
    out += bytes(cells)
    children_used = set()
    for at, op, kind, arg in instrs:
        out.append(op)
        if kind == QSTR:
            if arg >= n_qstr:
                raise Bad("qstr index %d past the table at %d" % (arg, at))
            out += enc_uint(arg)
        elif kind == UINT:
            if op == 0x23 and arg >= n_obj:
                raise Bad("object index %d past the table at %d" % (arg, at))
            if op in (0x24, 0x26) and arg < 16:
                raise Bad("local %d at %d has a one-byte form" % (arg, at))
            if op in (0x32, 0x33):
                children_used.add(arg)
            out += enc_uint(arg)
        elif kind == SINT:
            if -16 <= arg < 48:
                raise Bad("small int %d at %d has a one-byte form" % (arg, at))
            out += enc_sint(arg)
        elif kind == CHILD_BYTE:
            children_used.add(arg[0])
            out += enc_uint(arg[0]) + bytes([arg[1]])
        elif kind in (JUMP_S, JUMP_U, JUMP_S_BYTE):
            dist, n, target, extra = arg
            if target not in starts:
                raise Bad("jump at %d lands at %d, not an instruction start" % (at, target))
            signed = kind != JUMP_U
            d1 = target - (at + 2)
            fits1 = (-64 <= d1 <= 63) if signed else (0 <= d1 <= 127)
            if fits1 != (n == 1):
                raise Bad("jump at %d to %d uses %d bytes" % (at, target, n))
            out += enc_jump(op, dist, n)
            if extra is not None:
                out.append(extra)
    if bytes(out) != block:
        for i, (x, y) in enumerate(zip(out, block)):
            if x != y:
                raise Bad("re-encoded block differs at byte %d" % i)
        raise Bad("re-encoded block has length %d, not %d" % (len(out), len(block)))
    if children_used != set(range(n_children)):
        raise Bad("children %s used, %d present" % (sorted(children_used), n_children))
    # the line for each instruction never goes back
    offsets = []
    off = line = 0
    for b, l in runs:
        off += b
        line += l
        offsets.append((off, line))
    if any(offsets[i][0] > offsets[i + 1][0] for i in range(len(offsets) - 1)):
        raise Bad("line table offsets go back")
    return len(code)


def check_file(tool, path):
    res = subprocess.run([tool, '--raw', path], capture_output=True, timeout=120)
    if res.returncode != 0:
        err = res.stderr.decode(errors='replace').strip().splitlines()
        if res.returncode != 1 or any('internal' in e for e in err):
            # a crash or an internal error is never an answer to bad source
            return False, "%s: exit %d: %s" % (path, res.returncode, err[-1] if err else '')
        return None, err[-1:]
    n_qstr = n_obj = 0
    blocks = []
    for line in res.stdout.decode('latin-1').splitlines():
        kind, _, rest = line.partition(' ')
        if kind == 'qstr':
            n_qstr += 1
        elif kind == 'obj':
            n_obj += 1
        elif kind == 'code':
            p, _, hexdata = rest.partition(' ')
            blocks.append((p, bytes.fromhex(hexdata)))
    paths = [p for p, _ in blocks]
    total = 0
    for p, data in blocks:
        n_children = sum(1 for q in paths if q.startswith(p + '.') and q.count('.') == p.count('.') + 1)
        try:
            total += check_block(data, n_qstr, n_obj, n_children)
        except Bad as e:
            return False, "%s: block %s: %s" % (path, p, e)
    return True, total


def python_files(args):
    """The files named and the .py files below the folders named, sorted."""
    files = []
    for arg in args:
        if os.path.isdir(arg):
            for root, _, names in os.walk(arg):
                files += [os.path.join(root, n) for n in sorted(names) if n.endswith('.py')]
        else:
            files.append(arg)
    return sorted(files)


def check_files(name, what, files, check):
    """Runs check(f) over files: (None, _) when f does not compile (not this
    check's business), (True, n) when n bytes passed, (False, text) for a
    failure.  Prints each failure and a summary; returns the exit status,
    1 also when no file was checked at all."""
    failures = checked = skipped = total = 0
    for f in files:
        ok, detail = check(f)
        if ok is None:
            skipped += 1
        elif ok:
            checked += 1
            total += detail
        else:
            failures += 1
            print("FAIL " + detail)
    print("%s: %d files checked (%d bytes %s), %d not compiled, %d failures"
          % (name, checked, total, what, skipped, failures))
    return 1 if failures or checked == 0 else 0


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    return check_files("bc_format_check", "of bytecode", python_files(sys.argv[2:]),
                       lambda f: check_file(tool, f))


if __name__ == '__main__':
    sys.exit(main())
