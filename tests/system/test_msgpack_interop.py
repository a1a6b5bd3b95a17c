"""The msgpack module checked from outside with Debian's python3-msgpack:
the library decodes what `tarnwick run` packs, and tarnwick decodes what
the library packs (with its float32, float64 and byte-string choices), on a
fixed table and on random nested values from a fixed seed.  Where our
packer picks another encoding than the library's, both are in ENCODINGS and
both must decode to the value."""
import os
import random
import subprocess
import sys
import tempfile
import unittest

try:
    import msgpack
except ImportError:
    # The library is Debian's package: run under Debian's interpreter.
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

EXE = os.environ.get('TARNWICK', '')

# value, our bytes, the library's bytes: each side's choice for one value.
ENCODINGS = [
    (-32, 'd0e0', 'e0'),
    (-33, 'd0df', 'd0df'),
    (128, 'd10080', 'cc80'),
    (255, 'd100ff', 'ccff'),
    (40000, 'd200009c40', 'cd9c40'),
    (65536, 'd200010000', 'ce00010000'),
    (2**30 - 1, 'd23fffffff', 'ce3fffffff'),
    (1.5, 'ca3fc00000', 'cb3ff8000000000000'),
    ((1, 2), '920102', '920102'),
    ('x' * 32, 'd920' + '78' * 32, 'd920' + '78' * 32),
    (msgpack.ExtType(3, b'abc'), 'c70303616263', 'c70303616263'),
    (msgpack.ExtType(3, b'a' * 16), 'd803' + '61' * 16, 'd803' + '61' * 16),
]

# Canonical form for comparing decoded values as text on both sides: map
# entries sorted (dict order is the implementation's), extensions as lists.
CANON = '''
def canon(v):
    if type(v).__name__ == 'ExtType':
        return ['ext', v.code, v.data]
    if isinstance(v, (list, tuple)):
        return [canon(x) for x in v]
    if isinstance(v, dict):
        return ['dict'] + sorted([[canon(k), canon(x)] for k, x in v.items()], key=repr)
    return v
'''

PACK_PROGRAM = '''import msgpack
from msgpack import ExtType
inf = float("inf")
VALUES = %s
for v in VALUES:
    print(msgpack.packb(v).hex())
'''

UNPACK_PROGRAM = CANON + '''import msgpack
while True:
    try:
        line = input()
    except EOFError:
        break
    print(repr(canon(msgpack.unpackb(bytes.fromhex(line)))))
'''


def exact_float(rnd):
    """A float both sides hold exactly, with the same short repr."""
    return rnd.randint(-4000, 4000) / 8


def random_text(rnd):
    n = rnd.choice([0, 1, 5, 31, 32, 100, 255, 256, 300])
    alphabet = 'abz09 "\\\n\x00\x7f\u00e9\u0100\u20ac\U0001f600'
    return ''.join(rnd.choice(alphabet) for _ in range(n))


def random_value(rnd, depth, wide_ints):
    kinds = ['int', 'str', 'bytes', 'float', 'const', 'ext'] + (['list', 'dict'] if depth < 4 else [])
    kind = rnd.choice(kinds)
    if kind == 'int':
        if wide_ints:
            return rnd.choice([rnd.randint(-2**63, 2**64 - 1), rnd.randint(-40000, 70000), rnd.randint(-40, 130)])
        return rnd.choice([rnd.randint(-2**30, 2**30 - 1), rnd.randint(-40000, 70000), rnd.randint(-40, 130)])
    if kind == 'str':
        return random_text(rnd)
    if kind == 'bytes':
        return bytes(rnd.randrange(256) for _ in range(rnd.choice([0, 1, 2, 255, 256, 300])))
    if kind == 'float':
        return exact_float(rnd)
    if kind == 'const':
        return rnd.choice([None, True, False])
    if kind == 'ext':
        return msgpack.ExtType(rnd.randint(0, 127), bytes(rnd.randrange(256) for _ in range(rnd.choice([0, 1, 2, 3, 4, 8, 16, 17, 300]))))
    n = rnd.choice([0, 1, 2, 15, 16, 20])
    if kind == 'list':
        return [random_value(rnd, depth + 1, wide_ints) for _ in range(n)]
    return {random_text(rnd): random_value(rnd, depth + 1, wide_ints) for _ in range(n)}


def canon(v):
    env = {}
    exec(CANON, env)
    return env['canon'](v)


def as_decoded(v):
    """What the library gives back for v: tuples become lists."""
    if isinstance(v, msgpack.ExtType):
        return v
    if isinstance(v, (list, tuple)):
        return [as_decoded(x) for x in v]
    if isinstance(v, dict):
        return {k: as_decoded(x) for k, x in v.items()}
    return v


class MsgpackInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_program(self, name, text, stdin=b''):
        with open(os.path.join(self.dir, name), 'w') as f:
            f.write(text)
        res = subprocess.run([EXE, 'run', '--ram', '0x400000', '--heap', '0x200000', name], cwd=self.dir,
                             input=stdin, capture_output=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr.decode(errors='replace')[-2000:])
        return res.stdout.decode().replace('\r\n', '\n').splitlines()

    def ours_pack(self, values):
        rows = self.run_program('pack.py', PACK_PROGRAM % repr(values))
        self.assertEqual(len(rows), len(values))
        return [bytes.fromhex(r) for r in rows]

    def ours_unpack(self, blobs):
        return self.run_program('unpack.py', UNPACK_PROGRAM, ''.join(b.hex() + '\n' for b in blobs).encode())

    def test_each_side_picks_its_encoding_and_both_decode(self):
        ours = self.ours_pack([v for v, _, _ in ENCODINGS])
        for (value, our_hex, lib_hex), got in zip(ENCODINGS, ours):
            with self.subTest(value=value):
                self.assertEqual(got.hex(), our_hex)
                self.assertEqual(msgpack.packb(value).hex(), lib_hex)
                for blob in (got, bytes.fromhex(lib_hex)):
                    self.assertEqual(msgpack.unpackb(blob, strict_map_key=False), as_decoded(value))
        rows = self.ours_unpack([bytes.fromhex(h) for _, _, h in ENCODINGS])
        for (value, _, _), row in zip(ENCODINGS, rows):
            self.assertEqual(row, repr(canon(value)))

    def test_the_library_decodes_what_we_pack(self):
        rnd = random.Random(56)
        values = [random_value(rnd, 0, False) for _ in range(300)]
        values += [{1: 2, -5: 'neg', 2.5: None}, {i: i for i in range(16)}, list(range(16)), [[[[]]]], -0.0,
                   float('inf'), float('-inf')]
        for value, blob in zip(values, self.ours_pack(values)):
            with self.subTest(value=repr(value)[:60]):
                self.assertEqual(msgpack.unpackb(blob, strict_map_key=False), as_decoded(value))

    def test_we_decode_what_the_library_packs(self):
        rnd = random.Random(65)
        values = [random_value(rnd, 0, True) for _ in range(300)]
        values += [2**64 - 1, -2**63, 2**32, -2**31 - 1, 2**31, 'x' * 65536, b'y' * 65536, list(range(70000))[:40],
                   {str(i): i for i in range(70)}, [0] * 70000]
        blobs = [msgpack.packb(v) for v in values]
        # The library's other choices: 32-bit floats, old-style raw strings.
        blobs += [msgpack.packb([0.5, -1024.25], use_single_float=True), msgpack.packb(b'\x00' * 40, use_bin_type=True)]
        values += [[0.5, -1024.25], b'\x00' * 40]
        rows = self.ours_unpack(blobs)
        self.assertEqual(len(rows), len(values))
        for value, row in zip(values, rows):
            with self.subTest(value=repr(value)[:60]):
                self.assertEqual(row, repr(canon(as_decoded(value))))

    def test_float64_is_narrowed_to_single_precision(self):
        rows = self.ours_unpack([msgpack.packb(0.1), msgpack.packb(1e300), msgpack.packb(-1e-300)])
        self.assertEqual(rows, ['0.1', 'inf', '-0.0'])


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
