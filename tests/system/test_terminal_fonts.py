"""Text drawn by terminalio.Terminal with the built-in font and with font
files made by tools/fonts/make_font_file.py (the 6x12 and 9x18 fixed fonts
with Latin, Greek and Cyrillic letters; unifont with 16-pixel-wide
ideographs), checked pixel by pixel against the BDF source drawn by an
independent renderer here; and the errors OnDiskFont gives for files that
are missing, damaged or not fonts.  Programs run under `tarnwick run` in a
folder holding the font files."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'fonts'))
import bitmap_font  # noqa: E402

EXE = os.environ.get('TARNWICK', '')
MISC = '/usr/share/fonts/X11/misc'
UNIFONT = '/usr/share/unifont/unifont.hex'
MAKE_FONT = os.path.join(ROOT, 'tools', 'fonts', 'make_font_file.py')

# Renders the terminal's visible cells as rows of '#' and '.', by the tiles
# the cells hold and the font bitmap those tiles come from.
PROGRAM = r'''
import sys, displayio, terminalio, lvfontio
spec = sys.argv[1]
text = bytes.fromhex(sys.argv[2])
cols, rows = int(sys.argv[3]), int(sys.argv[4])
font = terminalio.FONT if spec == "builtin" else lvfontio.OnDiskFont(spec, max_glyphs=int(sys.argv[5]))
tw, th = font.get_bounding_box()
bm = font.bitmap
pal = displayio.Palette(2)
grid = displayio.TileGrid(bm, pixel_shader=pal, width=cols, height=rows, tile_width=tw, tile_height=th)
term = terminalio.Terminal(grid, font)
term.write(b"\x1b[2J")
for i in range(0, len(text), 7):
    term.write(text[i:i + 7])
per_row = bm.width // tw
for r in range(rows):
    for y in range(th):
        line = []
        for c in range(cols):
            t = grid[c, r]
            x0, y0 = (t % per_row) * tw, (t // per_row) * th
            line.append("".join("#" if bm[x0 + x, y0 + y] else "." for x in range(tw)))
        print("".join(line))
'''


def expected(font, lines, cols, rows, half):
    """The cells as the renderer draws them: each line from column 0, a
    glyph wider than half a cell taking two cells."""
    height = font.height
    out = [['.'] * (cols * half) for _ in range(rows * height)]
    for r, line in enumerate(lines):
        c = 0
        for ch in line:
            cp = ord(ch)
            adv = font.glyphs[cp][0]
            n = 2 if adv > half else 1
            cell = font.cell_pixels(cp, n * half)
            for y in range(height):
                for x in range(n * half):
                    if cell[y][x]:
                        out[r * height + y][c * half + x] = '#'
            c += n
    return [''.join(row) for row in out]


class TerminalFonts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        with open(os.path.join(cls.dir, 'render.py'), 'w') as f:
            f.write(PROGRAM)
        cls.bdf = {}
        for name in ('6x12', '9x18'):
            bdf = os.path.join(cls.dir, name + '.bdf')
            subprocess.run(['pcf2bdf', '-o', bdf, os.path.join(MISC, name + '.pcf.gz')], check=True)
            cls.bdf[name] = bdf
        chars = '32-126,0xA0-0x17F,0x391-0x3C9,0x410-0x44F'
        cls.make('6x12.bin', cls.bdf['6x12'], '--chars', chars, '--monospace')
        cls.make('9x18.bin', cls.bdf['9x18'], '--chars', chars)
        cls.make('uni.bin', UNIFONT, '--chars', '32-126,0x3041-0x3096,0x4E00-0x4E0F')

    @classmethod
    def make(cls, name, source, *args):
        subprocess.run([sys.executable, MAKE_FONT, source, os.path.join(cls.dir, name), *args], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_program(self, *args):
        return subprocess.run([EXE, 'run', '--ram', '0x100000', '--heap', '200000', 'render.py', *map(str, args)],
                              cwd=self.dir, capture_output=True, text=True, timeout=60)

    def check(self, spec, font, lines, cols, rows, half, max_glyphs=100):
        text = '\r\n'.join(lines).encode()
        res = self.run_program(spec, text.hex(), cols, rows, max_glyphs)
        self.assertEqual(res.returncode, 0, res.stderr)
        got = res.stdout.splitlines()
        want = expected(font, lines, cols, rows, half)
        if got != want:
            self.fail('\n'.join(f'{g}  {w}' for g, w in zip(got, want)))

    def test_builtin_font(self):
        font = bitmap_font.read_bdf(self.bdf['6x12'])
        printable = ''.join(chr(c) for c in range(32, 127))
        # Lines a column short of the width: a full line wraps at once.
        lines = [printable[i:i + 31] for i in range(0, len(printable), 31)]
        self.check('builtin', font, lines, 32, len(lines), 6)

    def test_font_files_at_two_sizes(self):
        lines = ['Hello, wörld! ÆØÅ ĳ', 'Ωμέγα αβγ ΣΦΨ', 'Привет, мир! ЖЩЯ', '~{}|@#$%^&*()']
        for name, bdf in (('6x12', '6x12'), ('9x18', '9x18')):
            with self.subTest(font=name):
                font = bitmap_font.read_bdf(self.bdf[bdf])
                half = font.glyphs[ord('A')][0]
                self.check('/' + name + '.bin', font, lines, 24, len(lines), half)

    def test_full_width_glyphs(self):
        font = bitmap_font.read_hex(UNIFONT)
        lines = ['ab一丁七', 'ぁあぃいx']
        self.check('/uni.bin', font, lines, 12, 2, 8)

    def test_small_cache_draws_what_fits(self):
        # Fewer slots than glyphs in view: the characters that do not get a
        # slot are not drawn, and nothing else is disturbed.
        res = self.run_program('/6x12.bin', b'abcdef'.hex(), 8, 2, 3)
        self.assertEqual(res.returncode, 0, res.stderr)
        font = bitmap_font.read_bdf(self.bdf['6x12'])
        rows = res.stdout.splitlines()
        # The space glyph fills the screen first and holds one slot: 'a' and
        # 'b' take the other two; 'c'-'f' find the cache full of glyphs in use.
        want = expected(font, ['ab'], 8, 2, 6)
        self.assertEqual(rows, want)

    def test_bad_files(self):
        with open(os.path.join(self.dir, 'uni.bin'), 'rb') as f:
            good = f.read()
        cases = {
            'missing': (None, 'ValueError File not found'),
            'empty.bin': (b'', 'ValueError Invalid file'),
            'text.bin': (b'not a font at all\n' * 4, 'ValueError Invalid file'),
            'cut.bin': (good[:len(good) // 2], 'ValueError Invalid file'),
            'bpp.bin': (good[:37] + bytes([3]) + good[38:], 'ValueError Invalid bits_per_pixel'),
        }
        prog = ['import lvfontio']
        for name, (data, _) in cases.items():
            if data is not None:
                with open(os.path.join(self.dir, name), 'wb') as f:
                    f.write(data)
            prog += ['try:', f'    lvfontio.OnDiskFont("/{name}")', 'except Exception as e:',
                     '    print(type(e).__name__, e)']
        prog += ['for n in (0, -1, 65536):', '    try:', '        lvfontio.OnDiskFont("/uni.bin", max_glyphs=n)',
                 '    except ValueError as e:', '        print(e)']
        prog += ['f = lvfontio.OnDiskFont("/uni.bin", max_glyphs=10)', 'print(f.get_bounding_box(), f.bitmap.width)']
        with open(os.path.join(self.dir, 'bad.py'), 'w') as f:
            f.write('\n'.join(prog) + '\n')
        res = subprocess.run([EXE, 'run', 'bad.py'], cwd=self.dir, capture_output=True, text=True, timeout=60)
        self.assertEqual(res.returncode, 0, res.stderr)
        want = [v[1] for v in cases.values()] + ['max_glyphs must be 1-65535'] * 3 + ['(8, 16) 80']
        self.assertEqual(res.stdout.splitlines(), want)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
