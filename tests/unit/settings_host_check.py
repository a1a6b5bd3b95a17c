"""The settings reader checked against outside references, through the
settings_probe tool (argv[1]):

- integer values against libc's strtol with base 0 as a 32-bit `long` has
  it (the host's 64-bit strtol, with the 32-bit range applied), after the
  reader's own rules for taking the value off its line;
- quoted values against Python's tomllib on the subset both accept: where
  both accept a file, the str must be the same; where only one does, the
  case must fall under one of the listed differences (DIFFERENCES);
- typed unquoted values against tomllib, agreements and differences in
  one table.

Cases are a fixed table plus random ones from a fixed seed.
"""
import ctypes
import random
import re
import subprocess
import sys
import tomllib
from collections import Counter, namedtuple

OK, OPEN, UNICODE, LENGTH, NOT_FOUND, BAD = range(6)
Result = namedtuple('Result', 'raw quoted value int_code int_value obj_code obj')

PROBE = sys.argv[1]
failures = []


def fail(msg):
    failures.append(msg)


def probe(cases):
    """cases: [(file bytes, key str)] -> [Result]"""
    lines = ''.join('%s %s\n' % (c.hex() or '-', k.encode().hex() or '-') for c, k in cases)
    out = subprocess.run([PROBE], input=lines.encode(), capture_output=True, check=True, timeout=240)
    rows = out.stdout.decode().splitlines()
    assert len(rows) == len(cases), (len(rows), len(cases), out.stderr[-2000:])
    results = []
    for row in rows:
        f = row.split()
        assert len(f) == 7, row
        results.append(Result(int(f[0]), f[1] == '1', b'' if f[2] == '-' else bytes.fromhex(f[2]),
                              int(f[3]), int(f[4]), int(f[5]), f[6]))
    return results


# ---- integers against strtol ------------------------------------------------------------

libc = ctypes.CDLL(None, use_errno=True)
libc.strtol.restype = ctypes.c_long
libc.strtol.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
ERANGE = 34
C_SPACE = b' \t\n\v\f\r'


def strtol32(text):
    """(code, value) of the reader's int rules over an extracted value."""
    if len(text) >= 16:
        return LENGTH, None  # the int reader's buffer is 16 bytes with the NUL
    buf = ctypes.create_string_buffer(text)
    end = ctypes.c_char_p()
    ctypes.set_errno(0)
    v = libc.strtol(buf, ctypes.byref(end), 0)
    err = ctypes.get_errno()
    used = ctypes.cast(end, ctypes.c_void_p).value - ctypes.addressof(buf)
    if used == 0 or err == ERANGE or not -2**31 <= v < 2**31:
        return BAD, None
    if any(c not in C_SPACE for c in text[used:]):
        return BAD, None  # only white space may follow (a NUL byte is none)
    return OK, v


def unquoted_value(rest):
    """The reader's unquoted value after "= ": up to a # or the line's end,
    trailing blanks dropped; None when there is no value."""
    rest = rest.lstrip(b' \t\r')
    if not rest or rest[:1] == b'\n':
        return None
    v = re.split(rb'[#\n]', rest, maxsplit=1)[0]
    return v.rstrip(b' \t\r')


INT_TABLE = [b'0', b'42', b'-42', b'+7', b'0x10000', b'0X7FFFFFFF', b'-0x80000000', b'0x80000000', b'010',
             b'08', b'0x', b'0xg', b'2147483647', b'2147483648', b'-2147483648', b'-2147483649', b'1_000',
             b'1.5', b'1e3', b'12abc', b'\f5', b'\v-3', b'5\f', b'5\v', b'5 # c', b'5\x00', b'\x005', b'- 5',
             b'99999999999999999999', b'000000000000001', b'0000000000000001', b'0b101', b'0o17', b'true']


def random_int_text(rnd):
    parts = [rnd.choice([b'', b'', b'\f', b'\v']), rnd.choice([b'', b'+', b'-', b'--']),
             rnd.choice([b'', b'0', b'0x', b'0X', b'00', b'0b']),
             bytes(rnd.choice(b'0123456789abcdefABCDEF_') for _ in range(rnd.randrange(0, 13))),
             rnd.choice([b'', b'', b' ', b'\t', b'x', b'.5', b' 1', b'\f', b'\x00', b'L', b'#x', b'\r'])]
    return b''.join(parts)


def check_ints(rnd):
    texts = INT_TABLE + [random_int_text(rnd) for _ in range(3000)]
    results = probe([(b'J = 1\nK = ' + t + b'\n', 'K') for t in texts])
    for t, r in zip(texts, results):
        v = unquoted_value(t)
        want = (BAD, None) if v is None else strtol32(v)
        got = (r.int_code, r.int_value if r.int_code == OK else None)
        if got != want:
            fail('int %r: reader %r, strtol %r' % (t, got, want))
        # The typed reader takes the same ints (true/false come first).
        if want[0] == OK and v not in (b'true', b'false') and r.obj != 'i:%d' % want[1]:
            fail('int %r: typed value %r, strtol %r' % (t, r.obj, want))


# ---- quoted values against tomllib ---------------------------------------------------------

# Where the reader and tomllib may part, as the reader's rules define them:
# the side that accepts the file, and a test over the file.  A
# disagreement must match a difference of the side that accepted.
READER, TOML = 'reader accepts', 'tomllib accepts'
DIFFERENCES = {
    # \v is an escape here (VT); TOML has none.
    'escape \\v': (READER, lambda line: b'\\v' in strip_pairs(line)),
    # A backslash before any other byte stands for that byte; TOML refuses it.
    'other escapes': (READER, lambda line: re.search(rb'\\[^btnfr"\\uUv]', strip_pairs(line)) is not None),
    # \u and \U digits are read with strtoul, which also takes a sign, blanks and 0x.
    'lax \\u digits': (READER, lambda line: re.search(rb'\\(u.{0,4}|U.{0,8})[+\- x]', line) is not None),
    # Control characters and DEL pass through as value bytes; TOML refuses them raw.
    'raw control bytes': (READER, lambda line: re.search(rb'[\x00-\x08\x0b-\x1f\x7f]', line.rstrip(b'\n')) is not None),
    # A CR is white space anywhere on a line; TOML allows it only before LF.
    'bare CR': (READER, lambda line: re.search(rb'\r(?!\n)', line) is not None),
    # Only the value is decoded as UTF-8; bytes in a trailing comment are not looked at.
    'undecoded comment': (READER, lambda line: not valid_utf8(line)),
    # Three quotes open a multi-line string in TOML; here they are an empty
    # string followed by junk.
    'multi-line quotes': (TOML, lambda line: b'"""' in line),
}


def strip_pairs(line):
    """The line with every escaped backslash (a \\\\ pair) taken out."""
    return line.replace(b'\\\\', b'')


def valid_utf8(b):
    try:
        b.decode('utf-8')
        return True
    except UnicodeDecodeError:
        return False


PIECES = ['a', 'Z', ' ', '#', "'", '=', '[', 'é', '😀', '\\n', '\\t', '\\"', '\\\\', '\\b', '\\f', '\\r',
          '\\u00e9', '\\u0041', '\\U0001F600', '\\U0010FFFF', '\\U00110000', '\\uD800', '\\uDFFF', '\\u12',
          '\\uZZZZ', '\\u+041', '\\u 041', '\\u-001', '\\U0x01F600', '\\v', '\\q', '\\e', '\\x41', '\\ ',
          '\x01', '\x7f', '\x00', '\t', '\r', '\\', '"']
TAILS = [b'', b'', b' ', b' # comment', b'#c', b' x', b'\r', b' "', b'\t# \xff', b' #\x01']


def random_quoted_file(rnd):
    body = ''.join(rnd.choice(PIECES) for _ in range(rnd.randrange(0, 6))).encode()
    if rnd.random() < 0.05:
        body += b'\xff'
    line = b'K = "' + body + b'"' + rnd.choice(TAILS)
    return line + (b'\n' if rnd.random() < 0.9 else b'')


QUOTED_TABLE = [b'K = "plain"\n', b'K = "x # y" # c\n', b'K = "a\\"b"\n', b'K = "caf\\u00e9"\n',
                b'K="\\U0001F600"\n', b'K = ""\n', b'K = "\\\\v"\n', b'K = "a"\r\n', b'K = "\\v"\n',
                b'K = "\\q"\n', b'K = "\x01"\n', b'K = "\\U00110000"\n', b'K = "\\uD800"\n', b'K = "open\n',
                b'K = "a" b\n', b'K = "\\u+041"\n', b'K = "a"""\n', b'K = """a"""\n', b'K = "\xc3"\n']


def toml_str(data):
    """The str tomllib reads for K, or None when it refuses the file."""
    try:
        v = tomllib.loads(data.decode('utf-8')).get('K')
    except (UnicodeDecodeError, tomllib.TOMLDecodeError):
        return None
    return v if isinstance(v, str) else None


def check_quoted(rnd):
    files = QUOTED_TABLE + [random_quoted_file(rnd) for _ in range(6000)]
    results = probe([(f, 'K') for f in files])
    seen = Counter()
    agreed = 0
    for f, r in zip(files, results):
        want = toml_str(f)
        got = None
        if r.obj_code == OK and r.obj.startswith('s:'):
            got = b''.decode() if r.obj == 's:-' else bytes.fromhex(r.obj[2:]).decode('utf-8')
        if r.obj_code == OK and r.raw == OK and r.value != got.encode('utf-8'):
            fail('%r: raw %r and typed %r differ' % (f, r.value, got))
        if want is not None and got is not None:
            agreed += 1
            if want != got:
                fail('%r: reader %r, tomllib %r' % (f, got, want))
            continue
        if want is None and got is None:
            continue
        side = READER if got is not None else TOML
        why = [name for name, (s, test) in DIFFERENCES.items() if s == side and test(f)]
        if not why:
            fail('%r: reader %r, tomllib %r, and no listed difference of the side that accepts explains it'
                 % (f, got, want))
        seen.update(why)
    if agreed < 500:
        fail('only %d files that both accept: the generator has drifted' % agreed)
    return seen


# ---- typed unquoted values -----------------------------------------------------------------

# (value text, the reader's typed value, tomllib's value; None: refused)
TYPED = [
    (b'true', 'b:1', True), (b'false', 'b:0', False), (b'0x10', 'i:16', 16), (b'-5', 'i:-5', -5),
    (b'+5', 'i:5', 5), (b'1.5', 'f:1.5', 1.5), (b'-0.25', 'f:-0.25', -0.25), (b'1e3', 'f:1000', 1000.0),
    (b'inf', 'f:inf', float('inf')), (b'-inf', 'f:-inf', float('-inf')),
    # differences: strtol's octal, 32-bit ints, the float parser's underscores and words
    (b'010', 'i:8', None), (b'3000000000', 'f:3e+09', 3000000000), (b'1_000', 'f:1000', 1000),
    (b'Infinity', 'f:inf', None), (b'0o17', None, 15), (b'0b101', None, 5), (b'True', None, None),
    (b'plain text', None, None), (b'1979-05-27', None, 'date'), (b"'lit'", None, 'lit'),
]


def check_typed():
    results = probe([(b'K = ' + t + b'\n', 'K') for t, _, _ in TYPED])
    for (t, want_ours, want_toml), r in zip(TYPED, results):
        got = r.obj if r.obj_code == OK else None
        if got != want_ours:
            fail('typed %r: reader %r, expected %r' % (t, got, want_ours))
        try:
            tv = tomllib.loads((b'K = ' + t + b'\n').decode()).get('K')
            if want_toml == 'date':
                tv = 'date' if not isinstance(tv, (str, int, float, bool)) else tv
        except tomllib.TOMLDecodeError:
            tv = None
        if tv != want_toml:
            fail('typed %r: tomllib %r, table says %r' % (t, tv, want_toml))


def main():
    rnd = random.Random(1729)
    check_ints(rnd)
    seen = check_quoted(rnd)
    check_typed()
    for name in DIFFERENCES:
        print('difference %-18s %5d files' % (name, seen[name]))
    for f in failures[:40]:
        print('FAIL', f)
    if failures:
        print('%d failures' % len(failures))
        return 1
    print('settings reader agrees with strtol and tomllib')
    return 0


if __name__ == '__main__':
    sys.exit(main())
