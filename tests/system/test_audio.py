"""Audio played through the board's I2S output and captured with
--audio-wav: WAV files made by sox (8 and 16 bit, mono and stereo, several
rates) and written by hand (extra and odd-sized chunks, data far into the
file) come out bit-exact as Python's wave module reads them, mono doubled
into both channels; malformed headers raise their errors; looping, empty
and deinitialised sources end instead of hanging."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

EXE = sys.argv[1] if len(sys.argv) > 1 else os.environ.get('TARNWICK', '')

PLAY = '''
import audiocore, board, sys, time
i2s = board.I2SOUT()
w = audiocore.WaveFile(sys.argv[1])
print(w.sample_rate, w.bits_per_sample, w.channel_count)
i2s.play(w)
while i2s.playing:
    time.sleep(0.01)
i2s.stop()
print("played")
'''


def riff(fmt_body, chunks):
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt_body)) + fmt_body
    if len(fmt_body) & 1:
        body += b'\0'
    for tag, data in chunks:
        body += tag + struct.pack('<I', len(data)) + data + (b'\0' if len(data) & 1 else b'')
    return b'RIFF' + struct.pack('<I', len(body)) + body


def pcm_fmt(channels, rate, bits, fmt=1, size=16, align=None):
    align = channels * bits // 8 if align is None else align
    body = struct.pack('<HHIIHH', fmt, channels, rate, rate * align, align, bits)
    return (body + b'\0' * 24)[:size]


def expected_stream(path):
    """The samples as the output must play them: two channels."""
    with wave.open(path) as w:
        data = w.readframes(w.getnframes())
        if w.getnchannels() == 1:
            n = w.getsampwidth()
            data = b''.join(data[i:i + n] * 2 for i in range(0, len(data), n))
        return data, w.getframerate(), w.getsampwidth()


class Audio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        with open(os.path.join(cls.dir, 'play.py'), 'w') as f:
            f.write(PLAY)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_board(self, program, *args, clock='virtual'):
        path = os.path.join(self.dir, 'prog.py')
        with open(path, 'w') as f:
            f.write(program)
        capture = os.path.join(self.dir, 'out.wav')
        p = subprocess.run([EXE, 'run', '--clock', clock, '--audio-wav', capture, path, *args],
                           capture_output=True, text=True, timeout=120)
        return p, capture

    def check_played(self, name):
        p, capture = self.run_board(PLAY, name)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn('played', p.stdout)
        want, rate, width = expected_stream(os.path.join(self.dir, name))
        with wave.open(capture) as got:
            self.assertEqual((got.getnchannels(), got.getframerate(), got.getsampwidth()), (2, rate, width))
            data = got.readframes(got.getnframes())
        self.assertEqual(data[:len(want)], want, name)
        # The last block is filled up with silence, never with stale samples.
        silence = 0x80 if width == 1 else 0
        self.assertEqual(set(data[len(want):]) - {silence}, set(), name)

    def test_sox_files_play_bit_exact(self):
        for bits, channels, rate, enc in [(16, 2, 22050, 'signed-integer'), (16, 1, 8000, 'signed-integer'),
                                          (8, 1, 11025, 'unsigned-integer'), (8, 2, 44100, 'unsigned-integer'),
                                          (16, 1, 48000, 'signed-integer')]:
            name = 'sox_%d_%d_%d.wav' % (bits, channels, rate)
            subprocess.run(['sox', '-n', '-r', str(rate), '-b', str(bits), '-c', str(channels), '-e', enc,
                            os.path.join(self.dir, name), 'synth', '0.37', 'sine', '300-2000', 'vol', '0.8'],
                           check=True)
            with self.subTest(name=name):
                self.check_played(name)

    def test_hand_written_chunks(self):
        data8 = bytes(range(1, 6))  # 5 bytes: the end is padded to 8 with 0x80
        odd = bytes(range(200)) * 3 + b'xyz'
        cases = {
            'short8.wav': riff(pcm_fmt(1, 8000, 8), [(b'data', data8)]),
            'odd_chunk.wav': riff(pcm_fmt(2, 16000, 16), [(b'LIST', b'abc'), (b'data', odd[:600])]),
            'fmt18.wav': riff(pcm_fmt(1, 8000, 16, size=18), [(b'data', odd[:400])]),
            'far_data.wav': riff(pcm_fmt(1, 8000, 8), [(b'junk', b'\0' * 70001), (b'data', odd)]),
        }
        for name, content in cases.items():
            with open(os.path.join(self.dir, name), 'wb') as f:
                f.write(content)
            with self.subTest(name=name):
                self.check_played(name)

    def test_malformed_headers_raise(self):
        good = riff(pcm_fmt(2, 8000, 16), [(b'data', b'\0' * 16)])
        cases = [
            (b'RIFX' + good[4:], "ValueError('Invalid file',)"),
            (good[:12], "ValueError('Invalid file',)"),
            (good[:18], "ValueError('Invalid format chunk size',)"),
            (riff(pcm_fmt(2, 8000, 16)[:14], []), "ValueError('Invalid format chunk size',)"),
            (riff(pcm_fmt(2, 8000, 16) + b'\0' * 26, []), "ValueError('Invalid format chunk size',)"),
            (riff(pcm_fmt(0, 8000, 16), []), "ValueError('Format not supported',)"),
            (riff(pcm_fmt(3, 8000, 16), []), "ValueError('Format not supported',)"),
            (riff(pcm_fmt(2, 8000, 12), []), "ValueError('Format not supported',)"),
            (riff(pcm_fmt(2, 0, 16), []), "ValueError('Format not supported',)"),
            (riff(pcm_fmt(2, 8000, 16, fmt=3), []), "ValueError('Format not supported',)"),
            (riff(pcm_fmt(2, 8000, 16, align=3), []), "ValueError('Format not supported',)"),
            (riff(pcm_fmt(2, 8000, 16), []), 'OSError(5,)'),  # no data chunk
            (good[:40], 'OSError(5,)'),  # cut in the data chunk's header
        ]
        lines = []
        for i, (content, _) in enumerate(cases):
            name = 'bad%d.wav' % i
            with open(os.path.join(self.dir, name), 'wb') as f:
                f.write(content)
            lines.append(name)
        prog = ('import audiocore\n'
                'for n in %r:\n'
                '    try:\n'
                '        audiocore.WaveFile(n)\n'
                '        print(n, "accepted")\n'
                '    except Exception as e:\n'
                '        print(n, repr(e))\n' % lines)
        with open(os.path.join(self.dir, 'bad.py'), 'w') as f:
            f.write(prog)
        p = subprocess.run([EXE, 'run', os.path.join(self.dir, 'bad.py')], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        got = [line.split(' ', 1)[1] for line in p.stdout.splitlines()]
        self.assertEqual(got, [want for _, want in cases])

    def test_sources_that_end_or_are_refused(self):
        with open(os.path.join(self.dir, 'empty.wav'), 'wb') as f:
            f.write(riff(pcm_fmt(1, 8000, 16), [(b'data', b'')]))
        prog = '''
import array, audiocore, board, time
i2s = board.I2SOUT()
# A looping file with no samples ends by itself.
i2s.play(audiocore.WaveFile("empty.wav"), loop=True)
for i in range(100):
    if not i2s.playing:
        break
    time.sleep(0.01)
print("empty loop ends", not i2s.playing)
i2s.stop()
# Looping raw samples play until stop(), which ends at once.
i2s.play(audiocore.RawSample(array.array("h", [100, -100, 200, -200]), sample_rate=8000), loop=True)
time.sleep(0.2)
print("looping", i2s.playing)
i2s.pause()
print("paused", i2s.paused)
i2s.resume()
i2s.stop()
print("stopped", i2s.playing)
i2s.resume()
d = audiocore.RawSample(array.array("h", [1, 2]))
d.deinit()
try:
    i2s.play(d)
except Exception as e:
    print(type(e).__name__)
try:
    i2s.play(5)
except TypeError:
    print("TypeError")
'''
        p, capture = self.run_board(prog)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.split('\n')[:6], ['empty loop ends True', 'looping True', 'paused True',
                                                    'stopped False', 'ValueError', 'TypeError'])
        with wave.open(capture) as got:
            data = got.readframes(got.getnframes())
        # The mono loop, doubled into both channels, repeats whole.
        frames = struct.unpack('<%dh' % (len(data) // 2), data)
        loop = [100, 100, -100, -100, 200, 200, -200, -200]
        start = frames.index(100)
        body = frames[start:start + 8 * 50]
        self.assertEqual(list(body), loop * 50)

    def test_real_time_pace(self):
        # A real-time play of 0.5 s takes about that long.
        name = 'sox_half.wav'
        subprocess.run(['sox', '-n', '-r', '8000', '-b', '16', '-c', '1', os.path.join(self.dir, name), 'synth',
                        '0.5', 'sine', '440'], check=True)
        import time
        t0 = time.monotonic()
        p, _ = self.run_board(PLAY, name, clock='real')
        elapsed = time.monotonic() - t0
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertGreater(elapsed, 0.45)
        self.assertLess(elapsed, 5)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
