"""The status line as a terminal sees it: a window-title sequence naming what
runs and the firmware version, read raw from the console pty and as the
pane title of a real terminal (picocom inside tmux)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from board import Board, PtyBoard, titles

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


@unittest.skipUnless(shutil.which('picocom') and shutil.which('tmux'), 'picocom and tmux are needed')
class TerminalTitle(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = PtyBoard(EXE, os.path.join(self.tmp.name, 'board'))
        self.sock = 'tw-title-%d' % os.getpid()
        deadline = time.monotonic() + 10
        while not os.path.exists(self.board.link) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.tmux('new-session', '-d', '-s', 'tw', '-x', '100', '-y', '30',
                  'picocom --quiet --noreset --baud 115200 %s' % self.board.link)

    def tearDown(self):
        subprocess.run(['tmux', '-L', self.sock, 'kill-server'], capture_output=True)
        self.board.stop()
        self.tmp.cleanup()

    def tmux(self, *args):
        return subprocess.run(['tmux', '-L', self.sock, *args], capture_output=True, text=True, check=True).stdout

    def wait_title(self, want, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            title = self.tmux('display-message', '-p', '-t', 'tw', '#{pane_title}').rstrip('\n')
            if title == want:
                return
            if time.monotonic() > deadline:
                raise AssertionError('pane title %r, expected %r' % (title, want))
            time.sleep(0.1)

    def test_pane_title_shows_the_status(self):
        deadline = time.monotonic() + 20
        while 'Press any key' not in self.tmux('capture-pane', '-p', '-t', 'tw'):
            self.assertLess(time.monotonic(), deadline, 'the board never waited')
            time.sleep(0.1)
        self.tmux('send-keys', '-t', 'tw', 'Enter')
        screen = self.tmux('capture-pane', '-p', '-t', 'tw')
        deadline = time.monotonic() + 20
        while 'Velmora Tarnwick' not in screen:
            self.assertLess(time.monotonic(), deadline, 'no banner at the prompt')
            time.sleep(0.1)
            screen = self.tmux('capture-pane', '-p', '-t', 'tw')
        v = re.search(r'Velmora Tarnwick (\S+) on ', screen).group(1)
        self.wait_title('\N{SNAKE}REPL | ' + v)
        self.tmux('send-keys', '-t', 'tw', 'C-d')
        self.wait_title('\N{SNAKE}Done | ' + v)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
