"""A real terminal program on the board's console: picocom, running inside a
detached tmux session, attaches to the console pty; keys go in through tmux
and the answer is read back from the terminal's screen."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from board import PtyBoard

EXE = os.environ.get('TARNWICK', '')


@unittest.skipUnless(shutil.which('picocom') and shutil.which('tmux'), 'picocom and tmux are needed')
class Picocom(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.board = PtyBoard(EXE, self.dir)
        self.sock = 'tw-picocom-%d' % os.getpid()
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

    def screen(self):
        return self.tmux('capture-pane', '-p', '-t', 'tw')

    def wait_screen(self, text, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if text in s:
                return s
            if time.monotonic() > deadline:
                raise AssertionError('screen never showed %r; screen:\n%s' % (text, s))
            time.sleep(0.1)

    def test_type_a_line_and_read_the_answer(self):
        # picocom sends Enter as CR, as a user's terminal does.
        self.wait_screen('Press any key to enter the REPL')
        self.tmux('send-keys', '-t', 'tw', 'Enter')
        self.wait_screen('nRF5340 DK with nrf5340\n>>>')  # the screen drops trailing spaces
        self.tmux('send-keys', '-t', 'tw', '-l', 'print(6 * 7, "ok")')
        self.tmux('send-keys', '-t', 'tw', 'Enter')
        s = self.wait_screen('42 ok')
        lines = s.splitlines()
        at = [i for i, l in enumerate(lines) if l.startswith('>>> print(6 * 7, "ok")')]
        self.assertTrue(at, s)
        self.assertEqual(lines[at[-1] + 1], '42 ok')
        self.assertTrue(lines[at[-1] + 2].startswith('>>>'), s)
        # Cursor keys through the terminal: edit the line in the middle.
        self.tmux('send-keys', '-t', 'tw', '-l', 'print(12)')
        self.tmux('send-keys', '-t', 'tw', 'Left', 'Left', '3', 'Enter')
        self.wait_screen('\n132\n')


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
