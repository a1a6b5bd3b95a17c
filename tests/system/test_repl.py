"""The friendly prompt from a terminal: banner and prompts, the editing keys
and history as a terminal sends them, continuation lines, paste mode, CTRL-C
stopping a running loop, CTRL-D's soft reboot, and exit statuses at the prompt."""
import os
import select
import sys
import tempfile
import time
import unittest

from board import Board

EXE = os.environ.get('TARNWICK', '')
WAIT = 'Press any key to enter the REPL. Use CTRL-D to reload.'
BANNER_END = '; nRF5340 DK with nrf5340\r\n>>> '


class Repl(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = Board(EXE, os.path.join(self.tmp.name, 'board'))
        self.board.read_until(WAIT)
        self.board.send(b'\r')  # any key enters the prompt; the key itself is not typed
        self.board.read_until(BANNER_END)
        self.mark = len(self.board.output)

    def tearDown(self):
        self.board.stop()
        self.tmp.cleanup()

    def exchange(self, keys, expect, timeout=10.0):
        """Types keys; waits until the console's answer to them contains expect, and returns the answer."""
        start = len(self.board.output)
        self.board.send(keys)
        expect = expect.encode() if isinstance(expect, str) else expect
        deadline = time.monotonic() + timeout
        while expect not in self.board.output[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('no %r after %r; got %r' % (expect, keys, self.board.output[start:]))
            r, _, _ = select.select([self.board.master], [], [], left)
            if r:
                self.board.output += os.read(self.board.master, 4096)
        return self.board.output[start:]

    def test_banner_and_expressions(self):
        banner = self.board.output[:self.mark].decode(errors='replace')
        self.assertRegex(banner, r'\r\nVelmora Tarnwick \S+ on \d{4}-\d\d-\d\d; nRF5340 DK with nrf5340\r\n>>> $')
        cases = [
            (b'1+1\r', '1+1\r\n2\r\n>>> '),
            (b'"a" * 3\r', "'aaa'\r\n>>> "),
            (b'x = 5\r', 'x = 5\r\n>>> '),
            (b'x * 2\r', '\r\n10\r\n>>> '),
            (b'(1,\r2)\r', '(1,\r\n... 2)\r\n(1, 2)\r\n>>> '),
            (b"'\xc3\xa9'\r", "'\xc3\xa9'\r\n'\xc3\xa9'\r\n>>> ".encode('latin-1')),
            (b'undefined_q\r', "NameError: name 'undefined_q' isn't defined\r\n>>> "),
            (b'1 +\r', 'SyntaxError'),
        ]
        for keys, answer in cases:
            with self.subTest(keys=keys):
                self.exchange(keys, answer)

    def test_editing_keys_and_history(self):
        cases = [
            (b'print(12)\x1b[D\x1b[D3\r', '\r\n132\r\n>>> '),       # Left, insert
            (b'0)\x1b[Hprint(1\r', '\r\n10\r\n>>> '),                # Home
            (b'0)\x01print(2\x1b[F\r', '\r\n20\r\n>>> '),            # CTRL-A Home, End
            (b'print(99\x7f8)\r', '\r\n98\r\n>>> '),                 # Backspace
            (b'xprint(5)\x1b[H\x1b[3~\r', '\r\n5\r\n>>> '),          # Delete
            (b'\x1b[A\r', 'print(5)\r\n5\r\n>>> '),                  # Up: the last line again
            (b'\x1b[A\x1b[A\x1b[A\x1b[A\x1b[B\r', 'print(20)\r\n20\r\n>>> '),
            (b'ab\x03', 'ab\r\n>>> '),                               # CTRL-C drops the line
            (b'zz_abcd = 1\r', '>>> '),
            (b'zz_ab\t\r', 'zz_abcd\r\n1\r\n>>> '),                 # TAB completes a name
            (b'imp\tgc\r', 'import gc\r\n>>> '),                    # ... and the statement
        ]
        for keys, answer in cases:
            with self.subTest(keys=keys):
                self.exchange(keys, answer)
        # Several candidates: listed under the line, then the line is redrawn.
        out = self.exchange(b'zz_abcd.\t', '\r\n>>> zz_abcd.')
        self.assertRegex(out, rb'^zz_abcd\.\r\n.*to_bytes.*\r\n>>> zz_abcd\.$')
        self.exchange(b'\x03', '\r\n>>> ')

    def test_blocks_indent_and_end(self):
        # The body's line, a blank line that keeps the indent, one without: then it runs.
        out = self.exchange(b'def f(n):\rreturn n + 1\r\r\r\r', '... \r\n>>> ')
        self.assertIn(b'... ' + b' ' * 4 + b'return n + 1\r\n', out)
        self.exchange(b'f(4)\r', '\r\n5\r\n>>> ')
        # A space after the automatic indent leaves one space.
        self.exchange(b'if 1:\r y = 7\r\r', '>>> ')
        self.exchange(b'y\r', '\r\n7\r\n>>> ')

    def test_paste_mode(self):
        out = self.exchange(b'\x05', '\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ')
        # Compiled as a module with printing: each expression line shows its value.
        out = self.exchange(b'a = 40\rif a:\r    b = a + 2\ra\rb\r\x04', '>>> ')
        self.assertIn(b'a = 40\r\n=== if a:\r\n===     b = a + 2\r\n=== a\r\n=== b\r\n=== \r\n40\r\n42\r\n>>> ', out)
        # CTRL-C cancels a paste.
        self.exchange(b'\x05c = 1\x03', '=== c = 1\r\n>>> ')
        self.exchange(b'c\r', "NameError: name 'c' isn't defined")

    def test_ctrl_c_stops_a_loop(self):
        self.exchange(b'while True: pass\r\r', 'while True: pass\r\n... \r\n')
        time.sleep(0.3)
        out = self.exchange(b'\x03', 'KeyboardInterrupt: \r\n>>> ')
        self.assertIn(b'Traceback (most recent call last):', out)
        self.exchange(b'1+2\r', '\r\n3\r\n>>> ')

    def test_lines_still_run_after_the_heap_is_used_up(self):
        # A line that fills the heap and keeps it: the next lines still compile.
        self.exchange(b'y = []\r', '>>> ')
        self.exchange(b'while True: y.append(bytearray(64))\r\r', 'MemoryError')
        self.board.read_until('>>> ')
        self.exchange(b'len(y) > 10\r', '\r\nTrue\r\n>>> ')
        self.exchange(b'del y\r', 'del y\r\n>>> ')
        self.exchange(b'import gc; gc.collect(); gc.mem_free() > 4000\r', '\r\nTrue\r\n>>> ')

    def test_ctrl_d_soft_reboot(self):
        self.exchange(b'z = 1\r', '>>> ')
        self.exchange(b'\x04', '\r\nsoft reboot\r\n')
        self.board.read_until('Code done running.', timeout=10)
        self.board.send(b'\r')
        mark = len(self.board.output)
        self.board.read_until(BANNER_END)
        # Nothing survives the reboot: not the name, not the history.
        self.exchange(b'z\r', "NameError: name 'z' isn't defined")
        self.exchange(b'\x1b[A\x1b[A\r', 'z\r\n')

    def test_system_exit_status_at_the_prompt(self):
        # 2048 has the reload bit: masked to its low byte it is a plain exit,
        # so the board reboots once and comes to rest.
        for keys in (b'raise SystemExit(2048)\r', b'raise SystemExit\r'):
            with self.subTest(keys=keys):
                self.exchange(keys, '\r\nsoft reboot\r\n')
                start = len(self.board.output)
                self.board.read_until(WAIT, timeout=10)
                time.sleep(0.5)
                self.assertEqual(self.board.output[start:].count(b'soft reboot'), 0)
                self.board.send(b'\r')
                self.board.read_until(BANNER_END)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
