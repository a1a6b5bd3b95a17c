#!/usr/bin/env python3
"""Folded constants against CPython's evaluation of the same expression.

For each expression E below, `ovy-cross --parse` is run on "x = E" and the
assigned value read from the tree dump.  When the parser folded E (an
"int V" leaf, or a const_object holding a float), V must equal what CPython
computes, a float rounded to single precision and through the value word's
boxing (its two lowest mantissa bits are refilled from the two above).
When it did not fold E, CPython must raise, or give a result that is not
an int, or an int outside the small-int range, or E must be listed in
BIG_INTERMEDIATE (an int result reached through a step beyond the small
range: folded once big integers exist).

Exit status 1 on any disagreement, with one line per case.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

SMALL_INT_MAX = (1 << 30) - 1
SMALL_INT_MIN = -(1 << 30)

EXPRESSIONS = [
    '1 + 2 * 3', '(1 + 2) * 3', '10 - 4 - 3', '2 * 3 * 4 // 5', '-7 // 2', '7 // -2', '-7 // -2',
    '-7 % 3', '7 % -3', '-7 % -3', '0 % 5', '17 % 5 * 3', '100 // 7 % 4',
    '1 << 10', '1 << 29', '1 << 30', '-1 << 29', '-1 << 30', '1 << 31', '1 << 100', '0 << 100',
    '1 >> 1', '-1 >> 1', '-5 >> 1', '12345 >> 100', '-12345 >> 100', '1 << -1', '1 >> -1',
    '5 & 3', '5 | 3', '5 ^ 3', '~0', '~-1', '~1073741823', '-5 & 0xff', '1 | 2 ^ 3 & 4',
    '2 ** 10', '2 ** 29', '2 ** 30', '(-2) ** 30', '(-2) ** 29', '-2 ** 2', '2 ** 3 ** 2', '0 ** 0',
    '0 ** 5', '1 ** 1000000000', '(-1) ** 1000000001', '3 ** 19', '3 ** 20', '2 ** -1', '10 ** 9',
    '+5', '-5', '--5', '-+-5', '-(-1073741823)', '-1073741823 - 1', '-1073741823 - 2',
    '1073741823 + 1', '32768 * 32768', '32768 * 32767', '-32768 * 32768',
    '1 // 0', '1 % 0', '0 // 0', '1 / 0', '6 / 3', '7 / 2', '1 @ 2',
    '2 ** 0.5', '1.5 + 1', '-1.5', '-0.0', '+2.5', '1.0 // 0', '~1.5', '0.1', '1e38 * 10',
    '0x7fff * 0x7fff', '0o777 | 0b1010', '1_000 * 1_000', '(1 << 40) >> 20', '(2 ** 40) // 2 ** 20',
    'errno.ENOENT * 2',
]

# Exact int results that go through a value beyond the small-int range.
BIG_INTERMEDIATE = {'(1 << 40) >> 20', '(2 ** 40) // 2 ** 20', '-1073741823 - 2 + 1'}

ERRNO = {'ENOENT': 2}


def boxed_single(v):
    """v as a single-precision float held in a value word."""
    if math.isnan(v):
        return v
    try:
        (b,) = struct.unpack('<I', struct.pack('<f', v))
    except OverflowError:
        return math.copysign(math.inf, v)
    b = (b & ~3) | ((b >> 2) & 3)
    return struct.unpack('<f', struct.pack('<I', b & 0xFFFFFFFF))[0]


def folded_value(dump):
    """The folded constant of "x = E" from the dump, or None when not folded."""
    lines = dump.splitlines()
    if len(lines) < 3 or lines[0] != 'expr_stmt @1' or lines[1] != '  id x':
        raise ValueError('unexpected tree:\n' + dump)
    value = lines[2].strip()
    if value.startswith('int ') and len(lines) == 3:
        return int(value[4:])
    if value.startswith('const_object') and len(lines) == 4 and lines[3].strip().startswith('float '):
        return float(lines[3].strip()[6:])
    return None


def main():
    if len(sys.argv) != 2:
        print('usage: parse_fold.py path/to/ovy-cross', file=sys.stderr)
        return 2
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'fold.py')
        for expr in EXPRESSIONS:
            with open(path, 'w') as f:
                f.write('x = %s\n' % expr)
            proc = subprocess.run([tool, '--parse', path], capture_output=True, text=True, timeout=60)
            if proc.returncode != 0:
                print('FAIL %s: ovy-cross: %s' % (expr, proc.stderr.strip().splitlines()[-1:]))
                failures += 1
                continue
            ours = folded_value(proc.stdout)
            try:
                want = eval(expr, {'errno': type('errno', (), ERRNO)})
                raised = None
            except Exception as e:  # the run-time error folding must leave alone
                want, raised = None, type(e).__name__
            if ours is not None:
                if raised is not None:
                    print('FAIL %s: folded to %r, CPython raises %s' % (expr, ours, raised))
                    failures += 1
                elif isinstance(want, float) or isinstance(ours, float):
                    w = boxed_single(float(want))
                    ours = struct.unpack('<f', struct.pack('<f', ours))[0]  # printed with 9 digits: exact
                    same = (math.isnan(w) and math.isnan(ours)) or (w == ours and math.copysign(1, w) == math.copysign(1, ours))
                    if not same:
                        print('FAIL %s: folded to %r, CPython gives %r (single, boxed %r)' % (expr, ours, want, w))
                        failures += 1
                elif ours != want or isinstance(want, bool):
                    print('FAIL %s: folded to %r, CPython gives %r' % (expr, ours, want))
                    failures += 1
            else:
                must_fold = (raised is None and type(want) is int and SMALL_INT_MIN <= want <= SMALL_INT_MAX
                             and expr not in BIG_INTERMEDIATE)
                if must_fold:
                    print('FAIL %s: not folded, CPython gives %r' % (expr, want))
                    failures += 1
    print('parse_fold: %d expressions, %d failures' % (len(EXPRESSIONS), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
