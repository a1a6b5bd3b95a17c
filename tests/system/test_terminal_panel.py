"""Terminal text on a panel, checked from outside: a code.py makes a
BusDisplay over FourWire on an attached TFT, shows a terminalio.Terminal
with the built-in font or a font file (tools/fonts/make_font_file.py from
the 6x12 and 9x18 fixed fonts, with Latin, Greek and Cyrillic letters), and
writes text; the control socket's snapshot of the panel must equal the
text drawn here from the BDF source by an independent renderer (ImageMagick's
`compare -metric AE` = 0)."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

try:
    from PIL import Image
except ImportError:
    # Pillow is Debian's python3-pil: run under Debian's interpreter.
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'fonts'))
import bitmap_font  # noqa: E402
from board import control, drive_image, put_on_drive  # noqa: E402

EXE = os.environ.get('TARNWICK', '')
MISC = '/usr/share/fonts/X11/misc'
MAKE_FONT = os.path.join(ROOT, 'tools', 'fonts', 'make_font_file.py')
WIDTH, HEIGHT = 320, 240
TFT = 'tft:%dx%d@spi:cs=D10,dc=D9,rst=D8' % (WIDTH, HEIGHT)

# Sleep out, 16-bit colour, landscape (MV), display on.
PROGRAM = '''
import board, busdisplay, digitalio, displayio, fourwire, lvfontio, terminalio, time
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=digitalio.DigitalInOut(board.D9), chip_select=board.D10, reset=board.D8)
d = busdisplay.BusDisplay(bus, b"\\x11\\x80\\x05\\x3a\\x01\\x55\\x36\\x01\\x20\\x29\\x00", width=%d, height=%d,
                          auto_refresh=False)
font = %s
w, h = font.get_bounding_box()
pal = displayio.Palette(2)
pal[0] = 0x000000
pal[1] = 0xffffff
grid = displayio.TileGrid(font.bitmap, pixel_shader=pal, width=d.width // w, height=d.height // h,
                          tile_width=w, tile_height=h)
group = displayio.Group()
group.append(grid)
term = terminalio.Terminal(grid, font)
d.root_group = group
term.write(b"\\x1b[2J")
text = %r
for i in range(0, len(text), 5):
    term.write(text[i:i + 5])
d.refresh()
print("drawn")
while True:
    time.sleep(1)
'''


def render(font, lines, cell_width):
    """White text on black, each line from the left edge, as cells of
    cell_width by the font's height."""
    im = Image.new('RGB', (WIDTH, HEIGHT))
    cols, rows = WIDTH // cell_width, HEIGHT // font.height
    for r, line in enumerate(lines[:rows]):
        for c, ch in enumerate(line[:cols]):
            cell = font.cell_pixels(ord(ch), cell_width)
            for y, row in enumerate(cell):
                for x, v in enumerate(row):
                    if v:
                        im.putpixel((c * cell_width + x, r * font.height + y), (255, 255, 255))
    return im


class TerminalPanel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.bdf = {}
        for name in ('6x12', '9x18'):
            bdf = os.path.join(cls.tmp.name, name + '.bdf')
            subprocess.run(['pcf2bdf', '-o', bdf, os.path.join(MISC, name + '.pcf.gz')], check=True)
            cls.bdf[name] = bdf
            subprocess.run([sys.executable, MAKE_FONT, bdf, os.path.join(cls.tmp.name, name + '.bin'), '--chars',
                            '32-126,0xA0-0x17F,0x391-0x3C9,0x410-0x44F'], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        if shutil.which('compare') is None or shutil.which('mcopy') is None:
            self.skipTest('ImageMagick or mtools is missing')
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume')

    def shown(self, font_expr, lines, files=()):
        for name in files:
            with open(os.path.join(self.tmp.name, name), 'rb') as f:
                put_on_drive(self.dir, name, f.read())
        text = '\r\n'.join(lines).encode()
        put_on_drive(self.dir, 'code.py', PROGRAM % (WIDTH, HEIGHT, font_expr, text))
        proc = subprocess.Popen([EXE, '--dir', self.dir, '--attach', TFT], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            seen = b''
            deadline = time.monotonic() + 60
            while b'drawn' not in seen:
                self.assertLess(time.monotonic(), deadline, seen)
                chunk = proc.stdout.read1(4096)
                self.assertTrue(chunk, 'the board ended early: %r' % seen)
                seen += chunk
            shot = os.path.join(self.dir, 'shot.png')
            r = control(self.dir, {'cmd': 'snapshot', 'path': shot})
            self.assertTrue(r['ok'], r)
            return shot
        finally:
            proc.terminate()
            proc.wait(10)
            proc.stdout.close()
            proc.stderr.close()

    def check(self, shot, expected):
        ref = os.path.join(self.dir, 'expected.png')
        expected.save(ref)
        r = subprocess.run(['compare', '-metric', 'AE', shot, ref, 'null:'], capture_output=True, text=True)
        self.assertEqual(r.stderr.strip(), '0', 'pixels differ between %s and %s' % (shot, ref))

    def test_builtin_font(self):
        printable = ''.join(chr(c) for c in range(32, 127))
        lines = [printable[i:i + 52] for i in range(0, len(printable), 52)] + ['The quick brown fox.']
        shot = self.shown('terminalio.FONT', lines)
        self.check(shot, render(bitmap_font.read_bdf(self.bdf['6x12']), lines, 6))

    def test_font_files_at_two_sizes(self):
        lines = ['Grüße, Ærøskøbing! ĳ Ŧ', 'Ωμέγα αβγδ ΣΦΨ', 'Привет, мир! ЖЩЯ', '~{}|@#$%^&*()']
        for name in ('6x12', '9x18'):
            with self.subTest(font=name):
                font = bitmap_font.read_bdf(self.bdf[name])
                shot = self.shown('lvfontio.OnDiskFont("/%s.bin")' % name, lines, files=[name + '.bin'])
                self.check(shot, render(font, lines, font.glyphs[ord('A')][0]))


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
