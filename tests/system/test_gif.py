"""gifio checked from outside: animated GIFs made by ImageMagick at test
time (delays, every disposal method, local colour tables, transparency,
interlacing, frames reaching past the canvas) played frame by frame on the
board and compared pixel for pixel with ImageMagick's coalesced frames; a
321-pixel-wide canvas refused; GifWriter's files read back by Pillow give
exactly the palette codes the writer's rules make, in every colour space."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    from PIL import GifImagePlugin, Image
except ImportError:
    # Debian's python3-pil belongs to Debian's python3.
    if sys.executable != '/usr/bin/python3':
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

EXE = os.environ.get('TARNWICK', '')
RAM = '4000000'


def run(folder, program, check=True):
    with open(os.path.join(folder, 'prog.py'), 'w') as f:
        f.write(program)
    p = subprocess.run([EXE, 'run', '--ram', RAM, 'prog.py'], cwd=folder, capture_output=True, timeout=240)
    if check and p.returncode != 0:
        raise AssertionError('exit %d\n%s%s' % (p.returncode, p.stdout.decode(errors='replace'),
                                                 p.stderr.decode(errors='replace')))
    return p.stdout.decode()


def rgb565(r, g, b):
    return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)


def background_of(path):
    """The RGB of the file's background index in its global colour table."""
    with open(path, 'rb') as f:
        head = f.read(13 + 768)
    if not head[10] & 0x80:
        return (0, 0, 0)
    i = head[11]
    return tuple(head[13 + 3 * i:16 + 3 * i])


# Plays every file named in files.txt for frame_count + 1 frames (the last
# is the first again) and prints the sizes, delays and each frame's pixels.
PLAY = '''
import gifio
for name in open("files.txt").read().split():
    try:
        g = gifio.OnDiskGif(name)
    except Exception as e:
        print(name, "error", type(e).__name__, e)
        continue
    print(name, g.width, g.height, g.frame_count, g.duration, g.min_delay, g.max_delay)
    for i in range(g.frame_count + 1):
        d = g.next_frame()
        print(d, bytes(memoryview(g.bitmap)).hex())
    g.deinit()
'''


class Playing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()

        def im(*args):
            subprocess.run(['convert', *args], cwd=cls.dir, check=True)

        # Disposals none, background and previous; a frame of many colours
        # (its own colour table); a transparent circle; a frame half outside.
        im('-size', '64x48', '-delay', '10', '-dispose', 'None', 'xc:red',
           '-delay', '25', '-dispose', 'Background', '(', '-size', '30x20', 'gradient:blue-yellow',
           '-repage', '+10+5', ')',
           '-delay', '7', '-dispose', 'Previous', '(', '-size', '20x20', 'xc:none', '-fill', 'green',
           '-draw', 'circle 10,10 10,2', '-repage', '+30+20', ')',
           '-delay', '40', '-dispose', 'None', '(', 'rose:', '-resize', '40x30!', '-repage', '+2+2', ')',
           '-delay', '3', '-dispose', 'Background', '(', '-size', '30x30', 'xc:navy', '-repage', '+50+30', ')',
           '-delay', '12', '(', '-size', '64x48', 'xc:none', '-fill', 'white', '-draw', 'rectangle 5,5 20,40',
           ')', '-loop', '0', 'anim.gif')
        im('-size', '37x23', '-delay', '5', 'plasma:fractal', '-delay', '9', '(', 'rose:', '-resize', '37x23!',
           ')', '-interlace', 'GIF', 'interlaced.gif')
        im('-size', '320x8', 'gradient:red-blue', 'wide320.gif')
        im('-size', '321x8', 'gradient:red-blue', 'wide321.gif')
        with open(os.path.join(cls.dir, 'notgif.gif'), 'wb') as f:
            f.write(b'GIF89b' + bytes(20))
        with open(os.path.join(cls.dir, 'anim.gif'), 'rb') as f:
            data = f.read()
        with open(os.path.join(cls.dir, 'cut.gif'), 'wb') as f:
            f.write(data[:len(data) * 2 // 3])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def coalesced(self, name):
        """Each coalesced frame as rows of RGB565 (the background where transparent)."""
        bg = rgb565(*background_of(os.path.join(self.dir, name)))
        frames = []
        with Image.open(os.path.join(self.dir, name)) as src:
            n = src.n_frames
        subprocess.run(['convert', name, '-coalesce', 'co_%d.png'], cwd=self.dir, check=True)
        for i in range(n):
            with Image.open(os.path.join(self.dir, 'co_%d.png' % i)) as f:
                rgba = f.convert('RGBA')
                w, h = rgba.size
                px = rgba.load()
                frames.append([[rgb565(*px[x, y][:3]) if px[x, y][3] else bg for x in range(w)]
                               for y in range(h)])
        return frames

    def delays(self, name):
        out = subprocess.run(['identify', '-format', '%T\n', name], cwd=self.dir, capture_output=True,
                             check=True, text=True).stdout.split()
        return [int(v) * 10 for v in out]

    def test_frames_match_the_coalesced_frames(self):
        names = ['anim.gif', 'interlaced.gif', 'wide320.gif']
        with open(os.path.join(self.dir, 'files.txt'), 'w') as f:
            f.write('\n'.join(names + ['wide321.gif', 'notgif.gif']))
        lines = iter(run(self.dir, PLAY).splitlines())
        for name in names:
            head = next(lines).split()
            self.assertEqual(head[0], name)
            w, h, count = map(int, head[1:4])
            delays = self.delays(name)
            self.assertEqual(count, len(delays))
            self.assertAlmostEqual(float(head[4]), sum(delays) / 1000, places=3)
            self.assertAlmostEqual(float(head[5]), min(delays) / 1000, places=3)
            self.assertAlmostEqual(float(head[6]), max(delays) / 1000, places=3)
            want = self.coalesced(name)
            stride = (w + 1) // 2 * 4
            for i in range(count + 1):
                delay, data = next(lines).split()
                self.assertAlmostEqual(float(delay), delays[i % count] / 1000, places=3)
                data = bytes.fromhex(data)
                got = [[struct.unpack_from('<H', data, y * stride + 2 * x)[0] for x in range(w)] for y in range(h)]
                if i < count:
                    self.assertEqual(got, want[i], '%s frame %d' % (name, i))
        self.assertEqual(next(lines), 'wide321.gif error ValueError width must be <= 320')
        self.assertEqual(next(lines), 'notgif.gif error ValueError Invalid file')

    def test_palette_output_and_damaged_files(self):
        program = '''
import gifio
with gifio.OnDiskGif("wide320.gif", use_palette=True) as g:
    print(g.next_frame(), len(g.palette), g.bitmap.bits_per_value)
    b = g.bitmap
    print([g.palette[b[x, 3]] for x in (0, 100, 319)])
g = gifio.OnDiskGif("cut.gif")
print(g.frame_count)
for i in range(2 * g.frame_count):
    g.next_frame()
g.deinit()
try:
    g.next_frame()
except ValueError as e:
    print(e)
try:
    gifio.OnDiskGif(open("wide320.gif"))
except TypeError as e:
    print(e)
'''
        out = run(self.dir, program).splitlines()
        with Image.open(os.path.join(self.dir, 'wide320.gif')) as f:
            rgb = f.convert('RGB')
            want = [(r << 16) | (g << 8) | b for r, g, b in (rgb.getpixel((x, 3)) for x in (0, 100, 319))]
        self.assertEqual(out[0], '0.0 256 8')
        self.assertEqual(out[1], str(want))
        self.assertGreater(int(out[2]), 0)
        self.assertEqual(out[3:], ['Object has been deinitialized and can no longer be used. Create a new object.',
                                   'file must be a file opened in byte mode'])


def gif_codes(cs, v, x, y, dither):
    """The code GifWriter stores for pixel value v at (x, y)."""
    if cs == 'L8':
        return v >> 1
    if cs.endswith('SWAPPED'):
        v = ((v >> 8) | (v << 8)) & 0xFFFF
    if not dither:
        return ((v >> 14) << 5) | (((v >> 8) & 7) << 2) | ((v >> 3) & 3)
    rb = [0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21]
    gb = [0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10]
    r = max(0, ((v >> 8) & 0xF8) - rb[(x & 3) * 4 + (y & 3)])
    g = max(0, ((v >> 3) & 0xFC) - gb[(x & 3) * 4 + ((y + 2) & 3)])
    b = max(0, ((v << 3) & 0xFF) - rb[((x + 2) & 3) * 4 + (y & 3)])
    return ((r >> 1) & 0x60) | ((g >> 3) & 0x1C) | (b >> 6)


def gif_table(cs):
    out = []
    for i in range(128):
        if cs == 'L8':
            out.append((int((255 * i + 63.5) / 127),) * 3)
        else:
            first, green, last = i >> 5, (i >> 2) & 7, i & 3
            if cs.startswith('BGR'):
                first, last = last, first
            out.append((int((255 * first + 1.5) / 3), int((255 * green + 3.5) / 7), int((255 * last + 1.5) / 3)))
    return out


class Writing(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_pillow_reads_back_the_codes(self):
        # Sizes: 300 pixels (blocks of 126, 126, 48), an odd width over a
        # Bitmap's padded rows, and 126 pixels with a delay (the frame fills
        # its buffer exactly).
        cases = [('L8', 20, 15, False), ('RGB565', 7, 5, False), ('RGB565_SWAPPED', 14, 9, False),
                 ('BGR565', 9, 4, True), ('BGR565_SWAPPED', 6, 21, True), ('RGB565', 33, 10, True)]
        program = 'import displayio, gifio\n'
        for n, (cs, w, h, dither) in enumerate(cases):
            depth = 256 if cs == 'L8' else 65536
            program += '''
b = displayio.Bitmap({w}, {h}, {depth})
with gifio.GifWriter("g{n}.gif", {w}, {h}, displayio.Colorspace.{cs}, dither={dither}) as g:
    for k, delay in enumerate((0, 0.25, 655)):
        for i in range({w} * {h}):
            b[i] = (i * 7919 + k * 104729) % {depth}
        g.add_frame(b, delay)
'''.format(n=n, w=w, h=h, depth=depth, cs=cs, dither=dither)
        program += '''
for args in ((0, 4), (4, 0), (40000, 4)):
    try:
        gifio.GifWriter("bad.gif", args[0], args[1], displayio.Colorspace.L8)
    except ValueError as e:
        print(e)
try:
    gifio.GifWriter("bad.gif", 4, 4, displayio.Colorspace.RGB555)
except TypeError as e:
    print(e)
with gifio.GifWriter("bad.gif", 4, 4, displayio.Colorspace.RGB565, loop=False) as g:
    for args in ((bytearray(31),), (bytearray(32), -1), (bytearray(32), 655.01)):
        try:
            g.add_frame(*args)
        except (IndexError, ValueError) as e:
            print(type(e).__name__, e)
'''
        out = run(self.dir, program).splitlines()
        self.assertEqual(out, ['width must be 1-32767', 'height must be 1-32767', 'width must be 1-32767',
                               'unsupported colorspace for GifWriter', 'IndexError index out of range',
                               'ValueError delay must be >= 0', 'ValueError delay must be <= 655'])
        GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY
        for n, (cs, w, h, dither) in enumerate(cases):
            path = os.path.join(self.dir, 'g%d.gif' % n)
            depth = 256 if cs == 'L8' else 65536
            with Image.open(path) as im:
                self.assertEqual((im.size, im.n_frames, im.info.get('loop')), ((w, h), 3, 0))
                pal = im.getpalette()[:384]
                self.assertEqual([tuple(pal[i:i + 3]) for i in range(0, 384, 3)], gif_table(cs))
                for k in range(3):
                    im.seek(k)
                    self.assertEqual(im.mode, 'P')
                    self.assertEqual(im.info.get('duration', 0), (0, 250, 655000)[k])
                    want = [gif_codes(cs, (i * 7919 + k * 104729) % depth, i % w, i // w, dither)
                            for i in range(w * h)]
                    self.assertEqual(list(im.getdata()), want, (cs, k))
        # The framing of a 300-pixel frame without a delay.
        with open(os.path.join(self.dir, 'g0.gif'), 'rb') as f:
            data = f.read()
        start = 13 + 384 + 19
        self.assertEqual(data[start], 0x2C)
        pos, sizes = start + 11, []
        while data[pos]:
            sizes.append(data[pos] - 1 if data[pos + 1] == 0x80 else -data[pos + 1])
            pos += data[pos] + 1
        self.assertEqual(sizes, [126, 126, 48, -0x81])
        self.assertEqual(data[pos + 1:pos + 9], bytes([0x21, 0xF9, 4, 4, 25, 0, 0, 0]))
        self.assertEqual(data[-1], 0x3B)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.environ['TARNWICK'] = os.path.abspath(sys.argv.pop(1))
    unittest.main()
