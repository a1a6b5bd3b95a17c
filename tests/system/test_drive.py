"""The board's drive seen from outside: the volume a first boot creates, checked with fsck.fat and
mtools on flash.img while the board is stopped; the volume kept across boots; written data reaching
the flash within about a second; and files that were stored before the board was killed surviving it.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from board import Board

EXE = os.environ.get('TARNWICK', '')
FSCK = shutil.which('fsck.fat') or '/usr/sbin/fsck.fat'
HAVE_TOOLS = os.path.exists(FSCK) and shutil.which('mdir') and shutil.which('mcopy')


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=60)


@unittest.skipUnless(HAVE_TOOLS, 'needs dosfstools and mtools')
class Drive(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.img = os.path.join(self.dir, 'flash.img')

    def tearDown(self):
        self.tmp.cleanup()

    def boot(self, until, timeout=20):
        b = Board(EXE, self.dir)
        try:
            b.read_until(until, timeout)
        except BaseException:
            b.stop()
            raise
        return b

    def first_boot(self):
        self.boot('Hello World!').stop()

    def fsck_clean(self):
        quiet = run(FSCK, '-n', self.img)
        self.assertEqual(quiet.returncode, 0, quiet.stdout + quiet.stderr)
        lines = quiet.stdout.strip().splitlines()
        self.assertEqual(len(lines), 2, quiet.stdout)  # banner and summary, nothing to report
        verbose = run(FSCK, '-n', '-v', self.img)
        self.assertEqual(verbose.returncode, 0, verbose.stdout + verbose.stderr)
        tail = verbose.stdout.strip().splitlines()
        self.assertEqual(tail[-2:], ['Checking for unused clusters.', lines[1]], verbose.stdout)

    def fsck_after_cut(self):
        # A cut while a file is written may leave its new clusters allocated but unreferenced
        # (reclaimable space), or the first FAT updated and its copy not yet: the findings allowed.
        # Anything else is damage.
        r = run(FSCK, '-n', self.img)
        lines = r.stdout.strip().splitlines()
        self.assertIn(r.returncode, (0, 1), r.stdout + r.stderr)
        allowed = ('fsck.fat ', 'Reclaimed ', 'FATs differ but appear to be intact.', '  Using first FAT.',
                   'Leaving filesystem unchanged.', self.img + ':')
        self.assertEqual([l for l in lines if l and not l.startswith(allowed)], [], r.stdout)

    def mtype(self, path):
        r = subprocess.run(['mtype', '-i', self.img, '::' + path], capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def put(self, name, content):
        src = os.path.join(self.tmp.name, 'upload')
        with open(src, 'wb') as f:
            f.write(content)
        r = run('mcopy', '-o', '-i', self.img, src, '::' + name)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_first_boot_makes_the_volume(self):
        self.first_boot()
        with open(self.img, 'rb') as f:
            boot_sector = f.read(512)
        self.assertEqual(boot_sector[510:512], b'\x55\xaa')  # the image starts with the volume
        self.fsck_clean()
        names = run('mdir', '-i', self.img, '-b', '-a', '::/').stdout.split()
        self.assertEqual(sorted(names), sorted([
            '::/.fseventsd/', '::/.metadata_never_index', '::/.Trashes', '::/.Trash-1000', '::/sd/',
            '::/settings.toml', '::/code.py', '::/lib/', '::/boot_out.txt']))
        self.assertEqual(run('mdir', '-i', self.img, '-b', '-a', '::/.fseventsd').stdout.split(),
                         ['::/.fseventsd/no_log'])
        self.assertEqual(run('mdir', '-i', self.img, '-b', '-a', '::/lib').stdout.split(), [])
        for path, content in (('/code.py', b'print("Hello World!")\n'),
                              ('/sd/placeholder.txt', b'SD cards mounted at /sd will hide this file from Python.\n'),
                              ('/settings.toml', b''), ('/.Trashes', b''), ('/.fseventsd/no_log', b'')):
            with self.subTest(path=path):
                self.assertEqual(self.mtype(path), content)
        label = run('mlabel', '-s', '-i', self.img, '::')
        self.assertIn('TARNDISK', label.stdout)
        info = run('minfo', '-i', self.img, '::')
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn('sector size: 512 bytes', info.stdout)

    def test_statvfs_agrees_with_fsck(self):
        # The program's view of the volume's size and free space is the checker's.
        self.first_boot()
        self.put('/data.bin', bytes(range(256)) * 40)
        self.put('/code.py', b'import os\nprint("statvfs", os.statvfs("/"))\n')
        b = self.boot('Code done running.')
        b.stop()
        text = b.output.decode(errors='replace')
        fields = text.split('statvfs (', 1)[1].split(')', 1)[0]
        bsize, frsize, blocks, bfree, bavail = [int(x) for x in fields.split(',')[:5]]
        verbose = run(FSCK, '-n', '-v', self.img).stdout
        cluster = int(next(l for l in verbose.splitlines() if 'bytes per cluster' in l).split()[0])
        used, total = verbose.strip().splitlines()[-1].split(',')[1].split()[0].split('/')
        self.assertEqual((bsize, frsize), (cluster, cluster))
        self.assertEqual(blocks, int(total))
        self.assertEqual((bfree, bavail), (int(total) - int(used),) * 2)
        self.fsck_clean()

    def test_the_volume_is_kept_across_boots(self):
        self.first_boot()
        self.put('code.py', b'print("second " + "boot")\n')
        self.put('lib/keep.txt', b'kept\n' * 300)
        b = self.boot('second boot')
        b.stop()
        self.fsck_clean()
        self.assertEqual(self.mtype('/lib/keep.txt'), b'kept\n' * 300)
        self.assertEqual(self.mtype('/code.py'), b'print("second " + "boot")\n')

    def test_written_blocks_reach_the_flash_within_a_second(self):
        # The second pass rewrites blocks that already hold data, so it goes through the cache; the
        # program then spins without closing the file. Only the write-back tick can store it.
        self.first_boot()
        self.put('boot.py', b'import storage\nstorage.remount("/", readonly=False)\n')
        self.put('code.py', b'f = open("/data.bin", "wb")\n'
                            b'f.write(bytes([0x41]) * 10240)\n'
                            b'f.flush()\n'
                            b'f.seek(0)\n'
                            b'f.write(bytes([0x5A]) * 10240 + b"tail")\n'
                            b'print("written")\n'
                            b'while True:\n'
                            b'    pass\n')
        b = self.boot('written')
        time.sleep(1.6)
        self.kill(b)
        with open(self.img, 'rb') as f:
            data_area = f.read()[:-2 * 4096]  # the journal and scratch pages hold copies
        self.assertEqual(data_area.count(b'Z' * 512), 20)
        self.assertEqual(data_area.count(b'A' * 512), 0)

    # Writes files in turn while /go exists (removing it first, so the next boot only reports).
    WRITER = (b'import os\n'
              b'if "go" in os.listdir("/"):\n'
              b'    os.remove("/go")\n'
              b'    n = 0\n'
              b'    while True:\n'
              b'        with open("/f%d.bin" % (n % 6), "wb") as f:\n'
              b'            f.write(bytes([65 + n % 26]) * (700 + 300 * (n % 6)))\n'
              b'        print("stored", n)\n'
              b'        n += 1\n'
              b'print("alive")\n')

    @staticmethod
    def kill(board):
        """SIGKILL, as sudden as a power cut (every flash operation is already in the image), then
        the console output that was still in the pty."""
        board.proc.send_signal(signal.SIGKILL)
        board.proc.wait()
        while True:
            r, _, _ = select.select([board.master], [], [], 0.2)
            if not r:
                break
            try:
                data = os.read(board.master, 4096)
            except OSError:
                break
            if not data:
                break
            board.output += data
        out = board.output.decode(errors='replace')
        board.stop()
        return out

    def test_stored_files_survive_the_board_being_killed(self):
        # Each file is closed (and so stored) before its line is printed; the board is killed at
        # different moments of the writing. After the restart that repairs the drive, the volume must
        # be sound (see fsck_after_cut) and hold the newest announced version of every file but the
        # one being written at the kill.
        self.first_boot()
        self.put('boot.py', b'import storage\nstorage.remount("/", readonly=False)\n')
        self.put('code.py', self.WRITER)
        for delay in (0.05, 0.2, 0.45, 0.8):
            with self.subTest(delay=delay):
                self.put('go', b'')
                b = self.boot('stored 0')
                time.sleep(delay)
                seen = self.kill(b)
                # The kill may cut the last line anywhere, even right after "stored ".
                done = [int(words[1]) for words in (line.split() for line in seen.splitlines())
                        if len(words) == 2 and words[0] == 'stored' and words[1].isdigit()]
                self.boot('alive').stop()
                self.fsck_after_cut()
                cut = (max(done) + 1) % 6
                latest = {n % 6: n for n in done}
                for slot, n in latest.items():
                    if slot != cut:
                        self.assertEqual(self.mtype('/f%d.bin' % slot), bytes([65 + n % 26]) * (700 + 300 * slot))

    def poke(self, offset, data):
        with open(self.img, 'r+b') as f:
            f.seek(offset)
            f.write(data)

    def test_a_damaged_boot_sector_is_restored_not_formatted(self):
        # One bad byte in the boot sector makes the volume unmountable; start-up puts the copy back
        # and every file is there, as fsck.fat and mtools see it.
        self.first_boot()
        self.put('keep.txt', b'precious\n' * 50)
        self.put('code.py', b'print("files", sorted(__import__("os").listdir("/")))\n')
        self.boot('Code done running.').stop()  # a boot of this version has made the copy
        with open(self.img, 'rb') as f:
            good = f.read(512)
        for offset, value in ((13, 3), (16, 0), (12, 0x10), (510, 0)):  # cluster size, FATs, sector size, signature
            with self.subTest(offset=offset):
                self.poke(offset, bytes([value]))
                b = self.boot('Code done running.')
                b.stop()
                self.assertIn(b"'keep.txt'", b.output)
                self.fsck_clean()
                self.assertEqual(self.mtype('/keep.txt'), b'precious\n' * 50)
                with open(self.img, 'rb') as f:
                    self.assertEqual(f.read(512), good)

    def test_a_damaged_volume_without_a_copy_is_left_alone(self):
        # A drive whose boot sector is damaged and that has no copy (the journal page wiped, as on a
        # drive written before the copy existed) is not formatted: the board stops in safe mode and
        # the flash stays as it was, byte for byte.
        self.first_boot()
        self.put('keep.txt', b'precious\n' * 50)
        size = os.path.getsize(self.img)
        self.poke(size - 2 * 4096, b'\xff' * 4096)
        self.poke(16, b'\x00')
        with open(self.img, 'rb') as f:
            before = f.read()
        r = subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'safe mode', r.stderr)
        with open(self.img, 'rb') as f:
            self.assertEqual(f.read(), before, 'the flash must be left untouched')
        self.poke(16, b'\x02')  # the user's own repair
        self.assertEqual(self.mtype('/keep.txt'), b'precious\n' * 50)


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        EXE = sys.argv.pop(1)
    unittest.main()
