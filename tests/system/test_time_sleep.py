"""time.sleep on the board in real time: CTRL-C ends a long sleep at once,
with the KeyboardInterrupt raised at the sleep's call, and the prompt is
usable again afterwards."""
import os
import select
import sys
import tempfile
import time
import unittest

from board import Board

EXE = os.environ.get('TARNWICK', '')
WAIT = 'Press any key to enter the REPL. Use CTRL-D to reload.'


class Sleep(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = Board(EXE, os.path.join(self.tmp.name, 'board'))
        self.board.read_until(WAIT)
        self.board.send(b'\r')
        self.board.read_until('>>> ')

    def tearDown(self):
        self.board.stop()
        self.tmp.cleanup()

    def exchange(self, keys, expect, timeout=10.0):
        start = len(self.board.output)
        self.board.send(keys)
        deadline = time.monotonic() + timeout
        while expect not in self.board.output[start:]:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, 'no %r after %r; got %r' % (expect, keys, self.board.output[start:]))
            r, _, _ = select.select([self.board.master], [], [], left)
            if r:
                self.board.output += os.read(self.board.master, 4096)
        return self.board.output[start:]

    def test_ctrl_c_ends_a_long_sleep(self):
        self.exchange(b'import time\r', b'>>> ')
        self.exchange(b'def nap():\r    time.sleep(100000)\r\r\r', b'>>> ')
        # Only what the run prints after the whole echoed line counts; the
        # echo's end may arrive in the same read as later output.
        echo = b'print("not reached")\r\n'
        start = len(self.board.output)
        self.exchange(b'nap(); print("not reached")\r', echo)
        after_echo = self.board.output.index(echo, start) + len(echo)
        time.sleep(0.3)
        self.exchange(b'\x03', b'KeyboardInterrupt: \r\n>>> ', timeout=5.0)
        out = self.board.output[after_echo:]
        self.assertIn(b'in nap', out)
        self.assertNotIn(b'not reached', out)
        self.exchange(b'time.sleep(0.01); 6 * 7\r', b'\r\n42\r\n>>> ')


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
