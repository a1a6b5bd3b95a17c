"""`--clock virtual`, seen from outside: time.sleep measured with
time.monotonic_ns is exact to the sub-tick (nanoseconds rounded the way the
clock converts sub-ticks) in `tarnwick run` and on the board, also while the
1024 Hz tick runs for a pending flash write; an hour of sleep takes no real
hour; a program spinning on the clock still gets out; and at the prompt,
typed keys still wake the board although nothing else would."""
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

from board import Board, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')
WAIT = 'Press any key to enter the REPL. Use CTRL-D to reload.'

# Sleep lengths and the milliseconds they stand for.
SLEEPS = [(0.001, 1), (0.002, 2), (0.0004, 0), (0.75, 750), (2.5, 2500), (10, 10000), (3600, 3600000)]

MEASURE = '''import time
for s in %r:
    a = time.monotonic_ns()
    time.sleep(s)
    b = time.monotonic_ns()
    print("slept", s, b - a)
''' % ([s for s, _ in SLEEPS],)


def exact_ns(ms):
    """The sleep's length in sub-ticks (1/32768 s) as nanoseconds."""
    return ms * 32768 // 1000 * 10**9 / 32768


class VirtualClock(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def check_sleeps(self, output):
        got = {}
        for line in output.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == 'slept':
                got[float(parts[1])] = int(parts[2])
        self.assertEqual(len(got), len(SLEEPS), output)
        for s, ms in SLEEPS:
            # Sub-ticks convert at 30518 ns: a few tens of ns off the true length.
            self.assertLessEqual(abs(got[s] - exact_ns(ms)), 50, (s, got[s], exact_ns(ms)))

    def test_run_sleeps_exactly(self):
        prog = os.path.join(self.tmp.name, 'measure.py')
        with open(prog, 'w') as f:
            f.write(MEASURE + '''t = time.monotonic()
n = 0
while time.monotonic() < t + 0.25:
    n += 1
print("spun", n > 0)
''')
        r = subprocess.run([EXE, 'run', '--clock', 'virtual', prog], capture_output=True, text=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_sleeps(r.stdout)
        self.assertIn('spun True', r.stdout)

    def test_board_sleeps_exactly_and_the_prompt_still_hears_keys(self):
        state = os.path.join(self.tmp.name, 'board')
        first = subprocess.run([EXE, '--dir', state, '--once', '--clock', 'virtual'], capture_output=True,
                               timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(first.returncode, 0, first.stderr)
        if drive_image(state) is None:
            self.skipTest('mtools missing')
        # boot.py writes a file, so the tick runs for its write-back while it sleeps.
        put_on_drive(state, 'boot.py', 'with open("/log.txt", "w") as f:\n    f.write("x" * 3000)\n' + MEASURE)
        put_on_drive(state, 'code.py', MEASURE)
        board = Board(EXE, state, '--clock', 'virtual')
        try:
            out = board.read_until(WAIT, timeout=120).decode(errors='replace')
            boot_part, code_part = out.split('code.py output:')
            self.check_sleeps(boot_part)
            self.check_sleeps(code_part)
            board.send(b'\r')
            board.read_until('>>> ')
            start = len(board.output)
            board.send(b'import time; a = time.monotonic_ns(); time.sleep(30); print(time.monotonic_ns() - a)\r')
            deadline = time.monotonic() + 30
            while b'\r\n>>> ' not in board.output[start:]:
                self.assertGreater(deadline - time.monotonic(), 0, board.output[start:])
                r, _, _ = select.select([board.master], [], [], 1)
                if r:
                    board.output += os.read(board.master, 4096)
            answer = board.output[start:].decode(errors='replace').split('\r\n')[1]
            self.assertLessEqual(abs(int(answer) - exact_ns(30000)), 50, answer)
        finally:
            board.stop()

    def test_bad_clock_is_refused(self):
        for args in (['--clock', 'sideways'], ['--clock'], ['run', '--clock=fast', 'x.py']):
            r = subprocess.run([EXE, *args], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn('--clock', r.stderr)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
