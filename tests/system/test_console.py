"""The board's console from outside: the pty console with its stable link,
clients coming and going, readers that get everything and a board nobody
listens to, the pty kept across a reboot, the quit key and the terminal's
settings, and console input as programs at the prompt see it (CTRL-C,
sys.stdin, getpass)."""
import os
import pty
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from board import Board, PtyBoard, PtyClient

EXE = os.environ.get('TARNWICK', '')
PROMPT = 'Press any key to enter the REPL. Use CTRL-D to reload.'


class PtyConsole(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.board = PtyBoard(EXE, self.dir)

    def tearDown(self):
        self.board.stop()
        self.tmp.cleanup()

    def wait_log(self, needle, timeout=20.0):
        path = os.path.join(self.dir, 'tarnwick.log')
        deadline = time.monotonic() + timeout
        while True:
            with open(path, errors='replace') as f:
                text = f.read()
            if needle in text:
                return text
            if time.monotonic() > deadline:
                raise AssertionError('log never said %r; log: %r' % (needle, text[-2000:]))
            time.sleep(0.05)

    def test_link_names_the_pty_and_clients_may_come_and_go(self):
        target = os.readlink(self.board.link)
        self.assertIn(target, self.board.announce)
        self.assertTrue(os.path.realpath(self.board.link).startswith('/dev/pts/'))
        first = self.board.attach()
        first.read_until(PROMPT)
        first.close()
        # A new client is heard and answered on the same pty.
        second = self.board.attach()
        second.send(b'\x04')
        second.read_until('soft reboot\r\n')
        second.read_until(PROMPT)
        self.assertEqual(os.readlink(self.board.link), target)
        second.close()

    def test_board_nobody_reads_keeps_running(self):
        client = self.board.attach()
        client.read_until(PROMPT)
        client.send(b' ')
        client.read_until('>>> ')
        # Far more output than the pty and the board's buffer hold, while
        # the only client never reads: the board drops, it does not wait.
        client.send(b'for i in range(4000): print("y" * 99)\r\r')
        self.wait_log('output is dropped')
        client.close()
        # Still answering once someone reads again.
        client = self.board.attach()
        client.drain()
        client.output = b''
        client.send(b'print(6 * 7)\r')
        client.read_until('42\r\n>>> ')
        client.close()

    def test_reading_client_gets_every_byte(self):
        client = self.board.attach()
        client.read_until(PROMPT)
        client.send(b' ')
        client.read_until('>>> ')
        client.output = b''
        # Several times the board's buffer: a client that reads is waited for.
        client.send(b'for i in range(3000): print("%05d" % i + "y" * 94)\r\r')
        out = client.read_until('02999' + 'y' * 94 + '\r\n>>> ', timeout=60)
        lines = [l for l in out.split(b'\r\n') if l.endswith(b'y' * 94)]
        self.assertEqual([int(l[:5]) for l in lines], list(range(3000)))
        client.close()

    def test_quit_key_stops_the_board_and_removes_the_link(self):
        client = self.board.attach()
        client.read_until(PROMPT)
        client.send(b'\x1dq')
        self.assertEqual(self.board.proc.wait(10), 0)
        self.assertFalse(os.path.lexists(self.board.link))
        client.close()


class PtyAcrossReboot(unittest.TestCase):
    def test_rebooted_board_keeps_the_pty_its_clients_hold(self):
        # A reboot re-executes the board with the pty's descriptors and their
        # numbers in the environment; a board started that way must adopt
        # that pty instead of making a new one.
        master, slave = pty.openpty()
        name = os.ttyname(slave)
        with tempfile.TemporaryDirectory() as tmp:
            d = os.path.join(tmp, 'board')
            env = dict(os.environ, TARNWICK_CONSOLE_PTY='%d,%d' % (master, slave))
            proc = subprocess.Popen([EXE, '--dir', d, '--console', 'pty'], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                    pass_fds=(master, slave))
            try:
                self.assertIn(name, proc.stdout.readline().decode())
                self.assertEqual(os.readlink(os.path.join(d, 'console')), name)
                client = PtyClient(name)
                client.read_until(PROMPT)
                client.close()
            finally:
                proc.terminate()
                proc.wait(10)
                proc.stdout.close()
                proc.stderr.close()
                os.close(master)
                os.close(slave)


class AtThePrompt(unittest.TestCase):
    """The console's input as programs see it, through the board's prompt."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.board = PtyBoard(EXE, os.path.join(cls.tmp.name, 'board'))
        cls.client = cls.board.attach()
        cls.client.read_until(PROMPT)
        cls.client.send(b' ')
        cls.client.read_until('>>> ')

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.board.stop()
        cls.tmp.cleanup()

    def run_line(self, line, keys=b'', compound=False):
        """Output of one line typed at the prompt, with keys typed while it
        runs; a compound statement is ended by an empty line."""
        self.client.output = b''
        self.client.send(line + b'\r')
        self.client.read_until(line + b'\r\n')
        if compound:
            self.client.send(b'\r')
            line += self.client.read_until(b'... \r\n')[len(line) + 2:]
        if keys:
            time.sleep(0.2)
            self.client.send(keys)
        out = self.client.read_until('>>> ')
        return out[len(line) + 2:-4]

    def test_ctrl_c_stops_a_busy_loop_and_discards_typed_ahead_keys(self):
        out = self.run_line(b'while True: pass', b'typed ahead\x03', compound=True)
        self.assertIn(b'KeyboardInterrupt', out)
        self.assertNotIn(b'typed ahead', out)
        self.assertEqual(self.run_line(b'print("next")'), b'next\r\n')

    def test_stdin_and_getpass(self):
        cases = [
            (b'print(repr(sys.stdin.read(3)))', b'x\ry', b"'x\\ny'\r\n"),
            # CTRL-] followed by anything but q is passed on whole.
            (b'print(repr(sys.stdin.read(2)))', b'\x1dz', b"'\\x1dz'\r\n"),
            (b'print(repr(getpass.getpass()))', b'se\x7fcret\r', b"Password: \r\n'scret'\r\n"),
            (b'print(repr(getpass.getpass("PIN? ")))', b'\x01 12\r', b"PIN? \r\n' 12'\r\n"),
        ]
        self.run_line(b'import sys, getpass')
        for line, keys, want in cases:
            with self.subTest(line=line):
                self.assertEqual(self.run_line(line, keys), want)
        for line, keys, error in [(b'getpass.getpass()', b'\x04', b'EOFError'),
                                  (b'getpass.getpass(stream=5)', b'', b'AttributeError'),
                                  (b'sys.stdin.write("w")', b'', b'OSError: [Errno 1]')]:
            with self.subTest(line=line):
                self.assertIn(error, self.run_line(line, keys))


class TerminalConsole(unittest.TestCase):
    def test_raw_while_running_and_restored_on_every_way_out(self):
        ways_out = [('quit key', lambda b: b.send(b'\x1dq')),
                    ('SIGTERM', lambda b: b.proc.send_signal(signal.SIGTERM))]
        for name, leave in ways_out:
            with self.subTest(way_out=name), tempfile.TemporaryDirectory() as tmp:
                b = Board(EXE, os.path.join(tmp, 'board'))
                try:
                    before = b.initial_modes
                    b.read_until(PROMPT)
                    self.assertEqual(termios.tcgetattr(b.master)[3] & (termios.ICANON | termios.ECHO | termios.ISIG), 0)
                    leave(b)
                    self.assertEqual(b.proc.wait(10), 0)
                    self.assertEqual(termios.tcgetattr(b.master), before)
                finally:
                    b.stop()


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
