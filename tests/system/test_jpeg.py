"""jpegio.JpegDecoder checked from outside: JPEG files made at test time by
cjpeg and ImageMagick (4:4:4, 4:2:2, 4:4:0, 4:2:0, greyscale, restart
intervals, odd sizes) decoded on the board at every scale and compared with
djpeg at the same scale (PSNR of at least 30 dB against djpeg's pixels
reduced to RGB565); progressive and arithmetic-coded files refused with
their messages; placement with an offset, a clip rectangle and skip indices
checked pixel for pixel against the full decode; damaged files give errors
and keep what was drawn."""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EXE = os.environ.get('TARNWICK', '')
RAM = '4000000'

# Decodes each job "name scale source" (source: path, buffer or stream) and
# prints the image size and the bitmap's bytes in hex, or the error.
DECODE_ALL = '''
import displayio, io, jpegio, sys
d = jpegio.JpegDecoder()
for line in open("jobs.txt"):
    name, scale, how = line.split()
    scale = int(scale)
    try:
        if how == "path":
            w, h = d.open(name)
        else:
            data = open(name, "rb").read()
            w, h = d.open(data if how == "buffer" else io.BytesIO(data))
        n = 1 << scale
        b = displayio.Bitmap((w + n - 1) // n, (h + n - 1) // n, 65536)
        d.decode(b, scale=scale)
        print(name, scale, w, h, bytes(memoryview(b)).hex())
    except Exception as e:
        print(name, scale, "error", type(e).__name__, e)
'''


def run(folder, program, *args, check=True):
    with open(os.path.join(folder, 'prog.py'), 'w') as f:
        f.write(program)
    p = subprocess.run([EXE, 'run', '--ram', RAM, 'prog.py', *args], cwd=folder, capture_output=True,
                       timeout=240)
    if check and p.returncode != 0:
        raise AssertionError('exit %d\n%s%s' % (p.returncode, p.stdout.decode(errors='replace'),
                                                 p.stderr.decode(errors='replace')))
    return p.stdout.decode()


def read_pnm(data):
    """(width, height, RGB bytes) of a binary PPM or PGM."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    pixels = data[pos:]
    if fields[0] == b'P5':
        pixels = bytes(v for v in pixels for _ in range(3))
    return w, h, pixels


def bitmap_rgb(data, w, h):
    """RGB bytes (the RGB565 fields in their top bits) of a 16-bit Bitmap's storage."""
    stride = (w + 1) // 2 * 4
    out = bytearray()
    for y in range(h):
        for x in range(w):
            v = data[y * stride + 2 * x] | data[y * stride + 2 * x + 1] << 8
            out += bytes(((v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3))
    return out


def bitmap_values(data, w, h):
    stride = (w + 1) // 2 * 4
    return [[data[y * stride + 2 * x] | data[y * stride + 2 * x + 1] << 8 for x in range(w)] for y in range(h)]


def psnr(mine, ref):
    ref = bytes(v & (0xFC if i % 3 == 1 else 0xF8) for i, v in enumerate(ref))
    mse = sum((a - b) ** 2 for a, b in zip(mine, ref)) / len(ref)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


class Decoding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        d = cls.dir

        def sh(*cmd, out=None):
            with open(os.path.join(d, out), 'wb') if out else open(os.devnull, 'wb') as f:
                subprocess.run(cmd, cwd=d, stdout=f, check=True)

        sh('convert', 'rose:', '-resize', '320x240!', 'rose.ppm')
        sh('convert', 'rose:', '-resize', '37x23!', 'odd.ppm')
        # name: the cjpeg options (or an ImageMagick command) that make it.
        cls.files = {
            'q444.jpg': ['cjpeg', '-quality', '90', '-sample', '1x1,1x1,1x1', 'rose.ppm'],
            'q422.jpg': ['cjpeg', '-quality', '85', '-sample', '2x1,1x1,1x1', 'rose.ppm'],
            'q440.jpg': ['cjpeg', '-quality', '85', '-sample', '1x2,1x1,1x1', 'rose.ppm'],
            'q420.jpg': ['cjpeg', '-quality', '75', '-sample', '2x2,1x1,1x1', 'rose.ppm'],
            'grey.jpg': ['cjpeg', '-grayscale', 'rose.ppm'],
            'rst1.jpg': ['cjpeg', '-restart', '1', 'odd.ppm'],
            'rst5b.jpg': ['cjpeg', '-restart', '5B', '-sample', '1x1,1x1,1x1', 'rose.ppm'],
            'odd420.jpg': ['cjpeg', '-sample', '2x2,1x1,1x1', 'odd.ppm'],
            'odd_grey.jpg': ['cjpeg', '-grayscale', 'odd.ppm'],
            'magick.jpg': None,
        }
        for name, cmd in cls.files.items():
            if cmd:
                sh(*cmd, out=name)
        sh('convert', 'odd.ppm', '-quality', '80', '-sampling-factor', '2x2', 'magick.jpg')
        sh('cjpeg', '-progressive', 'odd.ppm', out='prog.jpg')
        sh('cjpeg', '-arithmetic', 'odd.ppm', out='arith.jpg')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_every_layout_and_scale_matches_djpeg(self):
        jobs = []
        sources = ['path', 'buffer', 'stream']
        for i, name in enumerate(self.files):
            for scale in range(4):
                jobs.append('%s %d %s' % (name, scale, sources[(i + scale) % 3]))
        with open(os.path.join(self.dir, 'jobs.txt'), 'w') as f:
            f.write('\n'.join(jobs) + '\n')
        out = run(self.dir, DECODE_ALL).splitlines()
        self.assertEqual(len(out), len(jobs), out)
        for line in out:
            name, scale, w, h, data = line.split(maxsplit=4)
            self.assertNotEqual(w, 'error', line)
            scale = int(scale)
            ref = subprocess.run(['djpeg', '-scale', '1/%d' % (1 << scale), name], cwd=self.dir,
                                 capture_output=True, check=True).stdout
            rw, rh, rpix = read_pnm(ref)
            mine = bitmap_rgb(bytes.fromhex(data), rw, rh)
            n = 1 << scale
            self.assertEqual(((int(w) + n - 1) // n, (int(h) + n - 1) // n), (rw, rh), line)
            self.assertGreaterEqual(psnr(mine, rpix), 30.0, line)

    def test_refused_processes_and_damaged_files(self):
        with open(os.path.join(self.dir, 'q420.jpg'), 'rb') as f:
            good = f.read()
        cases = {
            'prog.jpg': None,
            'arith.jpg': None,
            'empty.jpg': b'',
            'notjpeg.jpg': b'GIF89a' + bytes(100),
            'headers_only.jpg': good[:good.index(b'\xff\xda') + 14],
            'half.jpg': good[:len(good) // 2],
            # A Huffman table whose counts claim more codes than 1 bit can hold.
            'badhuff.jpg': good.replace(b'\xff\xc4\x00\x1f\x00\x00', b'\xff\xc4\x00\x1f\x00\x03', 1),
        }
        for name, data in cases.items():
            if data is not None:
                with open(os.path.join(self.dir, name), 'wb') as f:
                    f.write(data)
        program = '''
import displayio, jpegio
d = jpegio.JpegDecoder()
b = displayio.Bitmap(320, 240, 65536)
for name in %r:
    b.fill(1)
    try:
        d.open(name)
        d.decode(b)
        print(name, "ok")
    except RuntimeError as e:
        print(name, e, sum(1 for i in range(0, 320 * 240, 97) if b[i] != 1) > 0)
try:
    d.decode(b)
except RuntimeError as e:
    print(e)
''' % list(cases)
        out = run(self.dir, program).splitlines()
        self.assertEqual(out, [
            'prog.jpg Unsupported JPEG (may be progressive) False',
            'arith.jpg Right format but not supported False',
            'empty.jpg Device error or wrong termination of input stream False',
            'notjpeg.jpg Data format error (may be broken data) False',
            'headers_only.jpg Device error or wrong termination of input stream False',
            # The rows decoded before the end stay drawn.
            'half.jpg Device error or wrong termination of input stream True',
            'badhuff.jpg Data format error (may be broken data) False',
            'decode() without open()',
        ])

    def test_offset_clip_and_skip_indices(self):
        # The full decode, then the same image placed at (x, y) with a clip
        # rectangle over a bitmap filled with 7 except for a band of 9 (the
        # skipped destination value): the result is computed from the first.
        program = '''
import displayio, jpegio
d = jpegio.JpegDecoder()
w, h = d.open("odd420.jpg")
full = displayio.Bitmap(w, h, 65536)
d.decode(full)
skip = full[5, 5]
b = displayio.Bitmap(40, 30, 65536)
b.fill(7)
for x in range(40):
    b[x, 12] = 9
d.open("odd420.jpg")
d.decode(b, 0, 10, 4, 12, 6, 39, 28, skip_source_index=skip, skip_dest_index=9)
with open("full.bin", "wb") as f:
    f.write(memoryview(full))
with open("placed.bin", "wb") as f:
    f.write(memoryview(b))
print(w, h, skip)
try:
    d.open("odd420.jpg")
    d.decode(b, 0, 41, 0)
except ValueError as e:
    print(e)
try:
    d.open("odd420.jpg")
    d.decode(b, 4)
except ValueError as e:
    print(e)
try:
    d.open("odd420.jpg")
    d.decode(b, 0, 0, 0, 20, 0, 10)
except ValueError as e:
    print(e)
try:
    d.open("odd420.jpg")
    d.decode(displayio.Bitmap(4, 4, 256))
except ValueError as e:
    print(e)
try:
    d.open(3.5)
except TypeError as e:
    print(e)
'''
        out = run(self.dir, program).splitlines()
        w, h, skip = map(int, out[0].split())
        self.assertEqual(out[1:], ['x must be 0-40', 'scale must be 0-3', 'x2 must be 20-40',
                                   'bits_per_value must be >= 16',
                                   'data_source must be of type str, BytesIO, or ReadableBuffer, not float'])
        with open(os.path.join(self.dir, 'full.bin'), 'rb') as f:
            full = bitmap_values(f.read(), w, h)
        with open(os.path.join(self.dir, 'placed.bin'), 'rb') as f:
            placed = bitmap_values(f.read(), 40, 30)
        skipped = 0
        for y in range(30):
            for x in range(40):
                want = 9 if y == 12 else 7
                sx, sy = x - 10, y - 4
                if 12 <= x < 39 and 6 <= y < 28 and 0 <= sx < w and 0 <= sy < h and y != 12:
                    if full[sy][sx] == skip:
                        skipped += 1
                    else:
                        want = full[sy][sx]
                self.assertEqual(placed[y][x], want, (x, y))
        self.assertGreater(skipped, 0)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.environ['TARNWICK'] = os.path.abspath(sys.argv.pop(1))
    unittest.main()
