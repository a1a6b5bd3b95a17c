"""settings.toml on the drive as a user writes it: the heap and frame-stack
sizes take effect at the start of each run, programs read values with
os.getenv, and a bad file (wrong types, absurd sizes, junk bytes, a
directory in the file's place) is reported or ignored while the board
still boots and runs the program: never a reset, never a lost drive."""
import os
import subprocess
import sys
import tempfile
import unittest

from board import drive_image, put_on_drive, remove_from_drive

EXE = os.environ.get('TARNWICK', '')

PROGRAM = ('import os\n'
           'print("got", repr(os.getenv("NAME")), repr(os.getenv("RAW", "dflt")))\n')


def run_once(state_dir):
    return subprocess.run([EXE, '--dir', state_dir, '--once'], capture_output=True, timeout=60,
                          stdin=subprocess.DEVNULL)


class Settings(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        run_once(self.dir)  # the first boot makes the drive
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        put_on_drive(self.dir, 'code.py', PROGRAM)

    def tearDown(self):
        self.tmp.cleanup()

    def log(self):
        with open(os.path.join(self.dir, 'tarnwick.log'), errors='replace') as f:
            return f.read()

    def boot(self, settings):
        if settings is not None:
            put_on_drive(self.dir, 'settings.toml', settings)
        open(os.path.join(self.dir, 'tarnwick.log'), 'w').close()
        r = run_once(self.dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn('entering safe mode', self.log())
        return r.stdout

    def test_sizes_take_effect_and_values_reach_programs(self):
        out = self.boot('# sizes\nTARNDISK_HEAP_START_SIZE = 0x10000\nTARNDISK_PYSTACK_SIZE = 4096\r\n'
                        'NAME = "caf\\u00e9 # not a comment" # a comment\nRAW = plain text  \n')
        self.assertIn('got \'café # not a comment\' \'plain text\''.encode(), out)
        self.assertIn('start_vm: heap 65536 bytes, pystack 4096 bytes', self.log())

    def test_bad_files_boot_with_defaults(self):
        cases = [
            # a quoted number for an int key: reported, the default used
            ('TARNDISK_HEAP_START_SIZE = "65536"\n', 8192, 2048,
             b"An error occurred while retrieving 'TARNDISK_HEAP_START_SIZE':\r\nInvalid format\r\n"),
            # sizes the outer heap cannot give, or absurdly small ones
            ('TARNDISK_HEAP_START_SIZE = 0x7fffffff\nTARNDISK_PYSTACK_SIZE = -5\n', 8192, 2048, b''),
            ('TARNDISK_HEAP_START_SIZE = 1\n', 1, 2048, b''),
            ('TARNDISK_PYSTACK_SIZE = 99999999999\n', 8192, 2048,
             b"An error occurred while retrieving 'TARNDISK_PYSTACK_SIZE':\r\nInvalid format\r\n"),
            # junk: invalid UTF-8, NUL bytes, an unterminated quote, no final newline
            (b'RAW = \xff\xfe\x00\nNAME = "open\nTARNDISK_HEAP_START_SIZE = 0x\x00', 8192, 2048,
             b"An error occurred while retrieving 'TARNDISK_HEAP_START_SIZE':\r\nInvalid format\r\n"),
        ]
        for settings, heap, pystack, report in cases:
            with self.subTest(settings=settings):
                out = self.boot(settings)
                self.assertIn(b"got None 'dflt'", out)
                self.assertIn('start_vm: heap %d bytes, pystack %d bytes' % (heap, pystack), self.log())
                if report:
                    self.assertIn(report, out)
                else:
                    self.assertNotIn(b'An error occurred', out)

    def test_a_directory_named_settings_toml_is_no_file(self):
        remove_from_drive(self.dir, 'settings.toml')
        subprocess.run(['mmd', '-i', drive_image(self.dir), '::settings.toml'], check=True, capture_output=True)
        out = self.boot(None)
        self.assertIn(b"got None 'dflt'", out)
        self.assertIn('start_vm: heap 8192 bytes, pystack 2048 bytes', self.log())


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
