"""The status line as a terminal sees it: a window-title sequence naming what
runs and the firmware version, read raw from the console pty and as the
pane title of a real terminal (picocom inside tmux)."""
import os
import re
import sys
import tempfile
import unittest

from board import Board, titles
from terminal import AVAILABLE, fresh_board_with_terminal

EXE = os.environ.get('TARNWICK', '')
SNAKE = '\N{SNAKE}'.encode()
PRESS_ANY_KEY = b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'


def version_of(out):
    return re.search(rb'Velmora Tarnwick (\S+) on ', out).group(1)


class StatusLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = Board(EXE, os.path.join(self.tmp.name, 'board'))

    def tearDown(self):
        self.board.stop()
        self.tmp.cleanup()

    def test_the_line_follows_the_run_cycle_and_can_be_switched_off(self):
        b = self.board
        out = b.read_until(PRESS_ANY_KEY, timeout=30)
        v = version_of(out)
        line = lambda status: SNAKE + status + b' | ' + v
        self.assertEqual(titles(b.raw), [line(b'code.py'), line(b'Done')])
        self.assertIn(b'\x1b]0;' + line(b'code.py') + b'\x1b\\Hello World!\r\n\x1b]0;' + line(b'Done') + b'\x1b\\',
                      b.raw, 'the line is sent as the program starts and when it ends')
        b.send(b'\r')
        b.read_until(b'>>> ')
        self.assertEqual(titles(b.raw)[-1], line(b'REPL'))

        # The raw REPL is read by programs: no status line while it runs.
        b.send(b'\x01')
        b.read_until(b'raw REPL; CTRL-B to exit\r\n>')
        start = len(b.raw)
        b.send(b'print(6 * 7)\x04')
        b.read_until(b'OK42\r\n\x04\x04>')
        b.send(b'\x02')
        b.read_until(b'>>> ')
        raw_part = b.raw[start:].split(b'\x04\x04>', 1)[0]
        self.assertEqual(titles(raw_part), [])

        # Switched off: the old title is cleared, and nothing of the line
        # reaches the console afterwards, while ordinary output still does.
        b.send(b'import supervisor; supervisor.status_bar.console = False\r')
        b.read_until(b'console = False\r\n>>> ')
        self.assertIn(b'\x1b]0;\x1b\\', b.raw[-200:], 'the old title is cleared')
        start = len(b.raw)
        b.send(b'print(supervisor.status_bar.console, supervisor.status_bar.display)\r')
        b.read_until(b'False True\r\n>>> ')
        b.send(b'\x04')
        b.read_until(PRESS_ANY_KEY, start=len(b.output))
        self.assertIn(b'Hello World!', b.raw[start:])
        self.assertNotIn(b'\x1b]0;', b.raw[start:])


@unittest.skipUnless(AVAILABLE, 'picocom and tmux are needed')
class TerminalTitle(unittest.TestCase):
    def setUp(self):
        self.board, self.term = fresh_board_with_terminal(self, EXE)

    def test_pane_title_shows_the_status(self):
        self.term.wait_screen('Press any key', timeout=20)
        self.term.keys('Enter')
        screen = self.term.wait_screen('Velmora Tarnwick', timeout=20)
        v = re.search(r'Velmora Tarnwick (\S+) on ', screen).group(1)
        self.term.wait_title('\N{SNAKE}REPL | ' + v)
        self.term.keys('C-d')
        self.term.wait_title('\N{SNAKE}Done | ' + v)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
