"""Files on the drive seen from both sides: what a program writes through os
and open is read by the host's FAT tools, what the tools write is read by
the program (long names included), and the program may write only after
boot.py hands it the drive."""
import os
import subprocess
import sys
import tempfile
import unittest

from board import drive_image, get_from_drive, put_on_drive

EXE = os.environ.get('TARNWICK', '')

REMOUNT = "import storage\nstorage.remount('/', readonly=False)\n"


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.once()  # the first boot makes the drive
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')

    def tearDown(self):
        self.tmp.cleanup()

    def once(self):
        r = subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        return r.stdout.replace(b'\r\n', b'\n').decode(errors='replace')

    def mtools(self, *args):
        return subprocess.run([args[0], '-i', drive_image(self.dir), *args[1:]], capture_output=True,
                              text=True)

    def fsck_clean(self):
        img = drive_image(self.dir).split('@@')[0]
        r = subprocess.run(['fsck.fat', '-n', img], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_the_program_reads_what_the_tools_wrote(self):
        self.assertEqual(self.mtools('mmd', '::/A Directory With A Long Name').returncode, 0)
        put_on_drive(self.dir, '/A Directory With A Long Name/Notes about the board.text', 'from the host\n')
        put_on_drive(self.dir, '/code.py', (
            "import os\n"
            "print('LIST', sorted(os.listdir('/A Directory With A Long Name')))\n"
            "print('READ', repr(open('/A Directory With A Long Name/Notes about the board.text').read()))\n"
            "print('STAT', os.stat('/A Directory With A Long Name')[0],\n"
            "      os.stat('/A Directory With A Long Name/Notes about the board.text')[6])\n"
            "os.chdir('/A Directory With A Long Name')\n"
            "print('CWD', os.getcwd(), os.listdir())\n"))
        out = self.once()
        self.assertIn("LIST ['Notes about the board.text']", out)
        self.assertIn("READ 'from the host\\n'", out)
        self.assertIn('STAT 16384 14', out)
        self.assertIn("CWD /A Directory With A Long Name ['Notes about the board.text']", out)

    def test_without_boot_py_the_program_may_not_write(self):
        put_on_drive(self.dir, '/code.py', (
            "import os\n"
            "for f in (lambda: open('/new.txt', 'w'), lambda: os.mkdir('/d'), lambda: os.remove('/code.py')):\n"
            "    try:\n"
            "        f()\n"
            "        print('WROTE')\n"
            "    except OSError as e:\n"
            "        print('ERRNO', e.args[0])\n"))
        out = self.once()
        self.assertEqual(out.count('ERRNO 30'), 3, out)
        self.assertNotIn('WROTE', out)
        self.assertIsNone(get_from_drive(self.dir, '/new.txt'))

    def test_the_tools_read_what_the_program_wrote(self):
        put_on_drive(self.dir, '/boot.py', REMOUNT)
        put_on_drive(self.dir, '/code.py', (
            "import os\n"
            "os.mkdir('/Made On The Board')\n"
            "with open('/Made On The Board/A rather long file name.text', 'w') as f:\n"
            "    f.write('line one\\n')\n"
            "with open('/Made On The Board/A rather long file name.text', 'a') as f:\n"
            "    f.write('line two\\n')\n"
            "with open('/data.bin', 'wb') as f:\n"
            "    f.write(bytes(range(256)) * 40)\n"
            "with open('/x', 'w') as f:\n"
            "    f.write('kept')\n"
            "os.rename('/x', '/x')\n"
            "os.rename('/data.bin', '/Data.BIN')\n"
            "print('DONE', sorted(os.listdir('/Made On The Board')))\n"))
        out = self.once()
        self.assertIn("DONE ['A rather long file name.text']", out)
        self.assertEqual(get_from_drive(self.dir, '/Made On The Board/A rather long file name.text'),
                         b'line one\nline two\n')
        self.assertEqual(get_from_drive(self.dir, '/x'), b'kept')
        self.assertEqual(get_from_drive(self.dir, '/Data.BIN'), bytes(range(256)) * 40)
        listing = self.mtools('mdir', '-b', '::/').stdout
        self.assertIn('::/Data.BIN', listing)
        self.assertIn('::/Made On The Board/', listing)
        self.fsck_clean()

    def test_a_file_left_open_on_a_python_block_device_keeps_its_data(self):
        # The program's own volume lives in /disk.bin through a block device written in Python; a
        # file on it is never closed. The end of the run still stores it through writeblocks, so the
        # host finds it in the image the program left.
        put_on_drive(self.dir, '/boot.py', REMOUNT)
        put_on_drive(self.dir, '/code.py', (
            "import os, storage\n"
            "class FileDev:\n"
            "    def __init__(self, path, blocks):\n"
            "        self.f = open(path, 'w+b')\n"
            "        self.f.write(bytes(512 * blocks))\n"
            "        self.n = blocks\n"
            "    def readblocks(self, n, buf):\n"
            "        self.f.seek(n * 512)\n"
            "        self.f.readinto(buf)\n"
            "    def writeblocks(self, n, buf):\n"
            "        self.f.seek(n * 512)\n"
            "        self.f.write(buf)\n"
            "    def ioctl(self, op, arg):\n"
            "        return self.n if op == 4 else 512 if op == 5 else None\n"
            "d = FileDev('/disk.bin', 128)\n"
            "storage.VfsFat.mkfs(d)\n"
            "os.mkdir('/m')\n"
            "storage.mount(storage.VfsFat(d), '/m')\n"
            "note = open('/m/note.txt', 'w')\n"
            "note.write('kept after the run\\n' * 40)\n"
            "print('LEFT OPEN')\n"))
        out = self.once()
        self.assertIn('LEFT OPEN', out, out)
        self.assertNotIn('Traceback', out)
        image = os.path.join(self.tmp.name, 'disk.bin')
        with open(image, 'wb') as f:
            f.write(get_from_drive(self.dir, '/disk.bin'))
        r = subprocess.run(['mtype', '-i', image, '::note.txt'], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b'kept after the run\n' * 40)
        r = subprocess.run(['fsck.fat', '-n', image], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
