"""sdcardio.SDCard against the board's SD card model, checked from outside:
images made by mkfs.fat mounted at /sd by a program and read back with
mtools and fsck.fat; v1, standard- and high-capacity cards (a sparse 4 GB
standard-capacity image for the CSD v1 size); the CRC16 of a block as the
card sends it against binascii.crc_hqx; and the card's faults, every one an
OSError, never a silent loss."""
import binascii
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

EXE = os.environ.get('TARNWICK', '')

MOUNT = '''
    import board, sdcardio, storage, os
    sd = sdcardio.SDCard(board.SPI(), board.D4)
    storage.mount(storage.VfsFat(sd), "/sd")
'''


class Card(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.mkdir(os.path.join(self.dir, 'sd'))
        self.img = os.path.join(self.dir, 'card.img')

    def tearDown(self):
        self.tmp.cleanup()

    def make_image(self, size='8M', fat=True):
        subprocess.run(['truncate', '-s', size, self.img], check=True)
        if fat:
            subprocess.run(['mkfs.fat', '-n', 'CARD', self.img], check=True, capture_output=True)

    def run_board(self, program, params='', wait=True):
        path = os.path.join(self.dir, 'prog.py')
        parts = program if isinstance(program, list) else [program]
        with open(path, 'w') as f:
            f.write(''.join(textwrap.dedent(part) for part in parts))
        spec = 'sd%s@spi:cs=D4,img=%s' % (':' + params if params else '', self.img)
        args = [EXE, 'run', '--attach', spec, path]
        if not wait:
            return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        p = subprocess.run(args, capture_output=True, text=True, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def mtype(self, name):
        return subprocess.run(['mtype', '-i', self.img, '::' + name], capture_output=True, check=True).stdout

    def fsck(self, *opts):
        return subprocess.run(['fsck.fat', *opts, self.img], capture_output=True, text=True)

    def test_files_through_mtools(self):
        for params in ('', 'v1', 'sdsc', 'delay=8,busy=6'):
            with self.subTest(params=params):
                self.make_image()
                rc, out, err = self.run_board([MOUNT, '''
                    data = bytes(range(256)) * 40
                    with open("/sd/data.bin", "wb") as f:
                        f.write(data)
                    os.mkdir("/sd/logs")
                    with open("/sd/logs/a.txt", "w") as f:
                        f.write("line\\n" * 500)
                    with open("/sd/data.bin", "rb") as f:
                        print(f.read() == data, sd.count())
                    storage.umount("/sd")
                '''], params)
                self.assertEqual((rc, out), (0, 'True 16384\n'), err)
                self.assertEqual(self.mtype('data.bin'), bytes(range(256)) * 40)
                self.assertEqual(self.mtype('logs/a.txt'), b'line\n' * 500)
                self.assertEqual(self.fsck('-n').returncode, 0)

    def test_block_addressing_and_csd_sizes(self):
        # A 4 GB standard-capacity card: its CSD v1 size needs more than 32 bits.
        self.make_image('4G', fat=False)
        program = '''
            import board, sdcardio
            sd = sdcardio.SDCard(board.SPI(), board.D4)
            n = sd.count()
            b = bytearray(b"x" * 512)
            for block in (0, 1, n - 2, n - 1):
                b[0] = block % 251
                sd.writeblocks(block, b)
            back = bytearray(1024)
            sd.readblocks(n - 2, back)
            print(n, back[0], back[512], (n - 1) % 251)
            for call in (lambda: sd.readblocks(0, bytearray(100)), lambda: sd.readblocks(n, bytearray(512))):
                try:
                    call()
                except (ValueError, OSError) as e:
                    print(type(e).__name__, e)
            sd.deinit()
            try:
                sd.count()
            except ValueError as e:
                print(e)
        '''
        for params, count in (('sdsc', 8388608), ('', 8388608)):
            with self.subTest(params=params):
                rc, out, err = self.run_board(program, params)
                self.assertEqual(rc, 0, err)
                self.assertEqual(out.split('\n'), [
                    '%d %d %d %d' % (count, (count - 2) % 251, (count - 1) % 251, (count - 1) % 251),
                    'ValueError Buffer must be a multiple of 512 bytes', 'OSError [Errno 5] Input/output error',
                    'Object has been deinitialized and can no longer be used. Create a new object.', ''])
        with open(self.img, 'rb') as f:
            f.seek(512)
            self.assertEqual(f.read(1), bytes([1]))

    def test_block_crc_as_sent(self):
        self.make_image()
        rc, out, err = self.run_board('''
            import board, digitalio, sdcardio
            sd = sdcardio.SDCard(board.SPI(), board.D4)
            sd.deinit()
            cs = digitalio.DigitalInOut(board.D4)
            cs.switch_to_output(True)
            spi = board.SPI()
            spi.try_lock()
            def byte():
                b = bytearray(1)
                spi.readinto(b, write_value=0xff)
                return b[0]
            cs.value = False
            spi.write(bytes([0x40 | 17, 0, 0, 0, 0, 0xff]))
            while byte() & 0x80:
                pass
            while byte() != 0xfe:
                pass
            block = bytearray(514)
            spi.readinto(block, write_value=0xff)
            cs.value = True
            print(block.hex())
        ''')
        self.assertEqual(rc, 0, err)
        block = bytes.fromhex(out.strip())
        with open(self.img, 'rb') as f:
            self.assertEqual(block[:512], f.read(512))
        self.assertEqual(int.from_bytes(block[512:], 'big'), binascii.crc_hqx(block[:512], 0))

    def test_faults_are_errors(self):
        cases = [
            ('fault=nocard', 'OSError: no SD card'),
            ('fault=garbage', 'OSError'),
            ('fault=late', 'OSError'),
            ('fault=crc', 'OSError: [Errno 5] Input/output error'),
            ('fault=write', 'OSError: [Errno 5] Input/output error'),
            # no data response after a block: lost, not written
            ('fault=silent', 'OSError: [Errno 5] Input/output error'),
        ]
        for params, error in cases:
            with self.subTest(params=params):
                self.make_image()
                rc, out, err = self.run_board([MOUNT, '''
                    with open("/sd/f.txt", "w") as f:
                        f.write("x" * 5000)
                '''], params)
                self.assertEqual(rc, 1)
                self.assertIn(error, err)
                self.assertEqual(self.fsck('-n').returncode, 0, self.fsck('-n').stdout)

    def test_removed_mid_transfer(self):
        self.make_image()
        # removed during a multi-block read: an error, not stale blocks
        rc, out, err = self.run_board('''
            import board, sdcardio
            sd = sdcardio.SDCard(board.SPI(), board.D4)
            b = bytearray(512 * 8)
            try:
                sd.readblocks(100, b)
            except OSError as e:
                print(e.errno)
        ''', 'remove_after=3')
        self.assertEqual((rc, out), (0, '5\n'), err)
        # removed during a multi-block write: what was flushed before stays, fsck repairs the rest
        rc, out, err = self.run_board([MOUNT, '''
            with open("/sd/kept.txt", "w") as f:
                f.write("kept\\n" * 300)
            storage.umount("/sd")
            storage.mount(storage.VfsFat(sd), "/sd")
            with open("/sd/big.bin", "wb") as f:
                for i in range(64):
                    f.write(bytes([i]) * 512)
        '''], 'remove_after=40')
        self.assertEqual(rc, 1)
        self.assertIn('OSError', err)
        self.assertEqual(self.mtype('kept.txt'), b'kept\n' * 300)
        self.assertIn(self.fsck('-a').returncode, (0, 1))
        self.assertEqual(self.fsck('-n').returncode, 0)
        self.assertEqual(self.mtype('kept.txt'), b'kept\n' * 300)

    def test_power_cut_mid_write(self):
        self.make_image()
        p = self.run_board([MOUNT, '''
            with open("/sd/kept.txt", "w") as f:
                f.write("kept\\n" * 300)
            storage.umount("/sd")
            storage.mount(storage.VfsFat(sd), "/sd")
            print("flushed")
            with open("/sd/big.bin", "wb") as f:
                while True:
                    f.write(bytes(4096))
        '''], wait=False)
        self.assertEqual(p.stdout.readline(), 'flushed\n')
        time.sleep(0.5)
        p.send_signal(signal.SIGKILL)
        p.communicate()
        self.assertIn(self.fsck('-a').returncode, (0, 1))
        self.assertEqual(self.fsck('-n').returncode, 0)
        self.assertEqual(self.mtype('kept.txt'), b'kept\n' * 300)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
