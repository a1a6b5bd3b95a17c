"""`tarnwick --once`: boot, run the program on the drive once and exit with
its status, the way a CI job runs a board program headless."""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

from board import drive_image, get_from_drive, put_on_drive, remove_from_drive

EXE = os.environ.get('TARNWICK', '')


def run_once(state_dir, *args, timeout=60):
    return subprocess.run([EXE, '--dir', state_dir, '--once', *args], capture_output=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


class Once(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')

    def tearDown(self):
        self.tmp.cleanup()

    def test_nothing_to_run_is_a_failure(self):
        run_once(self.dir)  # the first boot makes the drive, with a code.py of its own
        if drive_image(self.dir) is not None:
            remove_from_drive(self.dir, 'code.py')
        r = run_once(self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'Code done running.', r.stdout)
        self.assertNotIn(b'Press any key', r.stdout, 'no wait loop in run-once mode')
        self.assertIn(b'no program file', r.stderr)

    def test_safe_mode_runs_nothing_and_fails(self):
        r = run_once(self.dir, '--ram', '512')
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'safe mode', r.stderr)

    def test_a_stopped_run_does_not_report_success(self):
        run_once(self.dir)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        put_on_drive(self.dir, 'code.py', 'print("looping")\nwhile True:\n    pass\n')
        proc = subprocess.Popen([EXE, '--dir', self.dir, '--once'], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            seen = b''
            while b'looping' not in seen:
                chunk = proc.stdout.read1(4096)
                self.assertTrue(chunk, 'the board ended before the program looped')
                seen += chunk
            proc.terminate()
            self.assertEqual(proc.wait(10), 128 + signal.SIGTERM)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()

    def test_a_second_board_on_a_held_state_directory_refuses_to_start(self):
        run_once(self.dir)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        put_on_drive(self.dir, 'code.py', 'print("looping")\nwhile True:\n    pass\n')
        first = subprocess.Popen([EXE, '--dir', self.dir, '--once'], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            seen = b''
            while b'looping' not in seen:
                chunk = first.stdout.read1(4096)
                self.assertTrue(chunk, 'the first board ended before the program looped')
                seen += chunk
            second = run_once(self.dir)
            self.assertNotEqual(second.returncode, 0)
            self.assertIn(b'not starting', second.stderr)
            self.assertNotIn(b'code.py output:', second.stdout, 'nothing may run on blank flash')
        finally:
            first.terminate()
            first.wait(10)
            first.stdout.close()
            first.stderr.close()
        self.assertIn(b'looping', get_from_drive(self.dir, 'code.py'))

    def test_exit_status_follows_how_the_program_ended(self):
        run_once(self.dir)  # first boot makes the drive
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        cases = [
            ('print("fine")\n', 0, b'fine'),
            ('raise ValueError("bad value")\n', 1, b'ValueError: bad value'),
            ('import sys\nsys.exit(3)\n', 3, None),
            ('import sys\nsys.exit()\n', 0, None),
            ('import sys\nsys.exit("stopping")\n', 1, b'stopping'),
            # Only the low 8 bits of a status count (never a reload by accident).
            ('import sys\nsys.exit(2048 + 7)\n', 7, None),
            ('raise KeyboardInterrupt\n', 1, b'KeyboardInterrupt'),
            ('def f(:\n', 1, b'SyntaxError'),
        ]
        for program, status, shown in cases:
            with self.subTest(program=program):
                put_on_drive(self.dir, 'code.py', program)
                r = run_once(self.dir)
                self.assertEqual(r.returncode, status, r.stdout)
                self.assertIn(b'code.py output:', r.stdout)
                if shown is not None:
                    self.assertIn(shown, r.stdout)
                self.assertNotIn(b'Press any key', r.stdout)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
