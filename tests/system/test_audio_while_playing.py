"""Audio while the program keeps working: sources changed under a playing
output, stop() and play() from inside loops, the mixer's unsigned and
8-bit output against a model, and on the booted board a WAV file deleted
or the drive remounted while it plays (the volume stays clean for
fsck.fat), with the audio and audio_log control commands reporting what
the I2S output did."""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from board import Board, drive_image, put_on_drive
from test_pins import load_board_ctl

board_ctl = load_board_ctl()

EXE = sys.argv[1] if len(sys.argv) > 1 else os.environ.get('TARNWICK', '')


def riff_pcm16(rate, channels, samples):
    data = struct.pack('<%dh' % len(samples), *samples)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def run_prog(prog, clock='virtual'):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'prog.py')
        with open(path, 'w') as f:
            f.write(prog)
        cap = os.path.join(d, 'out.wav')
        p = subprocess.run([EXE, 'run', '--clock', clock, '--audio-wav', cap, path], capture_output=True,
                           text=True, timeout=120, cwd=d)
        with wave.open(cap) as w:
            return p, w.getsampwidth(), w.readframes(w.getnframes())


class WhilePlaying(unittest.TestCase):
    def test_sources_changed_while_playing(self):
        prog = '''
import array, audiocore, audiomixer, board, synthio, time
i2s = board.I2SOUT()
a = audiocore.RawSample(array.array("h", [1000, -1000] * 64), sample_rate=8000)
b = audiocore.RawSample(array.array("h", [3000, 0, -3000, 0] * 40), sample_rate=8000)
m = audiomixer.Mixer(voice_count=2, channel_count=1, sample_rate=8000, buffer_size=256)
i2s.play(m)
for i in range(40):
    m.voice[i % 2].play(a if i % 3 else b, loop=bool(i % 2))
    if i % 5 == 0:
        m.voice[0].stop()
    m.voice[1].level = (i % 4) / 4
    time.sleep(0.003)
print("voices", m.playing)
synth = synthio.Synthesizer(sample_rate=8000)
m.voice[0].play(synth)
n = synthio.Note(300, bend=synthio.LFO(rate=4))
for i in range(30):
    synth.press((40 + i % 12, n))
    n.waveform = array.array("h", [i * 100, -i * 100, 5]) if i % 2 else None
    n.frequency = 200 + i * 10
    synth.blocks.append(synthio.LFO(rate=i))
    if i % 7 == 0:
        synth.blocks.clear()
    synth.release(40 + (i + 6) % 12)
    time.sleep(0.002)
print("synth", len(synth.pressed) > 0)
# A source taken away or changed under the player.
w = audiocore.RawSample(array.array("h", range(0, 20000, 7)), sample_rate=8000)
i2s.play(w, loop=True)
time.sleep(0.02)
w.deinit()
for i in range(500):
    if not i2s.playing:
        break
    time.sleep(0.01)
print("deinit", i2s.playing)
m.deinit()
i2s.play(synth)
time.sleep(0.02)
synth.deinit()
time.sleep(0.05)
i2s.stop()
print("done")
'''
        p, _, data = run_prog(prog)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(p.stdout.split('\n')[:4], ['voices True', 'synth True', 'deinit False', 'done'])
        self.assertTrue(any(data))

    def test_stop_and_play_inside_loops(self):
        prog = '''
import array, audiocore, audiomixer, board, time
i2s = board.I2SOUT()
loop = audiocore.RawSample(array.array("h", [5, -5, 7, -7]), sample_rate=16000)
once = audiocore.RawSample(array.array("h", range(200)), sample_rate=16000)
for i in range(60):
    i2s.play(loop if i % 2 else once, loop=i % 3 != 0)
    if i % 4 == 0:
        i2s.pause()
    if i % 5 == 0:
        time.sleep(0.002)
    i2s.stop()
print("loop of plays", i2s.playing)
i2s.play(loop, loop=True)
n = 0
while i2s.playing:
    n += 1
    if n == 50:
        i2s.stop()
print("stopped inside while", n)
m = audiomixer.Mixer(voice_count=1, channel_count=1, sample_rate=16000)
i2s.play(m)
for i in range(200):
    m.voice[0].play(loop, loop=True)
    m.voice[0].stop()
i2s.stop()
print("done")
'''
        p, _, _ = run_prog(prog)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(p.stdout.split('\n')[:3], ['loop of plays False', 'stopped inside while 50', 'done'])

    def test_no_streaming_from_a_python_block_device(self):
        # The feeder thread would call the device's Python methods.
        prog = '''
import audiocore, os, storage
class RAMDisk:
    def __init__(self, n):
        self.data = bytearray(n * 512)
    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        return len(self.data) // 512 if op == 4 else 512 if op == 5 else 0
disk = RAMDisk(128)
storage.VfsFat.mkfs(disk)
os.mkdir("/ram")
storage.mount(storage.VfsFat(disk), "/ram")
with open("/ram/t.wav", "wb") as f:
    f.write(b"RIFF\\x28\\0\\0\\0WAVEfmt \\x10\\0\\0\\0\\1\\0\\1\\0\\x40\\x1f\\0\\0\\x80\\x3e\\0\\0\\2\\0\\x10\\0data\\4\\0\\0\\0\\1\\0\\2\\0")
with open("/ram/t.wav", "rb") as f:
    try:
        audiocore.WaveFile(f)
    except ValueError as e:
        print(e)
storage.umount("/ram")
'''
        p, _, _ = run_prog(prog)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(p.stdout.split('\n')[0], 'WaveFile cannot stream from a block device written in Python')

    def test_unsigned_and_8_bit_mixer_output(self):
        def to16(x, bits, signed):
            v = (x << 8) & 0xFFFF if bits == 8 else x & 0xFFFF
            if not signed:
                v ^= 0x8000
            return v - 65536 if v >= 32768 else v

        def f32(x):
            return struct.unpack('<f', struct.pack('<f', x))[0]

        for bits, code in ((8, 'B'), (8, 'b'), (16, 'H')):
            signed = code.islower()
            with self.subTest(bits=bits, code=code):
                n = 600
                top = 256 if bits == 8 else 65536
                a = [(i * 37 + 11) % top for i in range(n)]
                b = [(i * 101 + 3) % top for i in range(n)]
                if signed:
                    a = [x - top if x >= top // 2 else x for x in a]
                    b = [x - top if x >= top // 2 else x for x in b]
                prog = f'''
import array, audiocore, audiomixer, board, time
m = audiomixer.Mixer(voice_count=2, channel_count=1, bits_per_sample={bits}, samples_signed={signed},
                     sample_rate=8000, buffer_size=512)
def gen(k, o):
    v = [(i * k + o) % {top} for i in range({n})]
    return [x - {top} if x >= {top} // 2 else x for x in v] if {signed} else v
a = audiocore.RawSample(array.array("{code}", gen(37, 11)), sample_rate=8000)
b = audiocore.RawSample(array.array("{code}", gen(101, 3)), sample_rate=8000)
m.voice[1].level = 0.5
i2s = board.I2SOUT()
i2s.play(m)
m.voice[0].play(a, loop=True)
m.voice[1].play(b, loop=True)
time.sleep(0.5)
i2s.stop()
'''
                p, width, data = run_prog(prog)
                self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
                self.assertEqual(width, bits // 8)
                if bits == 8:
                    got = list(data[0::2])
                else:
                    got = list(struct.unpack('<%dH' % (len(data) // 2), data))[0::2]
                silence = 0x80 if bits == 8 and not signed else 0
                silence = silence if signed or bits == 8 else 0x8000
                start = next(i for i, x in enumerate(got) if x != silence)
                values = 512 // 8 * 4 // (bits // 8)
                start -= start % values
                fa, fb = f32(32768 / 32767), f32(16384 / 32767)
                want = []
                for i in range(len(got) - start):
                    s = 0
                    for f, src in ((fa, a), (fb, b)):
                        s = max(-32768, min(32767, s + max(-32768, min(32767, int(f32(f * to16(src[i % n], bits, signed)))))))
                    u = s & 0xFFFF
                    if not signed:
                        u ^= 0x8000
                    want.append(u >> 8 if bits == 8 else u)
                k = min(len(want), 3000)
                self.assertGreater(k, 2000)
                self.assertEqual(got[start:start + k], want[:k])


PLAYER = '''
import audiocore, board, os, storage, time
i2s = board.I2SOUT()
w = audiocore.WaveFile("/tone.wav")
i2s.play(w, loop=True)
time.sleep(0.2)
print("playing", i2s.playing)
%s
time.sleep(0.3)
print("still", os.listdir("/"))
i2s.stop()
w.deinit()
print("finished")
'''

DELETE = '''
os.remove("/tone.wav")
with open("/other.bin", "wb") as f:
    for i in range(40):
        f.write(bytes([i]) * 512)
'''

REMOUNT = '''
storage.remount("/", readonly=True)
time.sleep(0.1)
storage.remount("/", readonly=False)
with open("/after.txt", "w") as f:
    f.write("written after the remount")
'''


WORK = '''
for k in range(24):
    name = "/f%d.bin" % k
    with open(name, "wb") as f:
        for j in range(6):
            f.write(bytes([k + j]) * 700)
    with open(name, "rb") as f:
        ok = all(f.read(700) == bytes([k + j]) * 700 for j in range(6))
    print("file", k, ok)
    if k % 3 == 0:
        os.remove(name)
'''

TONE = [((i * 523) % 20000) - 10000 for i in range(6000)]


class OnTheBoard(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        self.boards = []

    def tearDown(self):
        for b in self.boards:
            b.stop()
        self.tmp.cleanup()

    def boot_and_run(self, action, *args):
        put_on_drive(self.dir, '/boot.py', "import storage\nstorage.remount('/', readonly=False)\n")
        put_on_drive(self.dir, '/tone.wav', riff_pcm16(8000, 1, TONE))
        put_on_drive(self.dir, '/code.py', PLAYER % action)
        b = Board(EXE, self.dir, *args)
        self.boards.append(b)
        b.read_until(b'finished', timeout=60)
        return b

    def stop_board(self, b):
        b.stop()
        self.boards.remove(b)

    def fsck_clean(self):
        img = drive_image(self.dir).split('@@')[0]
        r = subprocess.run(['fsck.fat', '-n', img], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def control(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                return board_ctl.Control(self.dir)
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def test_file_deleted_while_playing(self):
        b = self.boot_and_run(DELETE)
        self.assertIn(b'playing True', b.raw)
        still = [line for line in b.output.splitlines() if line.startswith(b'still')][0]
        self.assertIn(b"'other.bin'", still)
        self.assertNotIn(b"'tone.wav'", still)
        self.assertNotIn(b'Traceback', b.raw)
        c = self.control()
        # The audio commands on the booted board: the output ran and stopped.
        state = c.request('audio')
        self.assertFalse(state['running'])
        self.assertGreaterEqual(state['starts'], 1)
        self.assertGreaterEqual(state['stops'], 1)
        self.assertGreater(state['frames'], 1600)
        self.assertEqual(state['format'], {'rate': 8000, 'channels': 2, 'bits': 16})
        log = c.request('audio_log')
        kinds = [e['event'] for e in log['events']]
        self.assertIn('start', kinds)
        self.assertEqual(log['next'], log['events'][-1]['seq'] + 1)
        later = c.request('audio_log', since=log['next'])
        self.assertEqual(later['events'], [])
        with self.assertRaises(board_ctl.ControlError):
            c.request('audio_log', max=0)
        c.close()
        self.stop_board(b)
        self.fsck_clean()

    def test_file_work_while_playing(self):
        # The feeder reads the WAV file while the program writes, reads and
        # deletes files on the same volume: both go through the FAT layer
        # one at a time, so the files, the volume and the sound stay whole.
        cap = os.path.join(self.tmp.name, 'out.wav')
        b = self.boot_and_run(WORK, '--clock', 'virtual', '--audio-wav', cap)
        self.assertNotIn(b'Traceback', b.raw)
        oks = [line.split()[-1] for line in b.output.splitlines() if line.startswith(b'file ')]
        self.assertEqual(oks, [b'True'] * 24)
        self.stop_board(b)
        self.fsck_clean()
        with wave.open(cap) as w:
            data = w.readframes(w.getnframes())
        got = list(struct.unpack('<%dh' % (len(data) // 2), data))[0::2]
        start = got.index(TONE[0]) if TONE[0] in got else 0
        body = got[start:]
        want = (TONE * (len(body) // len(TONE) + 1))[:len(body)]
        # Up to the stop (which drops what was queued), the loop plays whole.
        n = next((i for i in range(len(body)) if body[i] != want[i]), len(body))
        self.assertGreater(n, 8000 * 0.4)
        self.assertFalse(any(body[n:]), 'only silence after the stop')

    def test_drive_remounted_while_playing(self):
        b = self.boot_and_run(REMOUNT)
        self.assertIn(b'playing True', b.raw)
        self.assertNotIn(b'Traceback', b.raw)
        self.stop_board(b)
        self.fsck_clean()


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
