"""The run cycle seen from the console: the wait loop after a run, its keys,
the prompt in between, and that the board really sleeps while it waits."""
import os
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest

from board import Board, drive_image, get_from_drive, put_on_drive, remove_from_drive

EXE = os.environ.get('TARNWICK', '')

WAIT_TEXT = (b'\r\nCode done running.\r\n'
             b'\x1b[2K\x1b[0G'
             b'Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n'
             b'\r\n'
             b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n')


def read_count(board, needle, n, timeout=10.0):
    """Reads the console until needle has appeared n times."""
    deadline = time.monotonic() + timeout
    while board.output.count(needle) < n:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError('timed out waiting for %r x%d; console so far: %r' % (needle, n, board.output))
        r, _, _ = select.select([board.master], [], [], left)
        if r:
            data = os.read(board.master, 4096)
            if not data:
                raise AssertionError('console closed waiting for %r; got %r' % (needle, board.output))
            board.output += data
    return board.output


def cpu_seconds(pid):
    """User plus system CPU time the process has used so far."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def cpu_share_over(pid, seconds):
    start = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - start) / seconds


class RunCycle(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = Board(EXE, os.path.join(self.tmp.name, 'board'))

    def tearDown(self):
        self.board.stop()
        self.tmp.cleanup()

    def test_wait_loop_texts_and_ctrl_d_runs_the_program_again(self):
        b = self.board
        b.read_until(WAIT_TEXT)
        time.sleep(0.5)
        self.assertEqual(b.output.count(b'Press any key'), 1, 'the block is printed once per wait')
        for waits in (2, 3):
            b.send(b'\x04')
            out = read_count(b, WAIT_TEXT, waits)
            rerun = out.split(WAIT_TEXT)[waits - 1]
            self.assertTrue(rerun.startswith(b'soft reboot\r\n'), rerun)
            self.assertIn(b'code.py output:\r\n', rerun, 'CTRL-D runs the program again')

    def test_waiting_and_the_prompt_use_almost_no_cpu(self):
        b = self.board
        b.read_until(WAIT_TEXT)
        share = cpu_share_over(b.proc.pid, 2.0)
        self.assertLess(share, 0.15, 'the wait loop keeps the CPU busy (%.0f%%)' % (share * 100))
        b.send(b'x')  # any key but CTRL-D: the prompt
        time.sleep(0.5)
        share = cpu_share_over(b.proc.pid, 2.0)
        self.assertLess(share, 0.15, 'the prompt keeps the CPU busy (%.0f%%)' % (share * 100))
        # Still responsive after sleeping: CTRL-D at the prompt is a soft reboot.
        b.send(b'\x04')
        read_count(b, b'soft reboot\r\n', 1)
        read_count(b, WAIT_TEXT, 2)

    def test_a_key_in_the_dark_pause_acts_at_once(self):
        b = self.board
        b.read_until(WAIT_TEXT)
        time.sleep(1.0)  # past the blink: the loop sleeps up to 5 s here
        start = time.monotonic()
        b.send(b'\x04')
        b.read_until(b'soft reboot\r\n')
        # More than 4 s of the pause are left: a key that waited for its end
        # takes that long, one that acts at once far less, however busy the
        # machine running the test is.
        self.assertLess(time.monotonic() - start, 3.0, 'the key waited for the end of the pause')

    def test_the_key_that_leaves_the_wait_is_not_typed_at_the_prompt(self):
        b = self.board
        b.read_until(WAIT_TEXT)
        b.send(b'q')
        b.read_until(b'>>> ')
        b.send(b'1+1\r')
        out = b.read_until(b'2\r\n>>> ')
        tail = out.split(WAIT_TEXT, 1)[1]
        self.assertNotIn(b'q1+1', tail)
        self.assertNotIn(b'NameError', tail)


class DriveTest(unittest.TestCase):
    """A board whose drive was made by a first boot, without its own code.py."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        remove_from_drive(self.dir, 'code.py')

    def tearDown(self):
        self.tmp.cleanup()

    def boot_until(self, needle, keys=b'', until2=None):
        b = Board(EXE, self.dir)
        try:
            b.read_until(needle, timeout=30)
            if keys:
                b.send(keys)
                read_count(b, until2, 2 if until2 == needle else 1, timeout=30)
            return b.output
        finally:
            b.stop()


class ProgramFiles(DriveTest):
    def test_which_file_runs(self):
        cases = [
            ({'code.txt': 'print("from code.txt")\n', 'code.py': 'print("from code.py")\n'}, b'code.txt', False),
            ({'main.py': 'print("from main.py")\n', 'main.txt': 'print("from main.txt")\n'}, b'main.py', False),
            ({'code.py.txt': 'print("from code.py.txt")\n'}, b'code.py.txt', True),
            ({'main.txt.txt': 'print("from main.txt.txt")\n'}, b'main.txt.txt', True),
        ]
        for files, runs, warned in cases:
            with self.subTest(files=sorted(files)):
                for name in files:
                    put_on_drive(self.dir, name, files[name])
                out = self.boot_until(WAIT_TEXT)
                self.assertIn(b'\x1b[2K\x1b[0G' + runs + b' output:\r\nfrom ' + runs + b'\r\n', out)
                warning = b'WARNING: Your code filename has two extensions\r\n'
                if warned:
                    self.assertIn(b'from ' + runs + b'\r\n' + warning + b'\r\nCode done running.', out)
                else:
                    self.assertNotIn(warning, out)
                for name in files:
                    remove_from_drive(self.dir, name)

    def test_no_program_file_still_waits(self):
        out = self.boot_until(WAIT_TEXT)
        self.assertNotIn(b' output:', out)

    def test_every_run_starts_fresh_in_the_root_directory(self):
        put_on_drive(self.dir, 'code.py', 'import os, sys\n'
                     'print("cwd", os.getcwd(), sys.path, sys.argv)\n'
                     'os.chdir("/lib")\n'
                     'sys.path.append("/elsewhere")\n')
        out = self.boot_until(WAIT_TEXT, b'\x04', WAIT_TEXT)
        self.assertEqual(out.count(b"cwd / ['', '/', '/lib'] []\r\n"), 2, out)

    def test_a_mount_made_by_the_program_is_gone_at_the_next_run(self):
        put_on_drive(self.dir, 'code.py', 'import os, storage\n'
                     'class RAM:\n'
                     '    def __init__(self, n):\n'
                     '        self.n = n\n'
                     '        self.data = bytearray(n * 512)\n'
                     '    def readblocks(self, block, buf):\n'
                     '        buf[:] = self.data[block * 512:block * 512 + len(buf)]\n'
                     '    def writeblocks(self, block, buf):\n'
                     '        self.data[block * 512:block * 512 + len(buf)] = buf\n'
                     '    def count(self):\n'
                     '        return self.n\n'
                     'print("before", os.listdir("/sd"))\n'
                     'dev = RAM(128)\n'
                     'storage.VfsFat.mkfs(dev)\n'
                     'storage.mount(storage.VfsFat(dev), "/sd")\n'
                     'with open("/sd/inside.txt", "w") as f:\n'
                     '    f.write("x")\n'
                     'os.chdir("/sd")\n'
                     'print("after", os.listdir("/sd"))\n')
        out = self.boot_until(WAIT_TEXT, b'\x04', WAIT_TEXT)
        runs = [re.search(rb'before (.*)\r\nafter (.*)\r\n', run) for run in out.split(b'soft reboot\r\n', 1)]
        self.assertTrue(all(runs), out)
        for run in runs:
            self.assertNotIn(b'inside.txt', run.group(1), 'the last run\'s mount is still there')
            self.assertEqual(run.group(2), b"['inside.txt']")
        self.assertEqual(runs[0].group(1), runs[1].group(1))

    def test_sys_exit_goes_straight_to_the_prompt(self):
        put_on_drive(self.dir, 'code.py', 'import sys\nprint("leaving")\nsys.exit(4)\n')
        out = self.boot_until(b'>>> ')
        self.assertIn(b'leaving\r\n', out)
        self.assertNotIn(b'Press any key', out)

    def test_an_uncaught_exception_is_shown_and_the_board_waits(self):
        put_on_drive(self.dir, 'code.py', 'def f():\n    raise ValueError("from f")\nf()\n')
        out = self.boot_until(WAIT_TEXT)
        self.assertIn(b'ValueError: from f\r\n', out)
        self.assertIn(b'Traceback', out)


class BootOutput(DriveTest):
    """boot.py's output captured into boot_out.txt on the drive."""

    def boot(self):
        """Boots until the wait loop; returns the console output and the log."""
        b = Board(EXE, self.dir)
        try:
            b.read_until(b'Press any key to enter the REPL', timeout=30)
            return b.output, b.log()
        finally:
            b.stop()

    def test_capture_is_written_once_and_only_when_it_changes(self):
        put_on_drive(self.dir, 'boot.py', 'print("hello from boot")\n')
        console, log = self.boot()
        text = get_from_drive(self.dir, 'boot_out.txt')
        self.assertIsNotNone(text)
        self.assertIn(b'Board ID:nordic_nrf5340dk\r\n', text)
        self.assertRegex(text, rb'UID:[0-9A-F]{16}\r\n')
        self.assertIn(b'boot.py output:\r\nhello from boot\r\n', text)
        self.assertIn(b'hello from boot\r\n', console)
        self.assertIn('boot: boot_out.txt written', log)
        for _ in range(2):
            _, log = self.boot()
            self.assertIn('boot: boot_out.txt unchanged', log.rsplit('startup: port', 1)[1])
        self.assertEqual(get_from_drive(self.dir, 'boot_out.txt'), text)
        put_on_drive(self.dir, 'boot.py', 'print("something else")\n')
        self.boot()
        self.assertIn(b'something else', get_from_drive(self.dir, 'boot_out.txt'))

    def test_long_output_is_truncated_in_the_file_only(self):
        put_on_drive(self.dir, 'boot.py', 'for i in range(40):\n    print("line %02d of boot output" % i)\n')
        console, _ = self.boot()
        text = get_from_drive(self.dir, 'boot_out.txt')
        self.assertEqual(len(text), 512)
        self.assertTrue(text.endswith(b'[truncated due to length]\n'), text[-60:])
        self.assertIn(b'line 39 of boot output', console, 'the console gets everything')

    def test_a_boot_py_that_fills_the_heap_does_not_stop_the_board(self):
        put_on_drive(self.dir, 'boot.py', 'keep = []\n'
                     'try:\n'
                     '    while True:\n'
                     '        keep.append(bytearray(512))\n'
                     'except MemoryError:\n'
                     '    pass\n'
                     'print("heap full")\n')
        console, log = self.boot()
        self.assertIn(b'heap full', console)
        self.assertNotIn('sys_reboot', log)
        self.assertIn(b'heap full', get_from_drive(self.dir, 'boot_out.txt'))


class CommandLine(unittest.TestCase):
    def run_exe(self, *args, cwd=None):
        return subprocess.run([EXE, *args], capture_output=True, text=True, timeout=30,
                              stdin=subprocess.DEVNULL, cwd=cwd)

    def test_help_names_the_console_and_once_options(self):
        r = self.run_exe('--help')
        self.assertEqual(r.returncode, 0)
        for option in ('--console pty|terminal', '--once'):
            self.assertIn(option, r.stdout)

    def test_bad_console_options(self):
        for args in (['--console'], ['--console', 'serial'], ['--console='], ['--console=tty']):
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory() as d:
                    r = self.run_exe(*args, cwd=d)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith('tarnwick: '), r.stderr)
                    self.assertEqual(os.listdir(d), [], 'a bad command line must not create state')


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
