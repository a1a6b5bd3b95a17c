"""The board's command line, first boot and run cycle, seen from outside."""
import os
import subprocess
import sys
import tempfile
import unittest

from board import Board

EXE = os.environ.get('TARNWICK', '')
FLASH_SIZE = 8 * 1024 * 1024


class CommandLine(unittest.TestCase):
    def run_exe(self, *args):
        return subprocess.run([EXE, *args], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)

    def test_help(self):
        r = self.run_exe('--help')
        self.assertEqual(r.returncode, 0)
        self.assertIn('--dir DIR', r.stdout)
        self.assertIn('--ram BYTES', r.stdout)

    def test_bad_command_lines(self):
        for args in (['--bogus'], ['--ram'], ['--ram', 'lots'], ['--ram', '-5'], ['--ram', '0x'],
                     ['--dir'], ['--dir', ''], ['stray']):
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory() as d:
                    r = subprocess.run([EXE, *args], capture_output=True, text=True, timeout=30,
                                       stdin=subprocess.DEVNULL, cwd=d)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith('tarnwick: '), r.stderr)
                    self.assertEqual(os.listdir(d), [], 'a bad command line must not create state')


class FirstBoot(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')

    def tearDown(self):
        self.tmp.cleanup()

    def test_first_boot_creates_the_drive_and_logs_startup(self):
        b = Board(EXE, self.dir)
        try:
            b.read_until('Code done running.')
            b.read_until('Press any key to enter the REPL. Use CTRL-D to reload.')
            log = b.wait_log('startup: main loop')
            for step in ('startup: port, pins, outer heap, console', 'Init heap at', 'startup: boot run',
                         'start_vm: heap 8192 bytes'):
                self.assertIn(step, log)
            # CTRL-D in the wait loop runs the program again.
            b.send(b'\x04')
            b.read_until('Code done running.\r\n\x1b[2K\x1b[0GAuto-reload', timeout=10)
        finally:
            b.stop()
        img = os.path.join(self.dir, 'flash.img')
        self.assertEqual(os.path.getsize(img), FLASH_SIZE)
        with open(img, 'rb') as f:
            boot = f.read(512)
        self.assertEqual(boot[510:], b'\x55\xaa', 'the image starts with the volume boot sector')

    def test_any_key_enters_the_prompt_and_ctrl_d_soft_reboots(self):
        b = Board(EXE, self.dir)
        try:
            b.read_until('Press any key to enter the REPL')
            b.send(b'x')
            prompt = len(b.read_until('>>> '))
            b.send(b'\x04')
            out = b.read_until('soft reboot\r\n', start=prompt)
            # The key only chose the prompt: it was not typed into it.
            self.assertEqual(out[prompt:].split(b'soft reboot')[0], b'\r\n')
            b.read_until('Code done running.', timeout=10, start=prompt)
        finally:
            b.stop()

    def test_truncated_flash_image_is_extended_and_formatted(self):
        os.makedirs(self.dir)
        img = os.path.join(self.dir, 'flash.img')
        with open(img, 'wb') as f:
            f.write(b'\x00' * 1000)
        b = Board(EXE, self.dir)
        try:
            b.read_until('Code done running.')
        finally:
            b.stop()
        with open(img, 'rb') as f:
            data = f.read()
        self.assertEqual(len(data), FLASH_SIZE)
        # Zeros are no volume: the drive is made anew and checks clean.
        self.assertEqual(data[510:512], b'\x55\xaa')
        fsck = subprocess.run(['fsck.fat', '-n', img], capture_output=True, text=True)
        self.assertEqual(fsck.returncode, 0, fsck.stdout + fsck.stderr)

    def test_unusable_flash_image_runs_on_erased_flash(self):
        # A directory where the image should be cannot be opened as a file.
        os.makedirs(os.path.join(self.dir, 'flash.img'))
        b = Board(EXE, self.dir)
        try:
            b.read_until('Code done running.')
        finally:
            b.stop()
        self.assertTrue(os.path.isdir(os.path.join(self.dir, 'flash.img')), 'nothing of the user is replaced')

    def test_too_little_ram_starts_in_no_heap_safe_mode(self):
        b = Board(EXE, self.dir, '--ram', '512')
        try:
            b.read_until('You are in safe mode because:')
            # A crash reason is framed by the crash form.
            b.read_until('Tarnwick core code crashed hard. Whoops!\r\nUnable to allocate to the heap.\r\n'
                         'Please file an issue with your program at ')
            b.read_until('.\r\nPress reset to exit safe mode.\r\n')
            log = b.wait_log('entering safe mode, reason 9')
            self.assertIn('Skipping region because the linker filled it up.', log)
        finally:
            b.stop()


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
