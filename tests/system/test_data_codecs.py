"""hashlib, aesio and zlib checked from outside with real tools: digests
against sha1sum, sha256sum and openssl dgst (whole files and prefixes, fed
in uneven pieces); AES against the NIST SP 800-38A vectors and
python3-cryptography on random keys and lengths, call by call; zlib on
streams made by gzip, pigz -z, zlib-flate and CPython's zlib at every level
and wbits, damaged streams, and a decompression bomb that must cost the
program its heap and nothing more."""
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import unittest
import zlib

try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:
    # Debian's python3-cryptography belongs to Debian's python3.
    if sys.executable != '/usr/bin/python3':
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

EXE = os.environ.get('TARNWICK', '')


def run(program, *args, lines=(), ram=None, check=True):
    """Runs program with lines (text) as its standard input."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, 'prog.py'), 'w') as f:
            f.write(program)
        cmd = [EXE, 'run'] + (['--ram', str(ram)] if ram else []) + ['prog.py', *args]
        text = ''.join(line + '\n' for line in lines).encode()
        p = subprocess.run(cmd, cwd=folder, capture_output=True, timeout=120, input=text)
    if check and p.returncode != 0:
        raise AssertionError('exit %d\n%s%s' % (p.returncode, p.stdout.decode(errors='replace'),
                                                 p.stderr.decode(errors='replace')))
    return p


def tool_digest(cmd, path):
    """The hex digest a host tool prints: 'HEX  path' or 'ALG(path)= HEX'."""
    out = subprocess.run(cmd + [path], capture_output=True, check=True, text=True).stdout
    return out.split()[-1] if '= ' in out else out.split()[0]


# Input lines "new ALG" start a hash; "add HEX" feed it a piece and print
# the digest so far, so the running hash must survive digest().
HASH_PROGRAM = '''
import hashlib
try:
    while True:
        cmd, arg = input().split(" ", 1)
        if cmd == "new":
            h = hashlib.new(arg)
        else:
            h.update(bytes.fromhex(arg))
            print(h.digest().hex())
except EOFError:
    pass
'''


class Digests(unittest.TestCase):
    def test_files_and_prefixes_match_the_host_tools(self):
        rnd = random.Random(58)
        lines, expected = [], []
        with tempfile.TemporaryDirectory() as d:
            # Sizes around the 64-byte block and its padding boundary.
            for size in (0, 1, 55, 56, 63, 64, 65, 119, 1000, 70001):
                path = os.path.join(d, 'f%d.bin' % size)
                data = rnd.randbytes(size)
                with open(path, 'wb') as f:
                    f.write(data)
                for alg in ('sha1', 'sha256'):
                    lines.append('new ' + alg)
                    pos = 0
                    while pos < size or pos == 0:
                        n = min(rnd.choice((1, 7, 64, 100, 4096)), size - pos)
                        lines.append('add ' + data[pos:pos + n].hex())
                        pos += n
                        if pos == size:
                            tool = ['sha1sum'] if alg == 'sha1' else ['sha256sum']
                            expected.append(tool_digest(tool, path))
                            break
                        prefix = os.path.join(d, 'prefix')
                        with open(prefix, 'wb') as f:
                            f.write(data[:pos])
                        expected.append(tool_digest(['openssl', 'dgst', '-' + alg], prefix))
        got = run(HASH_PROGRAM, lines=lines).stdout.decode().split('\n')[:-1]
        self.assertEqual(got, expected)

    def test_copy_forks_and_data_argument(self):
        out = run('''
import hashlib
h = hashlib.sha256(b"abc")
c = h.copy()
c.update(memoryview(b"xdefx")[1:4])
h.update(bytearray(b"123"))
print(h.digest().hex(), c.digest().hex(), hashlib.sha1(data=b"").digest().hex(), h.digest_size, c.digest_size)
''').stdout.decode().split()
        self.assertEqual(out, [hashlib.sha256(b'abc123').hexdigest(), hashlib.sha256(b'abcdef').hexdigest(),
                               hashlib.sha1(b'').hexdigest(), '32', '32'])


SP800_38A_PLAIN = bytes.fromhex('6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51'
                                '30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710')
SP800_38A = [  # (mode, key, iv or initial counter, ciphertext of the four plaintext blocks)
    ('ECB', '2b7e151628aed2a6abf7158809cf4f3c', None,
     '3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf'
     '43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4'),
    ('ECB', '8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b', None,
     'bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef'
     'ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e'),
    ('ECB', '603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4', None,
     'f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870'
     'b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7'),
    ('CBC', '2b7e151628aed2a6abf7158809cf4f3c', '000102030405060708090a0b0c0d0e0f',
     '7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2'
     '73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7'),
    ('CBC', '8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b', '000102030405060708090a0b0c0d0e0f',
     '4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a'
     '571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd'),
    ('CBC', '603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4', '000102030405060708090a0b0c0d0e0f',
     'f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d'
     '39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b'),
    ('CTR', '2b7e151628aed2a6abf7158809cf4f3c', 'f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff',
     '874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff'
     '5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee'),
    ('CTR', '8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b', 'f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff',
     '1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94'
     '1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050'),
    ('CTR', '603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4', 'f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff',
     '601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5'
     '2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6'),
]

# Each input line: mode key iv(or -) then the hex pieces to pass, one call
# each, to a fresh AES object encrypting and to another decrypting.
AES_PROGRAM = '''
import aesio
modes = {"ECB": aesio.MODE_ECB, "CBC": aesio.MODE_CBC, "CTR": aesio.MODE_CTR}
while True:
    try:
        line = input()
    except EOFError:
        break
    mode, key, iv, *pieces = line.split()
    iv = None if iv == "-" else bytes.fromhex(iv)
    enc = aesio.AES(bytes.fromhex(key), modes[mode], iv)
    dec = aesio.AES(bytes.fromhex(key), modes[mode], IV=iv)
    out, back = [], []
    for p in pieces:
        p = bytes.fromhex("" if p == "-" else p)
        c = bytearray(len(p))
        enc.encrypt_into(p, c)
        out.append(c.hex())
        d = bytearray(c)
        dec.decrypt_into(d, d)
        back.append(d.hex())
    print(" ".join(out) or "-", " ".join(back) or "-")
'''


def reference_pieces(mode, key, iv, pieces):
    """Ciphertext of each call: CBC chains across calls; CTR starts each call
    on a fresh counter block, the next after the blocks the last call used."""
    out = []
    if mode == 'ECB':
        for p in pieces:
            out.append(Cipher(algorithms.AES(key), modes.ECB()).encryptor().update(p))
    elif mode == 'CBC':
        e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        out = [e.update(p) for p in pieces]
    else:
        counter = int.from_bytes(iv, 'big')
        for p in pieces:
            block = counter.to_bytes(16, 'big')
            out.append(Cipher(algorithms.AES(key), modes.CTR(block)).encryptor().update(p))
            counter = (counter + (len(p) + 15) // 16) % (1 << 128)
    return out


class Aes(unittest.TestCase):
    def check(self, cases):
        """cases: (mode, key, iv, pieces); compares every call both ways."""
        lines, expected = [], []
        for mode, key, iv, pieces in cases:
            lines.append(' '.join([mode, key.hex(), iv.hex() if iv else '-'] + [p.hex() or '-' for p in pieces]))
            ref = reference_pieces(mode, key, iv or bytes(16), pieces)
            expected.append('%s %s' % (' '.join(c.hex() for c in ref) or '-',
                                       ' '.join(p.hex() for p in pieces) or '-'))
        got = run(AES_PROGRAM, lines=lines).stdout.decode().split('\n')[:-1]
        self.assertEqual(len(got), len(expected))
        for line, g, e in zip(lines, got, expected):
            self.assertEqual(g, e, line)
        return got

    def test_sp800_38a_vectors(self):
        cases = []
        for mode, key, iv, cipher in SP800_38A:
            blocks = [SP800_38A_PLAIN[i:i + 16] for i in range(0, 64, 16)]
            pieces = blocks if mode == 'ECB' else [SP800_38A_PLAIN]
            cases.append((mode, bytes.fromhex(key), bytes.fromhex(iv) if iv else None, pieces))
        got = self.check(cases)
        for (mode, key, iv, cipher), line in zip(SP800_38A, got):
            self.assertEqual(line.split()[:-4 if mode == 'ECB' else -1], [cipher[i:i + 32] for i in range(0, 128, 32)]
                             if mode == 'ECB' else [cipher])

    def test_random_keys_lengths_and_call_splits(self):
        rnd = random.Random(5808)
        cases = []
        for _ in range(60):
            mode = rnd.choice(('ECB', 'CBC', 'CTR'))
            key = rnd.randbytes(rnd.choice((16, 24, 32)))
            iv = rnd.randbytes(16) if mode != 'ECB' and rnd.random() < 0.8 else None
            if mode == 'CTR' and rnd.random() < 0.3:
                iv = b'\xff' * 15 + bytes([rnd.randrange(250, 256)])  # the 128-bit counter wraps
            if mode == 'ECB':
                pieces = [rnd.randbytes(16) for _ in range(rnd.randint(1, 3))]
            elif mode == 'CBC':
                pieces = [rnd.randbytes(16 * rnd.randint(0, 5)) for _ in range(rnd.randint(1, 4))]
            else:
                pieces = [rnd.randbytes(rnd.randint(0, 70)) for _ in range(rnd.randint(1, 5))]
            cases.append((mode, key, iv, pieces))
        self.check(cases)

    def test_rekey_and_mode_change_keep_their_parts(self):
        key1, key2, iv = bytes(range(16)), bytes(range(32)), bytes(range(100, 116))
        data = bytes(range(48))
        out = run('''
import aesio
a = aesio.AES(bytes(range(16)), aesio.MODE_CBC, bytes(range(100, 116)))
c = bytearray(48)
a.encrypt_into(bytes(range(48)), c)
print(c.hex())
a.rekey(bytes(range(32)), bytes(range(100, 116)))
a.encrypt_into(bytes(range(48)), c)
print(a.mode, c.hex())
a.mode = aesio.MODE_CTR
a.rekey(bytes(range(32)))
a.encrypt_into(bytes(range(48)), c)
print(a.mode, c.hex())
''').stdout.decode().split('\n')
        cbc1 = Cipher(algorithms.AES(key1), modes.CBC(iv)).encryptor().update(data)
        cbc2 = Cipher(algorithms.AES(key2), modes.CBC(iv)).encryptor().update(data)
        ctr = Cipher(algorithms.AES(key2), modes.CTR(bytes(16))).encryptor().update(data)
        self.assertEqual(out[:3], [cbc1.hex(), '2 ' + cbc2.hex(), '6 ' + ctr.hex()])


SAMPLES = {
    'empty': b'',
    'text': b''.join(b'line %d of a file with some repeated words words words\n' % i for i in range(2500)),
    'random': random.Random(1).randbytes(20000),
    'zeros': bytes(60000),
    'mixed': random.Random(2).randbytes(3000) + b'abc' * 5000 + bytes(range(256)) * 20,
}

# Each input line: a stream's name, the wbits to read it with and its hex;
# prints the type, length and SHA-256 of each result, or the ValueError's
# arguments.
INFLATE_PROGRAM = '''
import hashlib, zlib
while True:
    try:
        name, wbits, data = input().split()
    except EOFError:
        break
    data = bytes.fromhex("" if data == "-" else data)
    try:
        out = zlib.decompress(data, int(wbits))
        print(name, type(out).__name__, len(out), hashlib.sha256(out).digest().hex())
    except ValueError as e:
        print(name, "ValueError", e.args)
'''


def far_reference():
    """A raw Deflate block (fixed codes) whose first symbol copies from
    before the start of the output: length 3 at distance 1."""
    bits = [1, 1, 0]  # last block, fixed Huffman codes (type 1, low bit first)
    bits += [0, 0, 0, 0, 0, 0, 1]  # symbol 257, length 3: seven-bit code, high bit first
    bits += [0, 0, 0, 0, 0]  # distance code 0: distance 1
    bits += [0] * 7  # end of block
    bits += [0] * (-len(bits) % 8)
    return bytes(sum(b << i for i, b in enumerate(bits[n:n + 8])) for n in range(0, len(bits), 8))


class Inflate(unittest.TestCase):
    def run_streams(self, streams):
        """streams: {file name: (bytes, wbits, expected line tail)}"""
        lines = ['%s %d %s' % (name, wbits, data.hex() or '-') for name, (data, wbits, _) in streams.items()]
        got = run(INFLATE_PROGRAM, lines=lines, ram=0x200000).stdout.decode().split('\n')[:-1]
        want = ['%s %s' % (name, tail) for name, (_, _, tail) in streams.items()]
        self.assertEqual(got, want)

    @staticmethod
    def ok(plain):
        return 'bytearray %d %s' % (len(plain), hashlib.sha256(plain).hexdigest())

    @staticmethod
    def tool(cmd, data):
        return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout

    def test_streams_of_the_host_tools(self):
        streams = {}
        for sname, plain in SAMPLES.items():
            for level in (1, 6, 9):
                gz = self.tool(['gzip', '-%d' % level, '-c', '-n'], plain)
                streams['%s.gzip%d' % (sname, level)] = (gz, 31, self.ok(plain))
                zz = self.tool(['pigz', '-z', '-%d' % level, '-c'], plain)
                streams['%s.pigz%d' % (sname, level)] = (zz, 0, self.ok(plain))
                if plain:  # zlib-flate writes no stream at all for no input
                    qp = self.tool(['zlib-flate', '-compress=%d' % level], plain)
                    streams['%s.qpdf%d' % (sname, level)] = (qp, 15, self.ok(plain))
            # A gzip header with a file name and a comment (-N keeps the name).
            named = self.tool(['gzip', '-c', '-N'], plain)
            streams['%s.gzipnamed' % sname] = (named, 47, self.ok(plain))
        self.run_streams(streams)

    def test_cpython_streams_at_every_level_and_wbits(self):
        streams = {}
        plain = SAMPLES['mixed']
        for level in range(-1, 10):
            for w in range(9, 16):
                for kind, wbits, reads in (('zlib', w, (w, 0, 32 + w)), ('raw', -w, (-w,)), ('gzip', 16 + w, (16 + w, 32 + w))):
                    c = zlib.compressobj(level, zlib.DEFLATED, wbits)
                    data = c.compress(plain) + c.flush()
                    for r in reads:
                        # A zlib stream with a 512-byte window reads with any
                        # window but needs its own to be declared 9+ by zlib.
                        streams['l%d.%s%d.r%d' % (level, kind, w, r)] = (data, r, self.ok(plain))
        self.run_streams(streams)

    def test_damaged_streams_raise_the_decoder_status(self):
        plain = SAMPLES['text']
        z = zlib.compress(plain, 6)
        g = self.tool(['gzip', '-c', '-n'], plain)
        streams = {
            'good': (z, 0, self.ok(plain)),
            'adler': (z[:-1] + bytes([z[-1] ^ 1]), 0, 'ValueError (-4,)'),
            'crc': (g[:-5] + bytes([g[-5] ^ 0x80]) + g[-4:], 31, 'ValueError (-4,)'),
            'isize': (g[:-1] + bytes([g[-1] ^ 1]), 31, 'ValueError (-4,)'),
            'gzip_as_zlib': (g, 0, 'ValueError (-3,)'),
            'zlib_as_gzip': (z, 31, 'ValueError (-3,)'),
            'bad_method': (bytes([0x79]) + z[1:], 0, 'ValueError (-3,)'),
            'bad_check': (bytes([z[0], z[1] ^ 1]) + z[2:], 0, 'ValueError (-3,)'),
            'dictionary': (bytes([0x78, 0xBB]) + b'\0\0\0\1' + z[2:], 0, 'ValueError (-3,)'),
            'window_too_small': (zlib.compress(plain), 9, 'ValueError (-3,)'),
            'truncated': (z[:len(z) // 2], 0, 'ValueError (-5,)'),
            'header_only': (z[:2], 0, 'ValueError (-5,)'),
            'gzip_name_runs_out': (g[:3] + bytes([8]) + g[4:10] + b'name-without-end', 31, 'ValueError (-5,)'),
            'reserved_block': (bytes([0x07]), -15, 'ValueError (-3,)'),
            'distance_too_far': (far_reference(), -15, 'ValueError (-3,)'),
            'bad_wbits': (z, 8 + 64, 'ValueError (-2,)'),
            'empty_input': (b'', 0, 'ValueError (-5,)'),
        }
        self.run_streams(streams)

    BOMB = '''
import sys, zlib
bomb = bytes.fromhex(input())
small = bytes.fromhex(input())
for i in range(3):
    try:
        zlib.decompress(bomb)
        print("decompressed")
    except MemoryError:
        print("MemoryError")
keep = bytearray(int(sys.argv[1]))
print(len(zlib.decompress(small)), len(keep))
zlib.decompress(bomb)
'''

    def test_a_bomb_costs_the_heap_and_nothing_more(self):
        lines = [zlib.compress(bytes(16 << 20), 9).hex(), zlib.compress(b'x' * 100000).hex()]
        # Each failed decompression hands its heap back: the next ones fail
        # alike, and then most of the board's RAM can be had again.
        p = run(self.BOMB, '200000', lines=lines, check=False)
        self.assertEqual(p.stdout.decode().split('\n'), ['MemoryError'] * 3 + ['100000 200000', ''])
        self.assertEqual(p.returncode, 1)
        self.assertIn(b'MemoryError: memory allocation failed', p.stderr)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.environ['TARNWICK'] = os.path.abspath(sys.argv.pop(1))
    unittest.main()
