"""`tarnwick run` as a host tool, checked from outside against Debian's
python3 on the same programs and input: pipes and files as standard input
(nothing lost, however early it arrives; input() to EOFError), standard
output without CR, tracebacks on standard error, exit statuses, sys.argv,
the options and their sizes; and a terminal, which keeps the console's
keys (echo, CTRL-C)."""
import os
import pty
import random
import select
import subprocess
import sys
import tempfile
import time
import unittest

EXE = os.environ.get('TARNWICK', '')
PYTHON = '/usr/bin/python3'

PROGRAMS = {
    'lines.py': 'try:\n    while True:\n        print(repr(input()))\nexcept EOFError:\n    print("EOF")\n',
    'readall.py': 'import sys\nprint(repr(sys.stdin.read()))\n',
    'mixed.py': ('import sys\nprint(repr(input("? ")))\nprint(repr(sys.stdin.readline()))\n'
                 'print(repr(sys.stdin.read(3)))\nprint(repr(sys.stdin.read()))\nprint(repr(sys.stdin.read()))\n'),
    # Sums instead of the text: the input is large.
    'digest.py': ('import sys\nd = sys.stdin.read()\n'
                  'print(len(d), d.count("\\n"), sum(ord(c) * (i % 7 + 1) for i, c in enumerate(d)) % 1000003)\n'),
    # Busy before it reads: the input has arrived and ended long before.
    'late.py': 'n = 0\nfor i in range(300000):\n    n += i\nprint(n)\nimport sys\nprint(repr(sys.stdin.read()))\n',
    'argv.py': 'import sys\nprint(sys.argv[1:], sys.argv[0], __file__.split("/")[-1], __name__)\n',
    'ok.py': 'print("done")\n',
    'raises.py': 'print("before")\ndef f():\n    raise ValueError("boom")\nf()\n',
    'exit3.py': 'import sys\nprint("x")\nsys.exit(3)\n',
    'exit300.py': 'raise SystemExit(300)\n',
    'exitnone.py': 'import sys\nsys.exit()\n',
    'exitmsg.py': 'import sys\nsys.exit("bad thing")\n',
    'crlf.py': 'print("a\\r\\nb\\n", end="")\n',
    'secret.py': 'import getpass\nprint(repr(getpass.getpass("")))\nprint(repr(getpass.getpass("")))\n',
    'alloc.py': 'import sys\nb = [bytearray(100000) for i in range(int(sys.argv[1]))]\nprint("ok")\n',
}


def noisy_input(n, seed):
    """Bytes a console would act on: CR, LF, CTRL-C/D, the quit key."""
    rnd = random.Random(seed)
    return bytes(rnd.choice(b'ab \n\r\x03\x04\x1dq') for _ in range(n))


class RunTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        for name, text in PROGRAMS.items():
            with open(os.path.join(cls.dir, name), 'w') as f:
                f.write(text)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_both(self, args, stdin=b'', opts=()):
        """The same command line under tarnwick run (with opts) and python3;
        stdin is bytes for a pipe or an open file."""
        got = []
        for cmd in ([EXE, 'run', *opts], [PYTHON]):
            kw = {'input': stdin} if isinstance(stdin, bytes) else {'stdin': stdin}
            if not isinstance(stdin, bytes):
                stdin.seek(0)
            got.append(subprocess.run(cmd + args, cwd=self.dir, capture_output=True, timeout=60, **kw))
        return got

    def assert_same(self, args, stdin=b'', opts=()):
        ours, theirs = self.run_both(args, stdin, opts)
        self.assertEqual(ours.stdout, theirs.stdout, ours.stderr)
        self.assertEqual(ours.returncode, theirs.returncode, ours.stderr)
        return ours, theirs

    def test_pipes_and_files_as_input(self):
        inputs = [b'', b'a\nb', b'a\nb\n', b'\n\n', b'a\r\nb\rc\n', b'x\x03y\x04z\x1dq\n', 'h\u00e9 \u20ac\n'.encode(),
                  noisy_input(3000, 1)]
        for prog in ('lines.py', 'readall.py', 'mixed.py'):
            for data in inputs:
                with self.subTest(prog=prog, data=data[:20]):
                    self.assert_same([prog], data)
        with tempfile.TemporaryFile() as f:
            f.write(b'first\nsecond\r\nthird')
            for prog in ('lines.py', 'mixed.py'):
                with self.subTest(prog=prog, stdin='file'):
                    self.assert_same([prog], f)

    def test_getpass_reads_a_line_of_the_stream(self):
        r = subprocess.run([EXE, 'run', 'secret.py'], cwd=self.dir, input=b'p\x08w\rd\nlast', capture_output=True,
                           timeout=60)
        self.assertEqual((r.returncode, r.stdout), (0, b"'p\\x08w\\rd'\n'last'\n"), r.stderr)
        r = subprocess.run([EXE, 'run', 'secret.py'], cwd=self.dir, input=b'', capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'EOFError', r.stderr)

    def test_no_byte_is_lost(self):
        self.assert_same(['digest.py'], noisy_input(400000, 2), opts=['--heap', '0x300000'])
        # Input written and closed before the program starts, then read late.
        data = noisy_input(50000, 3)
        r, w = os.pipe()
        os.write(w, data)
        os.close(w)
        try:
            res = subprocess.run([EXE, 'run', 'late.py'], cwd=self.dir, stdin=r, capture_output=True, timeout=60)
        finally:
            os.close(r)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout.split(b'\n')[1], repr(data.decode()).encode())

    def test_exit_status_and_standard_error(self):
        cases = ['ok.py', 'raises.py', 'exit3.py', 'exit300.py', 'exitnone.py', 'exitmsg.py']
        for prog in cases:
            with self.subTest(prog=prog):
                ours, theirs = self.assert_same([prog])
                # The traceback (or the exit message) only on standard error,
                # ending with the same line as CPython's.
                self.assertEqual(ours.stderr.strip().split(b'\n')[-1:], theirs.stderr.strip().split(b'\n')[-1:])
                self.assertNotIn(b'\r', ours.stderr)
        ours, _ = self.run_both(['raises.py'])
        self.assertTrue(ours.stderr.startswith(b'Traceback (most recent call last):\n'), ours.stderr)
        # Lines end with LF only, even where the program wrote CR LF.
        ours, _ = self.run_both(['crlf.py'])
        self.assertEqual(ours.stdout, b'a\nb\n')

    def test_arguments_go_to_the_program(self):
        for args in (['argv.py'], ['argv.py', 'a', '-x', '--heap', '5', ''], ['argv.py', '--help']):
            with self.subTest(args=args):
                self.assert_same(args)
        ours = subprocess.run([EXE, 'run', '--heap', '65536', '--', 'argv.py', '--ram'], cwd=self.dir,
                              capture_output=True, timeout=60)
        self.assertEqual(ours.stdout, b"['--ram'] argv.py argv.py __main__\n")

    def test_help_and_bad_options(self):
        r = subprocess.run([EXE, 'run', '--help'], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith(b'usage: tarnwick run [--root DIR] [--ram BYTES]'), r.stdout)
        for word in (b'0x70000', b'8192', b'2048'):
            self.assertIn(word, r.stdout)
        bad = [[], ['--bogus', 'ok.py'], ['--heap'], ['--heap', '0', 'ok.py'], ['--pystack', '1e3', 'ok.py'],
               ['--heap=-1', 'ok.py'], ['--ram', '4096', 'ok.py'], ['--ram', '0x100000', '--heap', '0x100000', 'ok.py'],
               ['--heap', '0x10000000', 'ok.py'], ['--ram', '0x10000001', 'ok.py'], ['missing.py'],
               ['--root'], ['--root', 'no-such-folder', 'ok.py'], ['--root', 'ok.py', 'ok.py']]
        for args in bad:
            with self.subTest(args=args):
                r = subprocess.run([EXE, 'run', *args], cwd=self.dir, capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, b'')
                self.assertEqual(r.stderr.count(b'\n'), 1, r.stderr)
                self.assertTrue(r.stderr.startswith(b'tarnwick: '), r.stderr)

    def test_sizes_can_be_raised(self):
        def run(*args):
            return subprocess.run([EXE, 'run', *args], cwd=self.dir, capture_output=True, timeout=60)
        # The board's RAM cannot hold 1.5 MB; a raised heap or RAM can.
        self.assertIn(b'MemoryError', run('alloc.py', '15').stderr)
        for opts in (['--heap', '0x200000'], ['--ram', '0x300000'], ['--heap', '3000000', '--pystack', '65536']):
            with self.subTest(opts=opts):
                r = run(*opts, 'alloc.py', '15')
                self.assertEqual((r.returncode, r.stdout), (0, b'ok\n'), r.stderr)
        # A heap size just past a size class: the RAM it needs is told, and
        # is exactly enough.
        for heap in ('0x41001', '1000000', '8193'):
            with self.subTest(heap=heap):
                r = run('--ram', '4096', '--heap', heap, 'ok.py')
                need = int(r.stderr.split(b'--ram ')[-1].split()[0])
                self.assertEqual(run('--ram', str(need), '--heap', heap, 'ok.py').stdout, b'done\n')
                self.assertEqual(run('--ram', str(need - 8), '--heap', heap, 'ok.py').returncode, 2)

    def test_heap_report_tells_the_peak(self):
        # Three live 100 KB buffers make the heap grow past 300 KB; once
        # they are gone the areas shrink, but the report keeps the peak.
        def peak(*args):
            r = subprocess.run([EXE, 'run', *args], cwd=self.dir, capture_output=True, timeout=60)
            self.assertEqual((r.returncode, r.stdout), (0, b'ok\n' if 'alloc.py' in args else b'done\n'), r.stderr)
            lines = r.stderr.splitlines()
            self.assertEqual(len(lines), 1, r.stderr)
            self.assertTrue(lines[0].startswith(b'tarnwick: heap peak ') and lines[0].endswith(b' bytes'), lines)
            return int(lines[0].split()[3])
        small, big = peak('--heap-report', 'ok.py'), peak('--heap-report', 'alloc.py', '3')
        self.assertLessEqual(small, 8192)
        self.assertGreaterEqual(big, 300000)
        self.assertLess(big, 0x70000)
        self.assertEqual(subprocess.run([EXE, 'run', 'ok.py'], cwd=self.dir, capture_output=True).stderr, b'')

    def test_a_terminal_is_the_console(self):
        master, slave = pty.openpty()
        prog = os.path.join(self.dir, 'tty.py')
        with open(prog, 'w') as f:
            f.write('s = input("? ")\nprint("got", s)\nprint("ready")\nwhile True:\n    pass\n')
        proc = subprocess.Popen([EXE, 'run', 'tty.py'], cwd=self.dir, stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, close_fds=True)
        os.close(slave)
        out = b''

        def read_until(needle):
            nonlocal out
            deadline = time.monotonic() + 20
            while needle not in out:
                self.assertGreater(deadline - time.monotonic(), 0, out)
                if select.select([master], [], [], 0.5)[0]:
                    out += os.read(master, 4096)
        try:
            read_until(b'? ')
            os.write(master, b'hi\r')
            read_until(b'ready\r\n')
            self.assertIn(b'? hi\r\ngot hi\r\n', out)  # echoed as typed, CR LF line ends
            os.write(master, b'\x03')
            self.assertEqual(proc.wait(timeout=20), 1)
            self.assertIn(b'KeyboardInterrupt', proc.stderr.read())
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
            os.close(master)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
