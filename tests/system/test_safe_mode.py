"""Safe mode seen from outside: the reset button (SIGUSR1) pressed inside the
boot-time window, a board with too little RAM for a heap, a flash chip on
which no drive can be found or made, and the status LED's patterns as the
board's log records them."""
import os
import re
import signal
import sys
import tempfile
import time
import unittest

from board import Board, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')

PRESS_ANY_KEY = b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'


def safe_mode_block(reason_text):
    """What the wait loop prints in safe mode."""
    return (b'Auto-reload is off.\r\n'
            b'Running in safe mode! Not running saved code.\r\n'
            b'\r\nYou are in safe mode because:\r\n' + reason_text +
            b'\r\nPress reset to exit safe mode.\r\n'
            b'\r\n' + PRESS_ANY_KEY)


def crash_form(text):
    return (b'Tarnwick core code crashed hard. Whoops!\r\n' + text +
            b'\r\nPlease file an issue with your program at https://tarnwick.org/issues.')


LED = re.compile(r'status LED: (?:lit (0x[0-9a-f]{6})|dark) at (\d+) ms')


def led_events(log):
    """(colour or None for dark, ms) for every change of the LED, in order."""
    return [(m.group(1), int(m.group(2))) for m in LED.finditer(log)]


class SafeMode(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.boards = []

    def tearDown(self):
        for b in self.boards:
            b.stop()
        self.tmp.cleanup()

    def boot(self, *args):
        b = Board(EXE, self.dir, *args)
        self.boards.append(b)
        return b

    def test_a_reset_in_the_window_starts_safe_mode_and_a_later_one_leaves_it(self):
        b = self.boot()
        b.wait_log('safe mode window: 1000 ms', timeout=30)
        os.kill(b.proc.pid, signal.SIGUSR1)
        out = b.read_until(PRESS_ANY_KEY, timeout=30)
        self.assertIn(safe_mode_block(b'You pressed the reset button during boot.'), out)
        self.assertNotIn(b'code.py output:', out, 'safe mode runs no user file')
        self.assertIn('startup: safe mode 17', b.log())
        # A reset outside the window is an ordinary start again.
        start = len(b.output)
        os.kill(b.proc.pid, signal.SIGUSR1)
        out = b.read_until(b'Auto-reload is on.', timeout=30)[start:]
        self.assertIn(b'code.py output:\r\nHello World!\r\n', out)
        self.assertNotIn(b'safe mode', out)

    def test_the_window_length_comes_from_the_settings_file(self):
        import subprocess
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        for setting, window, blinks in (('0', 0, 0), ('0.3', 300, 2), ('-1', 1000, 4), ('"2"', 1000, 4)):
            with self.subTest(setting=setting):
                put_on_drive(self.dir, 'settings.toml', 'TARNDISK_SAFE_MODE_DELAY = %s\n' % setting)
                os.remove(os.path.join(self.dir, 'tarnwick.log'))
                b = self.boot()
                b.read_until(PRESS_ANY_KEY, timeout=30)
                log = b.wait_log('safe mode window closed')
                b.stop()
                self.boards.remove(b)
                self.assertIn('safe mode window: %d ms' % window, log)
                inside = log.split('safe mode window: ', 1)[1].split('safe mode window closed', 1)[0]
                self.assertEqual([c for c, _ in led_events(inside)].count('0x303000'), blinks)

    def led_events_after(self, board, marker, n, timeout=20):
        """The first n LED changes logged after marker (fewer on timeout)."""
        deadline = time.monotonic() + timeout
        while True:
            events = led_events(board.log().split(marker, 1)[-1])
            if len(events) >= n or time.monotonic() > deadline:
                return events[:n]
            time.sleep(0.1)

    def test_no_heap_enters_safe_mode_once_and_a_key_does_not_stop_the_board(self):
        b = self.boot('--ram', '0x2000', '--clock', 'virtual')
        block = safe_mode_block(crash_form(b'Unable to allocate to the heap.'))
        b.read_until(block, timeout=30)
        # Safe mode's wait-loop pattern: three yellow blinks 400 ms apart.
        events = self.led_events_after(b, 'startup: safe mode 9', 6)
        self.assertEqual([c for c, _ in events], ['0x303000', None] * 3, events)
        for i, (colour, ms) in enumerate(events[1:], 1):
            self.assertEqual(ms, events[0][1] + 400 * (i // 2) + 100 * (i % 2), 'safe-mode change %d' % i)
        b.send(b'x')
        b.read_until(block + b'soft reboot\r\n' + b'\x1b[2K\x1b[0G' + block, timeout=10)
        self.assertEqual(b.log().count('sys_reboot'), 1, 'the board must not reset again and again')

    def test_a_dead_flash_chip_gives_the_no_drive_reason(self):
        b = self.boot('--flash-fail-after', '0')
        out = b.read_until(PRESS_ANY_KEY, timeout=30)
        self.assertIn(safe_mode_block(b'TARNDISK drive could not be found or created.'), out)

    def test_led_patterns_of_the_window_and_the_wait_loop(self):
        # On the virtual clock every change lands on its millisecond.
        b = self.boot('--clock', 'virtual')
        b.read_until(PRESS_ANY_KEY, timeout=30)
        log = b.wait_log('status LED: dark', timeout=10)
        window = log.split('safe mode window: 1000 ms', 1)[1].split('safe mode window closed', 1)[0]
        events = led_events(window)
        self.assertEqual([c for c, _ in events], ['0x303000', None] * 4, 'four yellow blinks in one second')
        start = events[0][1]
        for i, (colour, ms) in enumerate(events[1:], 1):
            self.assertEqual(ms, start + 125 * i, 'window change %d' % i)

        # After a clean run: green for 100 ms, then dark until the pattern
        # repeats 5.4 s after it began.
        after = self.led_events_after(b, 'startup: main loop', 3)
        self.assertEqual([c for c, _ in after[:3]], ['0x003000', None, '0x003000'], after)
        self.assertEqual(after[1][1], after[0][1] + 100, 'green off')
        self.assertEqual(after[2][1], after[0][1] + 5401, 'green again')


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
