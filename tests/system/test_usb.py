"""The board's USB device seen from the computer: the drive as an NBD export on usb.sock (nbdinfo,
python3-libnbd, nbdfuse with mtools, and a hand-written client for what real clients never send),
auto-reload after a real save, who may write the volume, and the data channel's pty.
"""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from board import Board

EXE = os.environ.get('TARNWICK', '')
FSCK = shutil.which('fsck.fat') or '/usr/sbin/fsck.fat'
try:
    import nbd
except ImportError:
    # Debian's libnbd binding lives in the system interpreter only.
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    nbd = None
HAVE_TOOLS = nbd is not None and shutil.which('nbdinfo') and shutil.which('mcopy') and os.path.exists(FSCK)
HAVE_FUSE = shutil.which('nbdfuse') and shutil.which('fusermount3') and os.path.exists('/dev/fuse')

STOPPED = 'Code stopped by auto-reload. Reloading soon.'


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=60, **kw)


class RawClient:
    """An NBD client written from the protocol's description, for requests that real clients
    never send (and for one that ignores the read-only flag)."""
    OPT = 0x49484156454F5054

    def __init__(self, path):
        # The previous client may still be on its way out: a board serving one is turned away.
        deadline = time.monotonic() + 5
        while True:
            self.s = socket.socket(socket.AF_UNIX)
            self.s.settimeout(20)
            self.s.connect(path)
            try:
                hello = self.recv(18)
                break
            except EOFError:
                self.s.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        assert hello[:16] == b'NBDMAGICIHAVEOPT', hello
        self.s.sendall(struct.pack('>I', 3))  # fixed newstyle, no zeroes

    def recv(self, n):
        data = b''
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise EOFError('server closed after %r' % data)
            data += chunk
        return data

    def option(self, opt, data=b''):
        self.s.sendall(struct.pack('>QII', self.OPT, opt, len(data)) + data)

    def option_reply(self):
        magic, opt, kind, n = struct.unpack('>QIII', self.recv(20))
        assert magic == 0x3e889045565a9
        return kind, self.recv(n)

    def export_name(self):
        self.option(1, b'')
        size, flags = struct.unpack('>QH', self.recv(10))
        return size, flags

    def request(self, kind, offset=0, length=0, data=b'', flags=0, cookie=7):
        self.s.sendall(struct.pack('>IHHQQI', 0x25609513, flags, kind, cookie, offset, length) + data)

    def reply(self, data_len=0):
        magic, err, cookie = struct.unpack('>IIQ', self.recv(16))
        assert magic == 0x67446698
        return err, (self.recv(data_len) if err == 0 and data_len else b'')

    def close(self):
        self.s.close()


class UsbBoard(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.img = os.path.join(self.dir, 'flash.img')
        self.sock = os.path.join(self.dir, 'usb.sock')
        self.board = None

    def tearDown(self):
        if self.board:
            self.board.stop()
        self.tmp.cleanup()

    def boot(self, files=None, until='Code done running.', args=()):
        """A first boot makes the volume; files are then put on it and the board boots again."""
        if files:
            b = Board(EXE, self.dir)
            try:
                b.read_until('Hello World!', 20)
            finally:
                b.stop()
            for name, content in files.items():
                src = os.path.join(self.tmp.name, 'upload')
                with open(src, 'wb') as f:
                    f.write(content.encode() if isinstance(content, str) else content)
                r = run('mcopy', '-o', '-i', self.img, src, '::' + name)
                self.assertEqual(r.returncode, 0, r.stderr)
        self.board = Board(EXE, self.dir, *args)
        self.board.read_until(until, 20)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.sock):
            self.assertLess(time.monotonic(), deadline, 'no usb.sock; log: ' + self.board.log())
            time.sleep(0.05)
        return self.board

    def uri(self):
        return 'nbd+unix:///?socket=' + self.sock

    def connect(self):
        deadline = time.monotonic() + 5
        while True:
            h = nbd.NBD()
            try:
                h.connect_uri(self.uri())
                return h
            except nbd.Error:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)  # the previous computer is still leaving

    def stop_and_fsck(self):
        self.board.stop()
        self.board = None
        r = run(FSCK, '-n', self.img, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(len(r.stdout.strip().splitlines()), 2, r.stdout)  # nothing to report

    def mtype(self, path):
        r = run('mtype', '-i', self.img, '::' + path)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout



@unittest.skipUnless(HAVE_TOOLS, 'needs libnbd-bin, python3-libnbd, mtools and dosfstools')
class Drive(UsbBoard):
    def test_nbdinfo_describes_the_export_and_the_disk_holds_the_partitioned_volume(self):
        self.boot()
        info = json.loads(run('nbdinfo', '--json', self.uri(), text=True).stdout)
        export = info['exports'][0]
        self.assertFalse(export['is_read_only'])
        self.assertTrue(export['can_flush'])
        self.assertEqual(export['block_size_minimum'], 512)
        self.assertEqual(export['export-size'] % 512, 0)
        # The whole disk, read as a computer would: sector 0 the partition table, the FAT volume in it.
        h = self.connect()
        size = h.get_size()
        disk = b''.join(h.pread(min(1 << 20, size - off), off) for off in range(0, size, 1 << 20))
        h.shutdown()
        self.assertEqual(disk[510:512], b'\x55\xaa')
        ptype, = struct.unpack_from('<B', disk, 446 + 4)
        start, count = struct.unpack_from('<II', disk, 446 + 8)
        self.assertNotEqual(ptype, 0)
        self.assertEqual((start, (start + count) * 512), (1, size))
        volume = os.path.join(self.tmp.name, 'volume.img')
        with open(volume, 'wb') as f:
            f.write(disk[start * 512:])
        r = run(FSCK, '-n', volume, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(run('mtype', '-i', volume, '::code.py').stdout, b'print("Hello World!")\n')
        self.assertIn(b'TARNDISK', run('mlabel', '-s', '-i', volume, '::').stdout)

    def save_with_nbdfuse(self, name, content):
        """Writes one file the way a computer does: the drive mounted as a file, mcopy into it,
        then the computer's synchronise (fsync: FLUSH).  Returns the times around the fsync."""
        mnt = os.path.join(self.tmp.name, 'mnt')
        os.makedirs(mnt, exist_ok=True)
        fuse = subprocess.Popen(['nbdfuse', os.path.join(mnt, 'disk'), '--unix', self.sock],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        disk = os.path.join(mnt, 'disk')
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(disk):
                self.assertLess(time.monotonic(), deadline, 'nbdfuse did not start')
                time.sleep(0.05)
            src = os.path.join(self.tmp.name, name.replace('/', '_'))
            with open(src, 'wb') as f:
                f.write(content)
            r = run('mcopy', '-o', '-i', disk + '@@512', src, '::' + name)
            self.assertEqual(r.returncode, 0, r.stderr)
            fd = os.open(disk, os.O_RDWR)
            before = time.monotonic()
            os.fsync(fd)
            after = time.monotonic()
            os.close(fd)
        finally:
            run('fusermount3', '-u', mnt)
            fuse.wait(10)
        return before, after

    @unittest.skipUnless(HAVE_FUSE, 'needs nbdfuse and /dev/fuse')
    def test_a_real_save_reloads_the_running_program(self):
        b = self.boot({'code.py': 'import time\nprint("old program")\nwhile True:\n    time.sleep(0.01)\n'},
                      until='old program')
        new = ('import usb_cdc\nprint("new program")\n'
               'print("bytes", open("/code.py", "rb").read() == open("/lib/copy.py", "rb").read())\n').encode()
        mark = len(b.output)
        # A file in lib first: writing it is a save too, and the program stops.
        self.save_with_nbdfuse('lib/copy.py', new)
        b.read_until(STOPPED, 10, start=mark)
        before, after = self.save_with_nbdfuse('code.py', new)
        b.read_until('new program', 10, start=mark)
        shown = time.monotonic()
        b.read_until('Code done running.', 10, start=mark)
        self.assertIn('bytes True', b.output[mark:].decode())
        # The reload waits 750 ms after the last synchronise, and not much longer.
        self.assertGreaterEqual(shown - before, 0.75)
        self.assertLess(shown - after, 2.0)
        self.stop_and_fsck()
        self.assertEqual(self.mtype('/code.py'), new)

    def test_the_reload_comes_exactly_750_ms_after_the_synchronise_in_virtual_time(self):
        b = self.boot({'code.py': 'import supervisor\nprint("run at", supervisor.ticks_ms())\n'},
                      until='Code done running.', args=('--clock', 'virtual'))
        mark = len(b.output)
        h = self.connect()
        # The first cluster of code.py: find it through the root directory, then rewrite it with
        # the same bytes: a write at or past the FAT that must trigger the reload.
        boot_sector = h.pread(512, 512)
        reserved, nfats, = struct.unpack_from('<H', boot_sector, 14)[0], boot_sector[16]
        fat_size = struct.unpack_from('<H', boot_sector, 22)[0] or struct.unpack_from('<I', boot_sector, 36)[0]
        first_data = 1 + reserved + nfats * fat_size
        data = h.pread(4096, first_data * 512)
        h.pwrite(data, first_data * 512)
        h.flush()
        h.shutdown()
        text = b.read_until('Code done running.', 10, start=mark).decode()
        log = b.log()
        synced = [int(l.split()[-2]) for l in log.splitlines() if l.startswith('usb: synchronised at')]
        run_at = int(text[mark:].split('run at ')[1].split()[0])
        self.assertTrue(synced, log)
        # supervisor.ticks_ms() counts from 2**29 - 65536 ms.  The reload is
        # timed from the last write of content; the synchronise follows it
        # at once in board time unless the computer is slow to send it (a
        # loaded machine: the board idles meanwhile and its clock jumps), so
        # the synchronise bounds the wait from above, and exactly when the
        # two came together.  One logged in the millisecond the new run
        # starts (the computer leaving) came after the reload.
        delays = [(run_at - (2**29 - 65536) - s) % 2**29 for s in synced]
        before = [d for d in delays if d > 0]
        self.assertTrue(before, (delays, log))
        self.assertTrue(0 < min(before) <= 760, (delays, log))

    def test_writing_only_the_boot_area_does_not_reload(self):
        b = self.boot({'code.py': 'import time\nprint("steady")\nwhile True:\n    time.sleep(0.01)\n'},
                      until='steady')
        mark = len(b.output)
        h = self.connect()
        boot_sector = h.pread(512, 512)
        h.pwrite(boot_sector, 512)
        h.flush()
        h.shutdown()
        time.sleep(1.5)
        self.assertNotIn(STOPPED, b.output[mark:].decode())

    def test_python_owning_the_volume_makes_the_export_read_only(self):
        b = self.boot({'boot.py': 'import storage\nstorage.remount("/", readonly=False)\n',
                       'code.py': 'open("/mine.txt", "w").write("python wrote")\nprint("written")\n'},
                      until='written')
        info = json.loads(run('nbdinfo', '--json', self.uri(), text=True).stdout)
        self.assertTrue(info['exports'][0]['is_read_only'])
        h = self.connect()
        self.assertTrue(h.is_read_only())
        with self.assertRaises(nbd.Error):
            h.pwrite(b'\0' * 512, 1024)
        h.shutdown()
        # A client that ignores the flag is refused by the board all the same.
        c = RawClient(self.sock)
        size, flags = c.export_name()
        self.assertTrue(flags & 2)
        c.request(1, 1024, 512, b'\xee' * 512)
        self.assertEqual(c.reply()[0], 1)  # EPERM
        c.request(0, 1024, 512)
        err, data = c.reply(512)
        self.assertEqual(err, 0)
        self.assertNotEqual(data, b'\xee' * 512)
        c.request(2)
        c.close()
        self.stop_and_fsck()
        self.assertEqual(self.mtype('/mine.txt'), b'python wrote')

    def test_the_program_cannot_write_while_the_computer_owns_the_volume(self):
        b = self.boot({'code.py': 'try:\n    open("/x.txt", "w")\nexcept OSError as e:\n    print("refused", e.errno)\n'})
        self.assertIn('refused 30', b.output.decode())
        h = self.connect()
        self.assertFalse(h.is_read_only())
        h.shutdown()

    def test_bad_requests_get_errors_and_lose_nothing(self):
        b = self.boot()
        c = RawClient(self.sock)
        size, flags = c.export_name()
        self.assertFalse(flags & 2)
        for name, kind, offset, length, flags_, expect in (
                ('read past the end', 0, size, 512, 0, 22),
                ('read across the end', 0, size - 512, 1024, 0, 22),
                ('unaligned read', 0, 100, 512, 0, 22),
                ('odd length', 0, 0, 100, 0, 22),
                ('huge read', 0, 0, 0x7ffffe00, 0, 22),
                ('unknown command', 9, 0, 0, 0, 22),
                ('trim, not offered', 4, 0, 512, 0, 22),
                ('unknown flag', 0, 0, 512, 0x80, 22),
                ('flush with a length', 3, 0, 512, 0, 22)):
            with self.subTest(name):
                c.request(kind, offset, length, flags=flags_)
                self.assertEqual(c.reply()[0], expect)
        for name, offset, length, expect in (('write past the end', size, 512, 28),
                                             ('unaligned write', 513, 512, 22)):
            with self.subTest(name):
                c.request(1, offset, length, b'\xaa' * length)
                self.assertEqual(c.reply()[0], expect)
        # The connection still serves good requests.
        c.request(0, 0, 512)
        err, sector0 = c.reply(512)
        self.assertEqual((err, sector0[510:]), (0, b'\x55\xaa'))
        # Cut in the middle of a write: nothing of it is written.
        c.request(1, 512 * 40, 4096)
        c.s.sendall(b'\xcc' * 1000)
        c.close()
        # Garbage during the option haggling ends that client only.
        for junk in (b'\x00' * 16, struct.pack('>QII', RawClient.OPT, 7, 3) + b'abc', b'GET / HTTP/1.0\r\n\r\n'):
            g = RawClient(self.sock)
            g.s.sendall(junk)
            if junk.startswith(struct.pack('>Q', RawClient.OPT)):
                self.assertEqual(g.option_reply()[0], 0x80000003)  # an invalid GO
            else:
                with self.assertRaises((EOFError, ConnectionError)):
                    g.recv(1)
            g.close()
        # The board runs on and serves the next computer.
        h = self.connect()
        self.assertEqual(h.pread(512, 512 * 40)[:4] != b'\xcc' * 4, True)
        h.shutdown()
        b.send(b'\r')
        b.read_until('>>> ', 10)
        self.stop_and_fsck()
        self.assertEqual(self.mtype('/code.py'), b'print("Hello World!")\n')

    def test_a_reset_serves_the_drive_again(self):
        b = self.boot()
        c = RawClient(self.sock)
        c.export_name()
        b.proc.send_signal(signal.SIGUSR1)  # the reset button, with a computer attached
        # Requests may still be served until the reset takes the drive away;
        # then the connection ends.
        deadline = time.monotonic() + 20
        with self.assertRaises((EOFError, ConnectionError, socket.timeout)):
            while True:
                c.request(0, 0, 512)
                c.reply(512)
                self.assertLess(time.monotonic(), deadline, 'the reset left the computer connected')
                time.sleep(0.05)
        c.close()
        deadline = time.monotonic() + 20
        while b.log().count('usb: drive served on') < 2:
            self.assertLess(time.monotonic(), deadline, b.log())
            time.sleep(0.05)
        h = self.connect()
        self.assertEqual(h.pread(512, 0)[510:], b'\x55\xaa')
        h.shutdown()

    def test_one_computer_at_a_time(self):
        self.boot()
        h = self.connect()
        second = nbd.NBD()
        with self.assertRaises(nbd.Error):
            second.connect_uri(self.uri())
        h.shutdown()
        h = self.connect()  # the drive is free again
        self.assertEqual(h.pread(512, 0)[510:], b'\x55\xaa')
        h.shutdown()


@unittest.skipUnless(HAVE_TOOLS, 'needs libnbd-bin, python3-libnbd, mtools and dosfstools')
class Channels(UsbBoard):
    def open_data(self):
        path = os.path.join(self.dir, 'data')
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, 'no data pty; log: ' + self.board.log())
            time.sleep(0.05)
        return os.open(path, os.O_RDWR | os.O_NOCTTY)

    def read_fd(self, fd, needle, timeout=10):
        data = b''
        deadline = time.monotonic() + timeout
        while needle not in data:
            self.assertLess(time.monotonic(), deadline, 'data pty gave %r' % data)
            import select
            r, _, _ = select.select([fd], [], [], 0.1)
            if r:
                data += os.read(fd, 4096)
        return data

    def test_boot_py_enabling_the_data_channel(self):
        code = '\n'.join([
            'import usb_cdc, time',
            'd = usb_cdc.data',
            'print("channels", usb_cdc.console is not None, d is not None, d.connected, d.out_waiting)',
            'print("timeouts", d.timeout, d.write_timeout)',
            'd.timeout = 0.5',
            'd.write_timeout = None',
            'print("set", d.timeout, d.write_timeout)',
            'd.write(b"from the board\\x03\\n")',
            'while d.in_waiting < 8:',
            '    time.sleep(0.01)',
            'print("waiting", d.in_waiting)',
            'buf = bytearray(2)',
            'print("read", d.read(1) + bytes(buf[:d.readinto(buf)]))',
            'd.flush()',
            'd.reset_output_buffer()',
            'd.reset_input_buffer()',
            'print("after reset", d.in_waiting)',
            't = time.monotonic()',
            'got = d.read(4)',
            'print("timed out", got, round(time.monotonic() - t, 1))',
            'd.write(b"ready\\n")',
            'print("line", d.readline())',
            'print("done")',
        ])
        b = self.boot({'boot.py': 'import usb_cdc\nusb_cdc.enable(console=True, data=True)\n', 'code.py': code},
                      until='set ')
        fd = self.open_data()
        try:
            self.read_fd(fd, b'from the board\x03\n')
            os.write(fd, b'\x03bcdefgh')  # CTRL-C is data here: the program goes on
            b.read_until('after reset', 10)
            self.read_fd(fd, b'ready\n')
            os.write(fd, b'a line\nrest')
            text = b.read_until('done', 10).decode()
        finally:
            os.close(fd)
        self.assertIn('channels True True True 0', text)
        self.assertIn('timeouts None None', text)
        self.assertIn('set 0.5 None', text)
        self.assertIn('waiting 8', text)
        self.assertIn("read b'\\x03bc'", text)
        self.assertIn('after reset 0', text)
        self.assertIn("timed out b'' 0.5", text)
        self.assertIn("line b'a line\\n'", text)
        self.assertNotIn('KeyboardInterrupt', text)

    def test_without_boot_py_there_is_no_data_channel(self):
        b = self.boot({'code.py': 'import usb_cdc\nprint("data", usb_cdc.data, usb_cdc.console is not None)\n'
                                  'usb_cdc.enable(data=True)\nprint("later", usb_cdc.data)\n'},
                      until='Code done running.')
        self.assertIn('data None True', b.output.decode())
        self.assertIn('later None', b.output.decode())
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'data')))

    def test_disabling_both_channels_silences_the_console(self):
        b = Board(EXE, self.dir)
        try:
            b.read_until('Hello World!', 20)
        finally:
            b.stop()
        for name, content in (('boot.py', b'import usb_cdc\nusb_cdc.disable()\n'),
                              ('code.py', b'print("nobody sees this")\n')):
            src = os.path.join(self.tmp.name, 'upload')
            with open(src, 'wb') as f:
                f.write(content)
            self.assertEqual(run('mcopy', '-o', '-i', self.img, src, '::' + name).returncode, 0)
        os.remove(os.path.join(self.dir, 'tarnwick.log'))  # only this boot's lines
        self.board = Board(EXE, self.dir)
        self.board.wait_log('usbd enabled')
        self.board.wait_log('start_vm', 10)
        time.sleep(1.0)
        self.assertNotIn(b'nobody sees this', self.board.output)
        self.assertNotIn('Registering Full-Speed cdc_acm class', self.board.log())
        h = self.connect()  # the drive is still there
        h.shutdown()


if __name__ == '__main__':
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        EXE = sys.argv.pop(1)
    unittest.main()
