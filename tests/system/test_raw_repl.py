"""The raw REPL as a tool on the computer drives it: the "OK" handshake, the
two 0x04 markers around output and error report, CTRL-D's soft reboot that
stays in raw mode, and raw-paste transfer with its window flow control.
Every answer is checked byte for byte."""
import os
import select
import sys
import tempfile
import time
import unittest

from board import Board

EXE = os.environ.get('TARNWICK', '')
WAIT = 'Press any key to enter the REPL. Use CTRL-D to reload.'
RAW_BANNER = b'raw REPL; CTRL-B to exit\r\n>'


class RawClient:
    """The computer's side of the protocol, over the board's console."""

    def __init__(self, board):
        self.board = board
        self.pos = len(board.output)

    def read(self, n, timeout=10.0):
        """Exactly the next n bytes of console output."""
        deadline = time.monotonic() + timeout
        while len(self.board.output) - self.pos < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('wanted %d bytes; got %r' % (n, self.board.output[self.pos:]))
            if select.select([self.board.master], [], [], left)[0]:
                self.board.output += os.read(self.board.master, 4096)
        data = self.board.output[self.pos:self.pos + n]
        self.pos += n
        return data

    def read_until(self, marker, timeout=10.0):
        """The output up to and including marker."""
        deadline = time.monotonic() + timeout
        while marker not in self.board.output[self.pos:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('no %r; got %r' % (marker, self.board.output[self.pos:]))
            if select.select([self.board.master], [], [], left)[0]:
                self.board.output += os.read(self.board.master, 4096)
        end = self.board.output.index(marker, self.pos) + len(marker)
        data = self.board.output[self.pos:end]
        self.pos = end
        return data

    def expect(self, data, timeout=10.0):
        got = self.read(len(data), timeout)
        if got != data:
            raise AssertionError('expected %r, got %r (then %r)' % (data, got, self.board.output[self.pos:]))

    def send(self, data):
        self.board.send(data)

    def execute(self, code):
        """Runs code; (output, error report) between the two 0x04 markers."""
        self.send(code + b'\x04')
        self.expect(b'OK')
        out = self.read_until(b'\x04')[:-1]
        err = self.read_until(b'\x04')[:-1]
        self.expect(b'>')
        return out, err

    def paste(self, code):
        """Raw-paste transfer: send in windows, waiting for 0x01 before each new one."""
        self.send(b'\x05A\x01')
        self.expect(b'R\x01')
        window = int.from_bytes(self.read(2), 'little')
        self.expect(b'\x01')
        remain = window
        grants = 0
        for i in range(len(code)):
            if remain == 0:
                self.expect(b'\x01')  # nothing else may come before the next window
                grants += 1
                remain = window
            self.send(code[i:i + 1])
            remain -= 1
        self.send(b'\x04')
        # Any grant the last bytes earned, then the end acknowledged.
        tail = self.read_until(b'\x04')
        grants += tail.count(b'\x01')
        if tail.strip(b'\x01') != b'\x04':
            raise AssertionError('unexpected bytes %r before the end acknowledgement' % tail)
        out = self.read_until(b'\x04')[:-1]
        err = self.read_until(b'\x04')[:-1]
        self.expect(b'>')
        return window, grants, out, err


class RawRepl(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = Board(EXE, os.path.join(self.tmp.name, 'board'))
        self.board.read_until(WAIT)
        self.board.send(b'\r')
        self.board.read_until('>>> ')
        self.raw = RawClient(self.board)
        self.raw.send(b'\x01')
        self.raw.expect(b'\r\n' + RAW_BANNER)

    def tearDown(self):
        self.board.stop()
        self.tmp.cleanup()

    def test_execute_frames_output_and_errors(self):
        cases = [
            (b'print(1)', b'1\r\n', b''),
            (b'x = 6', b'', b''),
            (b'print(x * 7)\nprint("two")', b'42\r\ntwo\r\n', b''),
            (b'print("a")\nraise ValueError("bad")', b'a\r\n',
             b'Traceback (most recent call last):\r\n  File "<stdin>", line 2, in <module>\r\nValueError: bad\r\n'),
            (b'1 +', b'', None),
        ]
        for code, out, err in cases:
            with self.subTest(code=code):
                got_out, got_err = self.raw.execute(code)
                self.assertEqual(got_out, out)
                if err is None:
                    self.assertIn(b'SyntaxError', got_err)
                else:
                    self.assertEqual(got_err, err)
        # No echo, and CTRL-C empties what was sent so far.
        self.raw.send(b'print("lost")\x03')
        self.assertEqual(self.raw.execute(b'print(3)'), (b'3\r\n', b''))
        # CTRL-A starts over with the banner.
        self.raw.send(b'junk\x01')
        self.raw.expect(RAW_BANNER)

    def test_soft_reboot_stays_raw_and_ctrl_b_leaves(self):
        self.raw.execute(b'y = 1')
        self.raw.send(b'\x04')
        self.raw.expect(b'OK\r\n')
        # The program is not run in between: straight back to the raw prompt.
        self.raw.expect(b'soft reboot\r\n' + RAW_BANNER)
        _, err = self.raw.execute(b'y')
        self.assertIn(b"NameError: name 'y' isn't defined", err)
        self.raw.send(b'\x02')
        self.raw.expect(b'\r\n\r\nVelmora Tarnwick ')
        self.raw.read_until(b'; nRF5340 DK with nrf5340\r\n>>> ')

    def test_raw_paste(self):
        body = b''.join(b'v%d = %d\n' % (i, i) for i in range(20))
        body += b'print(v19)\n'
        body = body.ljust(300, b'#')  # a comment fills it to 300 bytes
        self.assertEqual(len(body), 300)
        window, grants, out, err = self.raw.paste(body)
        self.assertEqual(window, 128)
        self.assertEqual(grants, 2)  # after the 128th and the 256th byte
        self.assertEqual((out, err), (b'19\r\n', b''))

        # Refused when the second byte is not "A".
        self.raw.send(b'\x05B\x01')
        self.raw.expect(b'R\x00>')
        self.assertEqual(self.raw.execute(b'print(v1)'), (b'1\r\n', b''))

    def test_raw_paste_errors(self):
        # A syntax error early in the transfer: the device acknowledges the end
        # before the transfer is over and drops the rest, up to the computer's CTRL-D.
        self.raw.send(b'\x05A\x01')
        self.raw.expect(b'R\x01\x80\x00\x01')
        self.raw.send(b')\nw = 1\nprint("never")\n')
        self.raw.expect(b'\x04')
        self.raw.send(b'\x04')
        out = self.raw.read_until(b'\x04')
        err = self.raw.read_until(b'\x04')
        self.raw.expect(b'>')
        self.assertEqual(out, b'\x04')
        self.assertIn(b'SyntaxError', err)
        _, err = self.raw.execute(b'w')
        self.assertIn(b'NameError', err)

        # CTRL-C during the transfer: acknowledged, then a KeyboardInterrupt report.
        self.raw.send(b'\x05A\x01')
        self.raw.expect(b'R\x01\x80\x00\x01')
        self.raw.send(b'q = 1\n\x03')
        self.raw.expect(b'\x04\x04')
        err = self.raw.read_until(b'\x04')
        self.raw.expect(b'>')
        self.assertIn(b'KeyboardInterrupt', err)

        # CTRL-C while the pasted code runs.
        self.raw.send(b'\x05A\x01')
        self.raw.expect(b'R\x01\x80\x00\x01')
        self.raw.send(b'while True:\n    pass\n\x04')
        self.raw.expect(b'\x04')
        time.sleep(0.3)
        self.raw.send(b'\x03')
        self.raw.expect(b'\x04')
        err = self.raw.read_until(b'\x04')
        self.raw.expect(b'>')
        self.assertIn(b'KeyboardInterrupt', err)
        self.assertEqual(self.raw.execute(b'print(2)'), (b'2\r\n', b''))


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
