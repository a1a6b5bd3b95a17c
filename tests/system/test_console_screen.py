"""The console screen checked from outside: the board's console runs
through picocom in tmux (a real terminal of the screen's size), and the
text the console screen's tiles show (displayio.TARNWICK_TERMINAL, read by
the program and saved on the drive) must equal what tmux shows, for plain
text, CR, LF, the erase sequences and wrapped lines, at the end of a run and
again after a soft reboot.  Also the layout's scale and the settings it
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
        for _ in range(2):
            shown = term.wait_screen('SAVED', timeout=30)
            time.sleep(0.5)
            shots.append(term.screen().splitlines())
            self.assertEqual(len(shots[-1]), ROWS, shown)
            term.wait_screen('Press any key', timeout=30)
            term.keys('C-d')
        board.stop()
        for n, shot in enumerate(shots, 1):
            cells = get_from_drive(state, 'screen%d.txt' % n).decode().split('\n')
            self.assertEqual(len(cells), ROWS)
            self.assertTrue(rotations_match(cells, shot), 'cells:\n%s\ntmux:\n%s' % ('\n'.join(cells), '\n'.join(shot)))

    def layout(self, settings, width, height):
        """(scale, scroll area size, status bar width or 0) after reset_terminal."""
        code = ('import displayio, supervisor\nsupervisor.reset_terminal(%d, %d)\n'
                'g = displayio.TARNWICK_TERMINAL\ns = g[0]\nb = g[2]\n'
                'print("LAYOUT", g.scale, s.width, s.height, s.x, s.y, 0 if b.hidden else b.width, b.x, b.y)\n'
                % (width, height))
        files = {'code.py': code}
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


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
