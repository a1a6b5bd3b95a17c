"""The board's UART as a pty linked as `uart` in the state directory: what a
peer sends reaches the UART layer's receive handler (an interrupt character
stops a program that holds board.UART()), a program that never took the UART
is untouched, and a peer that sends without pause is never a hang."""
import os
import sys
import tempfile
import time
import unittest

from board import Board, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')

HOLDS_UART = 'import board, time\nu = board.UART()\nprint("ready")\nwhile True:\n    time.sleep(0.01)\n'
NO_UART = 'import time\nprint("ready")\nwhile True:\n    time.sleep(0.01)\n'


class BoardUart(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.board = None
        b = Board(EXE, self.dir)  # the first boot makes the drive
        b.read_until(b'Hello World!')
        b.stop()
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')

    def tearDown(self):
        if self.board:
            self.board.stop()
        self.tmp.cleanup()

    def boot(self, code):
        put_on_drive(self.dir, 'code.py', code)
        self.board = Board(EXE, self.dir)
        self.board.read_until(b'ready\r\n', timeout=30)
        link = os.path.join(self.dir, 'uart')
        self.assertTrue(os.readlink(link).startswith('/dev/pts/'), os.readlink(link))
        return os.open(link, os.O_RDWR | os.O_NOCTTY)

    def test_the_interrupt_character_stops_a_program_that_holds_the_uart(self):
        fd = self.boot(HOLDS_UART)
        try:
            start = len(self.board.output)
            os.write(fd, b'some bytes first\x03')
            self.board.read_until(b'KeyboardInterrupt', start=start, timeout=20)
        finally:
            os.close(fd)

    def test_a_program_without_the_uart_ignores_it_and_a_flood_never_hangs(self):
        fd = self.boot(NO_UART)
        try:
            os.set_blocking(fd, False)
            sent, deadline = 0, time.monotonic() + 1
            while time.monotonic() < deadline:
                try:
                    sent += os.write(fd, b'\x03' * 4096)
                except BlockingIOError:
                    time.sleep(0.01)
            self.assertGreater(sent, 4096)
            start = len(self.board.output)
            self.board.send(b'\x03')  # the console still answers at once
            self.board.read_until(b'KeyboardInterrupt', start=start, timeout=20)
            self.assertEqual(self.board.output[start:].count(b'KeyboardInterrupt'), 1)
        finally:
            os.close(fd)


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        EXE = sys.argv.pop(1)
    unittest.main()
