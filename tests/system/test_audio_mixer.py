"""audiomixer through the board's I2S output, against a Python model of
the mixer's fixed-point arithmetic: voices of 8 and 16 bits, mono voices in
a stereo mixer, levels and panning, saturation of a sum, looping and
ending voices, unsigned output.  The captured stream must equal the
model's, sample for sample."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthio_model  # noqa: E402

EXE = sys.argv[1] if len(sys.argv) > 1 else os.environ.get('TARNWICK', '')


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def clamp16(v):
    return max(-32768, min(32767, v))


def factors(level, pan, channels):
    level = min(1.0, max(0.0, f32(level)))
    lim = 1 - 1 / 32768
    pan = min(lim, max(-lim, f32(pan)))
    p = synthio_model.lround(f32(pan * 32768))  # halves away from zero, as lroundf
    g = int(level * 32768) & 0xFFFF
    gl = gr = g
    if channels == 2:
        if p < 0:
            gr = (g * (0x7FFF + p)) >> 15
        else:
            gl = (g * (0x7FFF - p)) >> 15
    return f32(gl / 32767), f32(gr / 32767)


def scaled(f, s):
    return clamp16(int(f32(f * s)))


class Voice:
    def __init__(self, samples, channels, level=1.0, pan=0.0, loop=False):
        self.samples, self.channels, self.level, self.pan, self.loop = samples, channels, level, pan, loop
        self.pos = 0

    def frames_out(self, mixer_channels, n_values):
        """The scaled values this voice adds to n_values output values."""
        fl, fr = factors(self.level, self.pan, mixer_channels)
        out = []
        while len(out) < n_values:
            if self.pos >= len(self.samples):
                if not self.loop:
                    break
                self.pos = 0
            s = self.samples[self.pos]
            self.pos += 1
            if mixer_channels == 2 and self.channels == 1:
                out += [scaled(fl, s), scaled(fr, s)]
            else:
                f = fr if mixer_channels == 2 and len(out) % 2 else fl
                out.append(scaled(f, s))
        return out


def model(voices, mixer_channels, values):
    mix = [0] * values
    for v in voices:
        for i, x in enumerate(v.frames_out(mixer_channels, values)):
            mix[i] = clamp16(mix[i] + x)
    return mix


def block_voice_model(samples, channels, mixer_channels, bufsize, level, pan, sr, n_buffers):
    """One looping voice whose level and panning are blocks: the mixer's
    steps of at most 256 frames, each a block tick, over n_buffers output
    buffers from the voice's start."""
    values = bufsize // 8 * 4 // 2
    mono_to_stereo = mixer_channels == 2 and channels == 1
    out, pos = [], 0
    for _ in range(n_buffers):
        done = 0
        while done < values:
            if pos == len(samples):
                pos = 0
            have = (len(samples) - pos) * (2 if mono_to_stereo else 1)
            n = min(256 * mixer_channels, have, values - done)
            if mono_to_stereo:
                n &= ~1
            synthio_model.TICK.start(sr, n // mixer_channels)
            lim = synthio_model.PAN_LIMIT
            fl, fr = factors(synthio_model.limited(level, 0.0, 1.0), synthio_model.limited(pan, -lim, lim),
                             mixer_channels)
            if mono_to_stereo:
                for s in samples[pos:pos + n // 2]:
                    out += [scaled(fl, s), scaled(fr, s)]
                pos += n // 2
            else:
                for i, s in enumerate(samples[pos:pos + n]):
                    out.append(scaled(fr if mixer_channels == 2 and (done + i) % 2 else fl, s))
                pos += n
            done += n
    return out


class Mixer(unittest.TestCase):
    def run_prog(self, prog):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'prog.py')
            with open(path, 'w') as f:
                f.write(prog)
            cap = os.path.join(d, 'out.wav')
            p = subprocess.run([EXE, 'run', '--clock', 'virtual', '--audio-wav', cap, path],
                               capture_output=True, text=True, timeout=120)
            self.assertEqual(p.returncode, 0, p.stderr)
            with wave.open(cap) as w:
                return p.stdout, w.getsampwidth(), w.readframes(w.getnframes())

    def test_sum_levels_panning_saturation(self):
        # Made the same way on both sides: (multiplier, offset, count); 0 multiplier = constant.
        a = (7919, 13, 3000)
        b = (104729, 5, 700)      # mono, looping
        c = (0, 20000, 2000)      # saturates with d
        d = (0, 20000, 2000)

        def values(spec):
            k, o, n = spec
            return [((i * k + o) % 65536) - 32768 if k else o for i in range(n)]
        cases = [
            # (voices as (samples, channels, level, pan, loop)), mixer buffer size
            ([(a, 2, 1.0, 0.0, False), (b, 1, 0.3, -0.6, True)], 1024),
            ([(c, 2, 1.0, 0.0, False), (d, 2, 1.0, 0.0, False)], 512),
            ([(b, 1, 0.5, -1.0, False), (a, 2, 0.75, 0.9, False)], 200),
        ]
        for voices, bufsize in cases:
            with self.subTest(bufsize=bufsize):
                total = 3 * 1024 * 2 // 2   # values played before stop
                prog = ['import array, audiocore, audiomixer, board, time',
                        'm = audiomixer.Mixer(voice_count=%d, buffer_size=%d, channel_count=2, sample_rate=16000)'
                        % (len(voices), bufsize)]
                for i, (s, ch, lv, pn, lp) in enumerate(voices):
                    k, o, n = s
                    prog.append('v = array.array("h")')
                    prog.append('for i in range(%d):' % n)
                    prog.append('    v.append(((i * %d + %d) %% 65536) - 32768 if %d else %d)' % (k, o, k, o))
                    prog.append('s%d = audiocore.RawSample(v, channel_count=%d, sample_rate=16000)' % (i, ch))
                prog.append('i2s = board.I2SOUT()')
                prog.append('i2s.play(m)')
                for i, (s, ch, lv, pn, lp) in enumerate(voices):
                    prog.append('m.voice[%d].level = %r' % (i, lv))
                    prog.append('m.voice[%d].panning = %r' % (i, pn))
                prog.append('print(m.playing)')
                # Voices start together on a buffer boundary: play them under one lock-free burst.
                for i, (s, ch, lv, pn, lp) in enumerate(voices):
                    prog.append('m.voice[%d].play(s%d, loop=%r)' % (i, i, lp))
                prog.append('time.sleep(0.4)')
                prog.append('i2s.stop()')
                out, width, data = self.run_prog('\n'.join(prog) + '\n')
                got = list(struct.unpack('<%dh' % (len(data) // 2), data))
                # Find where the voices came in: the first non-zero value.
                start = next(i for i, v in enumerate(got) if v != 0)
                start -= start % (bufsize // 8 * 4 // 2)
                want = model([Voice(values(s), ch, lv, pn, lp) for s, ch, lv, pn, lp in voices], 2, len(got) - start)
                n = min(len(want), 4000)
                self.assertGreater(n, 3000)
                self.assertEqual(got[start:start + n], want[:n])

    def test_block_inputs(self):
        # Level and panning driven by an LFO and a Math block: re-read every
        # step of at most 256 frames, the LFOs advancing by each step's frames.
        for ch, bufsize in ((2, 1024), (1, 600), (2, 200)):
            with self.subTest(channels=ch, bufsize=bufsize):
                n = 1500
                samples = [((i * 7919 + 13) % 50000) - 25000 for i in range(n)]
                samples[0] = 30000
                prog = f'''
import array, audiocore, audiomixer, board, synthio, time
v = array.array("h", [((i * 7919 + 13) % 50000) - 25000 for i in range({n})])
v[0] = 30000
s = audiocore.RawSample(v, channel_count={ch}, sample_rate=16000)
m = audiomixer.Mixer(voice_count=1, buffer_size={bufsize}, channel_count=2, sample_rate=16000)
tri = array.array("h", [0, 32767, 0, -32767, -16000])
level = synthio.LFO(rate=3, scale=0.25, offset=0.625)
pan = synthio.MathOperation.PRODUCT(synthio.LFO(tri, rate=1.5), 0.75)
m.voice[0].level = level
m.voice[0].panning = pan
print(m.voice[0].level is level, m.voice[0].panning is pan)
i2s = board.I2SOUT()
i2s.play(m)
m.voice[0].play(s, loop=True)
time.sleep(0.4)
i2s.stop()
'''
                out, width, data = self.run_prog(prog)
                self.assertEqual(out.split(), ['True', 'True'])
                got = list(struct.unpack('<%dh' % (len(data) // 2), data))
                values = bufsize // 8 * 4 // 2
                start = next(i for i, x in enumerate(got) if x != 0)
                start -= start % values
                tri = [0, 32767, 0, -32767, -16000]
                level = synthio_model.LFO(rate=3, scale=0.25, offset=0.625)
                pan = synthio_model.MathOperation.PRODUCT(synthio_model.LFO(tri, rate=1.5), 0.75)
                nbuf = (len(got) - start) // values
                want = block_voice_model(samples, ch, 2, bufsize, level, pan, 16000, nbuf)
                self.assertGreater(len(want), 4000)
                self.assertEqual(got[start:start + len(want)], want)

    def test_errors(self):
        prog = '''
import array, audiocore, audiomixer
for kw in ({"bits_per_sample": 12}, {"voice_count": 0}, {"channel_count": 3}, {"buffer_size": 4}):
    try:
        audiomixer.Mixer(**kw)
    except ValueError as e:
        print(e)
m = audiomixer.Mixer(sample_rate=8000)
for s in (audiocore.RawSample(array.array("h", [1, 2]), sample_rate=9000),
          audiocore.RawSample(array.array("b", [1, 2]), sample_rate=8000),
          audiocore.RawSample(array.array("H", [1, 2]), sample_rate=8000)):
    try:
        m.voice[0].play(s)
    except ValueError as e:
        print(e)
try:
    m.play(audiocore.RawSample(array.array("h", [1, 2])), voice=2)
except ValueError as e:
    print(e)
print(m.voice[0].level, m.voice[0].panning, m.playing, len(m.voice))
m.voice[1].play(audiocore.RawSample(array.array("h", [1, 2])), loop=True)
print(m.playing, m.voice[1].playing, m.voice[1].loop)
m.voice[1].end()
print(m.voice[1].loop)
m.stop_voice(1)
print(m.playing)
'''
        out, _, _ = self.run_prog(prog)
        self.assertEqual(out.splitlines(), [
            'bits_per_sample must be 8 or 16', 'voice_count must be 1-255', 'channel_count must be 1-2',
            'buffer_size must be 8-1048576',
            "The sample's sample_rate does not match", "The sample's bits_per_sample does not match",
            "The sample's signedness does not match", 'Invalid voice',
            '1.0 0.0 False 2', 'True True True', 'False', 'False'])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
