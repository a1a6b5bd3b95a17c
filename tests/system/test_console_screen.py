"""The console screen checked from outside: the board's console runs
through picocom in tmux (a real terminal of the screen's size), and the
text the console screen's tiles show (displayio.TARNWICK_TERMINAL, read by
the program and saved on the drive) must equal what tmux shows, for plain
text, CR, LF, the erase sequences and wrapped lines, at the end of a run and
again after a soft reboot, and in the REPL.  Also the layout's scale and the settings it
reads, including bad values."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import PtyBoard, get_from_drive, put_on_drive  # noqa: E402
import terminal  # noqa: E402

EXE = os.environ.get('TARNWICK', '')
MAKE_FONT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), 'tools',
                         'fonts', 'make_font_file.py')
COLS, ROWS = 40, 11  # a 240 x 144 display at scale 1: 40 x 12 cells, the top row for the status bar

BOOT = 'import storage\nstorage.remount("/", readonly=False)\n'

# Prints, saves what the screen's cells show (quietly), then keeps quiet while the
# test reads tmux.  On the second run (a soft reboot) the screen is kept.
CODE = r'''
import displayio, supervisor, sys, time
first = supervisor.runtime.run_reason != supervisor.RunReason.REPL_RELOAD
if first:
    supervisor.reset_terminal(240, 144)
    for i in range(14):
        print("line", i, "x" * (i * 3))
    print("carriage\rCR")
    print("erase me\x1b[5D\x1b[K!")
    sys.stdout.write("lf only\nnext\r\n")
    print("a long line that wraps past the forty columns of the screen here")
    print("\x1b[2J\x1b[Hafter clear")
else:
    print("second run")
    print("over written\rCR\x1b[K after")
print("SAVED")
g = displayio.TARNWICK_TERMINAL[0]
rows = [bytes(32 + g[x, y] for x in range(g.width)).decode() for y in range(g.height)]
with open("/screen%d.txt" % (1 if first else 2), "w") as f:
    f.write("\n".join(rows))
time.sleep(4)
'''

REPL_CAPTURE = ('import displayio as D; g = D.TARNWICK_TERMINAL[0]; r = [bytes(32 + g[x, y] '
                'for x in range(g.width)).decode() for y in range(g.height)]')
REPL_SAVE = 'f = open("/screen3.txt", "w"); f.write("\\n".join(r)); f.close(); print("SAVED3")'


def rotations_match(cells, screen):
    """Whether the cell rows, from some first row on, read as the screen."""
    cells = [r.rstrip() for r in cells]
    screen = [r.rstrip() for r in screen]
    return any(cells[k:] + cells[:k] == screen for k in range(len(cells)))


class ConsoleScreen(unittest.TestCase):
    def board_with(self, files):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        state = os.path.join(tmp.name, 'board')
        # A first boot makes the drive; then the files go on it.
        subprocess.run([EXE, '--dir', state, '--once'], capture_output=True, timeout=60)
        for name, data in files.items():
            put_on_drive(state, name, data)
        return state

    @unittest.skipUnless(terminal.AVAILABLE, 'needs picocom and tmux')
    def test_screen_equals_a_real_terminal(self):
        state = self.board_with({'boot.py': BOOT, 'code.py': CODE})
        board = PtyBoard(EXE, state)
        self.addCleanup(board.stop)
        term = terminal.Terminal(board, width=COLS, height=ROWS)
        self.addCleanup(term.close)
        term.tmux('set-option', '-t', 'tw', 'status', 'off')
        shots = []
        for n in range(2):
            shown = term.wait_screen('SAVED', timeout=30)
            time.sleep(0.5)
            shots.append(term.screen().splitlines())
            self.assertEqual(len(shots[-1]), ROWS, shown)
            term.wait_screen('Press any key', timeout=30)
            term.keys('C-d' if n == 0 else 'x')
        # The REPL: the cells are read while the line runs, before the next
        # prompt, so the prompt's row is still empty there.
        term.wait_screen('>>>', timeout=30)
        term.type('print(6 * 7, "x" * 50)')
        term.keys('Enter')
        term.wait_screen('42 xxx', timeout=30)
        term.type(REPL_CAPTURE)
        term.keys('Enter')
        time.sleep(1)
        shot = term.screen().splitlines()
        prompt = max(i for i, line in enumerate(shot) if line.rstrip() == '>>>')
        shots.append(shot[:prompt] + [''] + shot[prompt + 1:])
        term.type(REPL_SAVE)
        term.keys('Enter')
        term.wait_screen('SAVED3', timeout=30)
        board.stop()
        for n, shot in enumerate(shots, 1):
            cells = get_from_drive(state, 'screen%d.txt' % n).decode().split('\n')
            self.assertEqual(len(cells), ROWS, (n, cells))
            self.assertTrue(rotations_match(cells, shot), 'cells:\n%s\ntmux:\n%s' % ('\n'.join(cells), '\n'.join(shot)))

    def layout(self, settings, width, height, files=None):
        """(scale, scroll area size, status bar width or 0) after reset_terminal."""
        code = ('import displayio, supervisor\nsupervisor.reset_terminal(%d, %d)\n'
                'g = displayio.TARNWICK_TERMINAL\ns = g[0]\nb = g[2]\n'
                'print("LAYOUT", g.scale, s.width, s.height, s.x, s.y, 0 if b.hidden else b.width, b.x, b.y)\n'
                % (width, height))
        files = dict(files or {}, **{'code.py': code})
        if settings is not None:
            files['settings.toml'] = settings
        state = self.board_with(files)
        r = subprocess.run([EXE, '--dir', state, '--once'], capture_output=True, timeout=60)
        out = r.stdout.decode(errors='replace')
        self.assertIn('LAYOUT', out)
        line = out[out.index('LAYOUT'):].splitlines()[0]
        return tuple(int(v) for v in line.split()[1:])

    def test_scale_and_bad_settings(self):
        cases = [
            # settings, display, (scale, cols, rows-1, x, y, status cells, status x, status y)
            (None, (240, 144), (1, 40, 11, 0, 12, 37, 18, 0)),
            (None, (1000, 480), (2, 83, 19, 2, 12, 81, 14, 0)),
            ('TARNDISK_TERMINAL_SCALE = 3\n', (240, 144), (3, 13, 3, 2, 12, 11, 14, 0)),
            ('TARNDISK_TERMINAL_SCALE = 0\n', (240, 144), (1, 40, 11, 0, 12, 37, 18, 0)),
            ('TARNDISK_TERMINAL_SCALE = -2\n', (240, 144), (1, 40, 11, 0, 12, 37, 18, 0)),
            ('TARNDISK_TERMINAL_SCALE = 128\n', (240, 144), (1, 40, 11, 0, 12, 37, 18, 0)),
            ('TARNDISK_TERMINAL_SCALE = 20\n', (240, 144), (1, 40, 11, 0, 12, 37, 18, 0)),
            ('TARNDISK_TERMINAL_SCALE = "2"\n', (240, 144), (1, 40, 11, 0, 12, 37, 18, 0)),
            # A font setting naming no file: the default path, then the built-in font.
            ('TARNDISK_TERMINAL_FONT = "/nope.bin"\n', (240, 144), (1, 40, 11, 0, 12, 37, 18, 0)),
            # A display too small for the status bar: the screen still works.
            (None, (12, 24), (1, 2, 1, 0, 12, 0, 6, 0)),
        ]
        for settings, size, want in cases:
            with self.subTest(settings=settings, size=size):
                self.assertEqual(self.layout(settings, *size), want)

    def test_font_file_from_settings(self):
        with tempfile.TemporaryDirectory() as d:
            bdf = os.path.join(d, '9x18.bdf')
            subprocess.run(['pcf2bdf', '-o', bdf, '/usr/share/fonts/X11/misc/9x18.pcf.gz'], check=True)
            font = os.path.join(d, 'f.bin')
            subprocess.run([sys.executable, MAKE_FONT, bdf, font], check=True)
            with open(font, 'rb') as f:
                good = f.read()
        cases = [
            # 9 x 18 glyphs: 26 columns, 8 rows (7 below the status bar, which goes to the top).
            ({'f9.bin': good}, (1, 26, 7, 6, 18, 25, 15, 0)),
            # Damaged files of every kind fall back to the built-in font.
            ({'f9.bin': good[:len(good) // 3]}, (1, 40, 11, 0, 12, 37, 18, 0)),
            ({'f9.bin': good[:37] + b'\x05' + good[38:]}, (1, 40, 11, 0, 12, 37, 18, 0)),
            ({'f9.bin': b'\xff' * 4096}, (1, 40, 11, 0, 12, 37, 18, 0)),
            ({'f9.bin': b''}, (1, 40, 11, 0, 12, 37, 18, 0)),
        ]
        for files, want in cases:
            with self.subTest(size=len(files['f9.bin'])):
                self.assertEqual(self.layout('TARNDISK_TERMINAL_FONT = "/f9.bin"\n', 240, 144, files), want)

    def test_status_bar_on_the_screen(self):
        code = ('import displayio, supervisor, time\nsupervisor.reset_terminal(240, 144)\n'
                'b = displayio.TARNWICK_TERMINAL[2]\n'
                'def bar():\n    return bytes(32 + b[x, 0] for x in range(b.width)).decode().rstrip()\n'
                'supervisor.status_bar.display = False\nsupervisor.status_bar.display = True\n'
                'print("BAR1", repr(bar()))\n'
                'supervisor.status_bar.display = False\nprint("BAR2", repr(bar()))\n')
        state = self.board_with({'code.py': code})
        r = subprocess.run([EXE, '--dir', state, '--once'], capture_output=True, timeout=60)
        out = r.stdout.decode(errors='replace')
        # The snake that starts the line has no glyph in the built-in font.
        self.assertIn("BAR1 'code.py | ", out)
        self.assertIn("BAR2 ''", out)

if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
