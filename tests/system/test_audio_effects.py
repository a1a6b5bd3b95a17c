"""audiofilters and audiofreeverb through the board's I2S output, against
audio_effects_model: each effect on a fixed input in 8 and 16 bits, signed
and unsigned, mono and stereo, with numbers and blocks as parameters,
and the Freeverb tail after its source ends.  The captured bytes must
equal the model's."""
import os
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_effects_model as fx  # noqa: E402
import synthio_model as sm  # noqa: E402

EXE = sys.argv[1] if len(sys.argv) > 1 else os.environ.get('TARNWICK', '')
RATE = 16000


# Run on both sides: the board builds the same input from this text.
SOURCE = """
def source_values(n, bits, seed):
    top = 32767 if bits == 16 else 127
    vals = [((i * seed + 13) % (2 * top)) - top for i in range(n)]
    for i in range(0, n, 97):
        vals[i] = top if (i // 97) % 2 else -top - 1
    vals[0] = top
    return vals
"""
exec(SOURCE)


def array_decl(n, bits, signed, seed):
    """A loud, busy signal with a full-scale start (so the capture's first
    sample is never 0), in the stream's own array type."""
    code = {(16, True): 'h', (16, False): 'H', (8, True): 'b', (8, False): 'B'}[(bits, signed)]
    off = 0 if signed else (0x8000 if bits == 16 else 0x80)
    return 'array.array(%r, [v + %d for v in source_values(%d, %d, %d)])' % (code, off, n, bits, seed)


def run_prog(prog):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'prog.py')
        with open(path, 'w') as f:
            f.write(prog)
        cap = os.path.join(d, 'out.wav')
        p = subprocess.run([EXE, 'run', '--clock', 'virtual', '--audio-wav', cap, path],
                           capture_output=True, text=True, timeout=120)
        if p.returncode != 0:
            raise AssertionError(p.stdout + p.stderr)
        if not os.path.exists(cap):
            return p.stdout, b''
        with wave.open(cap) as w:
            return p.stdout, w.readframes(w.getnframes())


class Effects(unittest.TestCase):
    def check_stream(self, ctor, model_chunk, n, seed, channels, bits, signed, bufsize, loop=True):
        """Plays vals through the effect built by ctor and compares the
        capture with the model's stream."""
        prog = f'''
import array, audiocore, audiofilters, audiofreeverb, board, synthio, time
{SOURCE}
src = audiocore.RawSample({array_decl(n, bits, signed, seed)}, channel_count={channels}, sample_rate={RATE})
e = {ctor}
e.play(src, loop={loop})
i2s = board.I2SOUT()
i2s.play(e)
time.sleep(0.35)
i2s.stop()
'''
        vals = source_values(n, bits, seed)
        _, data = run_prog(prog)
        sb = bits // 8
        if channels == 1:  # the output duplicates a mono stream into both channels
            data = b''.join(data[i:i + sb] for i in range(0, len(data), 2 * sb))
        values_per_buf = bufsize // (channels * sb) * channels
        nbuf = len(data) // sb // values_per_buf
        self.assertGreater(nbuf * values_per_buf, 2500)
        want = fx.to_bytes(fx.pull(vals, channels, bits, bufsize, nbuf, RATE, model_chunk, loop), bits, signed)
        got = data[:len(want)]
        if got != want:
            first = next(i for i in range(len(want)) if got[i] != want[i])
            self.fail('streams differ from byte %d of %d: got %s want %s' % (
                first, len(want), got[first:first + 8].hex(), want[first:first + 8].hex()))

    def test_filter(self):
        lfo = 'synthio.LFO(rate=4, scale=0.4, offset=0.5)'
        cases = [
            # channels, bits, signed, bufsize, filters as (mode, frequency, Q), mix (a number or 'lfo')
            (1, 16, True, 512, [('LOW_PASS', 1000, 0.7071)], 0.7),
            (2, 16, True, 600, [('LOW_PASS', 2500, 2.0), ('HIGH_PASS', 300, 0.7071)], 'lfo'),
            (1, 16, False, 1024, [('BAND_PASS', 800, 1.5)], 1.0),
            (2, 8, True, 256, [('NOTCH', 1200, 0.7071)], 0.9),
            (1, 8, False, 300, [('LOW_PASS', 600, 0.7071)], 0.5),
            (2, 16, True, 512, [('LOW_PASS', 600, 0.7071)], 0.0),   # dry: the input unchanged
            (1, 16, True, 512, [], 1.0),                            # no filter: the input unchanged
        ]
        for ch, bits, signed, bufsize, filters, mix in cases:
            with self.subTest(channels=ch, bits=bits, signed=signed, filters=filters, mix=mix):
                fl = '[%s]' % ', '.join('synthio.Biquad(synthio.FilterMode.%s, %r, Q=%r)' % f for f in filters)
                ctor = ('audiofilters.Filter(filter=%s, mix=%s, buffer_size=%d, sample_rate=%d, bits_per_sample=%d, '
                        'samples_signed=%r, channel_count=%d)' % (fl, lfo if mix == 'lfo' else repr(mix), bufsize,
                                                                 RATE, bits, signed, ch))
                m_mix = sm.LFO(rate=4, scale=0.4, offset=0.5) if mix == 'lfo' else mix
                model = fx.Filter([sm.Biquad(m, f, Q=q) for m, f, q in filters], m_mix, ch, bits)
                self.check_stream(ctor, model.chunk, 1700 * ch, 7919, ch, bits, signed, bufsize)

    def test_distortion(self):
        nan, inf = float('nan'), float('inf')
        cases = [
            # mode, soft_clip, drive, pre_gain, post_gain, mix, channels, bits, signed
            ('CLIP', False, 0.0, 0.0, 0.0, 1.0, 1, 16, True),
            ('CLIP', True, 0.6, 6.0, -3.0, 0.8, 2, 16, True),
            ('LOFI', False, 0.5, 0.0, 0.0, 1.0, 1, 16, False),
            ('LOFI', True, 0.3, 3.0, 0.0, 0.7, 2, 8, True),
            ('OVERDRIVE', False, 0.5, 20.0, -6.0, 1.0, 1, 16, True),
            ('OVERDRIVE', True, 0.9, 60.0, 0.0, 0.5, 1, 8, False),
            ('WAVESHAPE', False, 0.8, 0.0, 3.0, 1.0, 2, 16, False),
            ('WAVESHAPE', True, 0.2, -10.0, 10.0, 0.6, 1, 8, True),
            ('CLIP', False, 0.5, 0.0, 0.0, 0.0, 2, 16, True),       # dry: the input unchanged
            ('OVERDRIVE', False, inf, nan, 1e30, nan, 1, 16, True),  # out of range: clamped, NaN to the low end
            ('WAVESHAPE', False, nan, -inf, nan, 1.0, 1, 16, True),
        ]
        for mode, soft, drive, pre, post, mix, ch, bits, signed in cases:
            with self.subTest(mode=mode, soft_clip=soft, drive=drive, pre=pre, post=post, mix=mix, bits=bits):
                ctor = ('audiofilters.Distortion(mode=audiofilters.DistortionMode.%s, soft_clip=%r, drive=float(%r), '
                        'pre_gain=float(%r), post_gain=float(%r), mix=float(%r), buffer_size=512, sample_rate=%d, '
                        'bits_per_sample=%d, samples_signed=%r, channel_count=%d)'
                        % (mode, soft, str(drive), str(pre), str(post), str(mix), RATE, bits, signed, ch))
                model = fx.Distortion(mode, soft, drive, pre, post, mix, bits)
                self.check_stream(ctor, model.chunk, 1500 * ch, 104729, ch, bits, signed, 512)

    def test_freeverb(self):
        cases = [
            # roomsize ('lfo' = a block), damp, mix, channels, bufsize, loop
            (0.5, 0.5, 0.5, 1, 512, True),
            (1.0, 0.0, 1.0, 2, 1024, True),     # the loudest tail: sums that would overflow 32 bits
            ('lfo', 0.3, 0.7, 1, 700, True),
            (0.9, 0.2, 0.4, 2, 512, False),     # the source ends: the tail keeps ringing
            (2.0, -1.0, 0.0, 1, 512, True),     # clamped parameters; mix 0 is dry only
        ]
        for room, damp, mix, ch, bufsize, loop in cases:
            with self.subTest(roomsize=room, damp=damp, mix=mix, channels=ch, loop=loop):
                r = 'synthio.LFO(rate=3, scale=0.5, offset=0.5)' if room == 'lfo' else repr(room)
                ctor = ('audiofreeverb.Freeverb(roomsize=%s, damp=%r, mix=%r, buffer_size=%d, sample_rate=%d, '
                        'channel_count=%d)' % (r, damp, mix, bufsize, RATE, ch))
                m_room = sm.LFO(rate=3, scale=0.5, offset=0.5) if room == 'lfo' else room
                model = fx.Freeverb(m_room, damp, mix, ch)
                self.check_stream(ctor, model.chunk, 1200 * ch, 7919, ch, 16, True, bufsize, loop=loop)

    def test_api_and_errors(self):
        prog = '''
import array, audiocore, audiofilters, audiofreeverb, synthio
F, D, R = audiofilters.Filter, audiofilters.Distortion, audiofreeverb.Freeverb
for cls, kw in ((F, {"bits_per_sample": 12}), (D, {"channel_count": 3}), (F, {"sample_rate": 0}),
                (R, {"bits_per_sample": 8}), (R, {"samples_signed": False}), (D, {"buffer_size": 2})):
    try:
        cls(**kw)
    except ValueError as e:
        print(e)
for bad in (lambda: D(mode=1), lambda: F(filter=3), lambda: F(filter=(synthio.Biquad(synthio.FilterMode.NOTCH, 100), 2)),
            lambda: setattr(F(), "mix", "x"), lambda: setattr(R(), "damp", [1])):
    try:
        bad()
    except TypeError as e:
        print(e)
f = F(sample_rate=8000)
for s in (audiocore.RawSample(array.array("h", [1, 2]), sample_rate=9000),
          audiocore.RawSample(array.array("h", [1, 2]), sample_rate=8000, channel_count=2),
          audiocore.RawSample(array.array("b", [1, 2]), sample_rate=8000),
          audiocore.RawSample(array.array("H", [1, 2]), sample_rate=8000)):
    try:
        f.play(s)
    except ValueError as e:
        print(e)
b = synthio.Biquad(synthio.FilterMode.LOW_PASS, 500)
print(f.filter, f.mix, f.playing)
f.filter = b
print(f.filter is b)
f.filter = [b, b]
print(type(f.filter).__name__, len(f.filter))
lfo = synthio.LFO()
f.mix = lfo
print(f.mix is lfo)
d = D()
print(d.mode, d.drive, d.pre_gain, d.post_gain, d.soft_clip, d.mix)
d.mode = audiofilters.DistortionMode.WAVESHAPE
d.soft_clip = True
print(d.mode, d.soft_clip, audiofilters.DistortionMode.LOFI)
r = R(channel_count=2)
print(r.roomsize, r.damp, r.mix, r.channel_count, r.bits_per_sample, r.sample_rate)
s = audiocore.RawSample(array.array("h", [1, 2]), sample_rate=8000)
with f as g:
    print(g is f)
    g.play(s, loop=True)
    print(g.playing)
    g.stop()
    print(g.playing)
try:
    f.play(s)
except ValueError as e:
    print(e)
'''
        out, _ = run_prog(prog)
        deinit = 'Object has been deinitialized and can no longer be used. Create a new object.'
        self.assertEqual(out.splitlines(), [
            'bits_per_sample must be 8 or 16', 'channel_count must be 1-2', 'sample_rate must be >= 1',
            'bits_per_sample must be 16', 'samples_signed must be true', 'buffer_size must be 8-1048576',
            'mode must be of type DistortionMode, not int', 'filter must be of type Biquad or iterable, not int',
            'object in filter must be of type Biquad, not int', 'mix must be of type BlockInput, not str',
            'damp must be of type BlockInput, not list',
            "The sample's sample_rate does not match", "The sample's channel_count does not match",
            "The sample's bits_per_sample does not match", "The sample's signedness does not match",
            'None 1.0 False', 'True', 'tuple 2', 'True',
            'audiofilters.DistortionMode.CLIP 0.0 0.0 0.0 False 1.0',
            'audiofilters.DistortionMode.WAVESHAPE True audiofilters.DistortionMode.LOFI',
            '0.5 0.5 0.5 2 16 8000', 'True', 'True', 'False', deinit])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
