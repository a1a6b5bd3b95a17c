"""synthio through the board's I2S output, against synthio_model (a
Python model of the fixed-point and single-precision arithmetic): chords
with envelopes, waveforms and loop points, LFO- and Math-driven bend,
amplitude and panning, every filter mode, ring modulation, soft clipping
at full polyphony, and MIDI files written byte by byte.  The captured
stream must equal the model's, sample for sample.

Each scenario is one text run twice: on the board with the real module,
and here with the model bound to the name `synthio`."""
import array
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

WAVES = '''
sine = array.array("h", [int(32000 * ((i * 7 % 64) - 32) / 32) if i % 2 else (i * 1000 - 32000) for i in range(64)])
saw = array.array("h", [i * 4096 - 32768 for i in range(16)])
tri = array.array("h", [0, 16000, 32767, 16000, 0, -16000, -32767, -16000])
'''

SCENARIOS = {
    'chord_envelope': '''
env = synthio.Envelope(attack_time=0.05, decay_time=0.1, release_time=0.1, attack_level=0.75, sustain_level=0.5)
s = synthio.Synthesizer(sample_rate=11025, envelope=env)
s.press((60, 64, 67))
''',
    'waveforms_panning_stereo': '''
env = synthio.Envelope(attack_time=0.02, decay_time=0.3, sustain_level=0.25)
s = synthio.Synthesizer(sample_rate=16000, channel_count=2, waveform=tri)
s.press([synthio.Note(220, panning=-0.5, amplitude=0.75, waveform=sine),
         synthio.Note(330.5, panning=0.25, waveform=saw, envelope=env),
         synthio.Note(97, panning=1, amplitude=-0.5, waveform=sine, waveform_loop_start=8, waveform_loop_end=40),
         72])
''',
    'blocks_bend_amplitude': '''
vib = synthio.LFO(rate=6, scale=0.125)
sweep = synthio.LFO(waveform=array.array("h", [0, 32767]), rate=0.75, once=True)
s = synthio.Synthesizer(sample_rate=11025, channel_count=2)
s.press([synthio.Note(440, bend=vib, waveform=sine),
         synthio.Note(300, amplitude=synthio.MathOperation.CONSTRAINED_LERP(0.25, 1.0, sweep), waveform=saw),
         synthio.Note(523.25, panning=synthio.LFO(rate=2.5, phase_offset=0.25, interpolate=False), waveform=tri),
         synthio.Note(150, amplitude=synthio.Math(synthio.MathOperation.MID, vib, 0.5, sweep),
                      bend=synthio.MathOperation.SCALE_OFFSET(sweep, -0.5, 0.25), waveform=sine,
                      waveform_loop_end=synthio.LFO(rate=0.5, scale=16, offset=40))])
free = synthio.LFO(rate=3)
s.blocks.append(free)
''',
    'filters_and_ring': '''
s = synthio.Synthesizer(sample_rate=22050)
F = synthio.FilterMode
s.press([synthio.Note(600, filter=synthio.Biquad(F.LOW_PASS, 1200, Q=1.5)),
         synthio.Note(450, filter=synthio.Biquad(F.HIGH_PASS, 2000), waveform=saw),
         synthio.Note(500, filter=synthio.Biquad(F.BAND_PASS, synthio.LFO(rate=1, scale=300, offset=1000), Q=2)),
         synthio.Note(700, filter=synthio.Biquad(F.NOTCH, 2100, Q=0.5), waveform=tri),
         synthio.Note(250, filter=synthio.Biquad(F.PEAKING_EQ, 800, Q=2, A=2.5)),
         synthio.Note(350, filter=synthio.Biquad(F.LOW_SHELF, 500, A=0.5), waveform=saw),
         synthio.Note(410, filter=synthio.Biquad(F.HIGH_SHELF, 3000, A=3)),
         synthio.Note(300, ring_frequency=150, ring_waveform=sine, ring_bend=synthio.LFO(rate=0.5, scale=2)),
         synthio.Note(200, ring_frequency=90.5, ring_waveform=tri, waveform=saw,
                      ring_waveform_loop_start=2, ring_waveform_loop_end=6)])
''',
    'polyphony_soft_clip': '''
s = synthio.Synthesizer(sample_rate=8000)
s.press(range(40, 53))
''',
    'high_notes_wrap_and_silence': '''
s = synthio.Synthesizer(sample_rate=11025)
s.press([synthio.Note(12000, waveform=sine, waveform_loop_start=62, waveform_loop_end=64),
         synthio.Note(9000, waveform=saw, waveform_loop_start=13, waveform_loop_end=15),
         synthio.Note(6000),
         127])
''',
}


def capture(prog, seconds):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'prog.py')
        with open(path, 'w') as f:
            f.write(prog)
        cap = os.path.join(d, 'out.wav')
        p = subprocess.run([EXE, 'run', '--clock', 'virtual', '--audio-wav', cap, path],
                           capture_output=True, text=True, timeout=120)
        if p.returncode != 0:
            raise AssertionError(p.stdout + p.stderr)
        with wave.open(cap) as w:
            data = w.readframes(w.getnframes())
            return p.stdout, list(struct.unpack('<%dh' % (len(data) // 2), data)), w.getframerate()


def board_stream(scenario, seconds=0.6):
    prog = 'import array, board, synthio, time\n' + WAVES + scenario + '''
i2s = board.I2SOUT()
i2s.play(s)
time.sleep(%r)
i2s.stop()
print(s.channel_count)
''' % seconds
    out, got, rate = capture(prog, seconds)
    if out.split()[-1] == '1':
        got = got[0::2]   # a mono source is doubled into both channels
    return got, rate


def model_synth(scenario):
    env = {'synthio': synthio_model, 'array': array}
    exec(WAVES + scenario, env)
    return env['s']


class Synth(unittest.TestCase):
    def test_streams_match_the_model(self):
        for name, scenario in SCENARIOS.items():
            with self.subTest(name):
                got, rate = board_stream(scenario)
                s = model_synth(scenario)
                self.assertEqual(rate, s.sr)
                want = s.stream(len(got) // s.channels)
                self.assertGreater(len(got), s.sr * s.channels // 3)
                n = len(got)
                first = next((i for i in range(n) if got[i] != want[i]), None)
                self.assertIsNone(first, '%s: first difference at %s: got %s want %s' % (
                    name, first, got[first:first + 8] if first is not None else '',
                    want[first:first + 8] if first is not None else ''))
                self.assertTrue(any(got), name)

    def test_api(self):
        prog = '''
import array, synthio
s = synthio.Synthesizer()
print(s.max_polyphony, s.sample_rate, s.channel_count, s.bits_per_sample, s.pressed)
s.press(range(13))
print(len(s.pressed), s.note_info(12), s.note_info(11)[0])
s.press(3)
s.release((0, 1))
print(s.note_info(0)[0], 0 in s.pressed, 3 in s.pressed)
# No channel is free: a press takes over the quietest releasing one.
s.press(100)
print(s.note_info(0), s.note_info(1)[0], s.note_info(100)[0], len(s.pressed))
s.release_all_then_press(100)
print(s.pressed)
n = synthio.Note(440, amplitude=0.5)
l = synthio.LFO(rate=2, offset=1)
s.change(release=100, press=(n,), retrigger=l)
print(s.pressed == (n,), l.phase, l.value)
s.release_all()
print(s.pressed)
for op in ("SUM", "ADD_SUB", "PRODUCT", "MUL_DIV", "SCALE_OFFSET", "OFFSET_SCALE", "LERP", "CONSTRAINED_LERP",
           "DIV_ADD", "ADD_DIV", "MID", "MIN", "MAX", "ABS"):
    o = getattr(synthio.MathOperation, op)
    print(o, o(-3, 4, 2).value, synthio.Math(o, 1, 0, 0).value)
print(synthio.LFO(once=True, rate=-1).value, synthio.LFO(phase_offset=0.25).value)
b = synthio.Biquad(synthio.FilterMode.PEAKING_EQ, 1000, A=2)
print(b.mode, b.frequency, b.Q, b.A)
n.bend = l
print(n.bend is l, n.filter, n.envelope)
n.envelope = synthio.Envelope(attack_time=0)
print(n.envelope)
print(synthio.midi_to_hz(69), synthio.voct_to_hz(3), synthio.waveform_max_length, synthio.EnvelopeState.RELEASE)
for bad in (lambda: s.press(128), lambda: s.press(-1), lambda: s.press(1.5), lambda: s.press([60, "x"]),
            lambda: synthio.Note(32768), lambda: synthio.Note(1, ring_frequency=-1),
            lambda: synthio.Note(1, panning="left"), lambda: synthio.Note(1, filter=l),
            lambda: synthio.Note(1, envelope=(0, 0, 0, 1, 1)),
            lambda: synthio.Envelope(decay_time=-0.5), lambda: synthio.Envelope(attack_level=1.5),
            lambda: synthio.Synthesizer(channel_count=3),
            lambda: synthio.Synthesizer(waveform=array.array("H", [1, 2])),
            lambda: synthio.LFO(waveform=array.array("h", [1] * 16385)),
            lambda: synthio.Math(3, 1), lambda: synthio.Biquad(0, 100),
            lambda: synthio.MidiTrack(b"", 0), lambda: synthio.from_file("x.mid"),
            lambda: s.change(retrigger=[n])):
    try:
        bad()
        print("no error")
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
s.deinit()
try:
    s.press(1)
except ValueError as e:
    print(e)
'''
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'prog.py')
            with open(path, 'w') as f:
                f.write(prog)
            p = subprocess.run([EXE, 'run', path], capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        ops = ['SUM 3.0 1.0', 'ADD_SUB -1.0 1.0', 'PRODUCT -24.0 0.0', 'MUL_DIV -6.0 0.0', 'SCALE_OFFSET -10.0 0.0',
               'OFFSET_SCALE 2.0 0.0', 'LERP 11.0 1.0', 'CONSTRAINED_LERP 4.0 1.0', 'DIV_ADD 1.25 0.0',
               'ADD_DIV 0.5 0.0', 'MID 2.0 0.0', 'MIN -3.0 0.0', 'MAX 4.0 1.0', 'ABS 3.0 1.0']
        self.assertEqual(p.stdout.splitlines(), [
            '12 11025 1 16 ()',
            '12 (None, 0.0) synthio.EnvelopeState.DECAY',
            'synthio.EnvelopeState.RELEASE False True',
            '(None, 0.0) synthio.EnvelopeState.RELEASE synthio.EnvelopeState.DECAY 11',
            '(100,)',
            'True 0.0 1.0',
            '()'] + ['synthio.MathOperation.' + o for o in ops] + [
            '0.0 0.9999696',
            'synthio.FilterMode.PEAKING_EQ 1000.0 0.7071 2.0',
            'True None None',
            'Envelope(attack_time=0.0, decay_time=0.05, release_time=0.2, attack_level=1.0, sustain_level=0.8)',
            '439.9991 523.25 16384 synthio.EnvelopeState.RELEASE',
            'ValueError note must be 0-127', 'ValueError note must be 0-127',
            'TypeError note must be of type int or Note, not float',
            'TypeError note must be of type int or Note, not str',
            'ValueError frequency must be 0-32767', 'ValueError ring_frequency must be 0-32767',
            'TypeError panning must be of type BlockInput, not str',
            'TypeError filter must be of type Biquad or None, not LFO',
            'TypeError envelope must be of type Envelope or None, not tuple',
            'ValueError decay_time must be >= 0', 'ValueError attack_level must be 0-1',
            'ValueError channel_count must be 1-2', "ValueError waveform must be array of type 'h'",
            'ValueError waveform length must be 2-16384',
            'TypeError operation must be of type MathOperation, not int',
            'TypeError mode must be of type FilterMode, not int',
            'ValueError tempo must be >= 1', 'TypeError file must be a file opened in byte mode',
            'TypeError retrigger must be of type LFO, not Note',
            'Object has been deinitialized and can no longer be used. Create a new object.'])


def smf(track, division=480):
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, division) + b'MTrk' + struct.pack('>I', len(track)) + track


# Note on 60; note on 64 with velocity 0 (presses: the track reader ignores
# velocity); a two-byte delta; program change (one data byte), control
# change (two); note off 60; a long delta; note off 64; end of track (a
# meta event: status 0xF ends the track).
TRACK = bytes([0x00, 0x90, 60, 100, 0x00, 0x90, 64, 0, 0x83, 0x60, 0xC0, 5, 0x10, 0xB0, 7, 100,
               0x20, 0x80, 60, 0, 0x87, 0x40, 0x80, 64, 0, 0x40, 0xFF, 0x2F, 0x00])
# Running status (a data byte where a status is due) is not supported: the
# track ends at byte 6, after note 60 was pressed.
TRACK_RUNNING = bytes([0x00, 0x90, 60, 100, 0x81, 0x00, 62, 100, 0x10, 0x80, 60, 0])
# A delta time that runs past the end.
TRACK_CUT = bytes([0x00, 0x90, 72, 1, 0x81, 0x80])


class Midi(unittest.TestCase):
    def play(self, data, envelope, sample_rate, seconds=2.5):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'song.mid'), 'wb') as f:
                f.write(data)
            prog = os.path.join(d, 'prog.py')
            with open(prog, 'w') as f:
                f.write('''
import board, synthio, time
with open("song.mid", "rb") as f:
    t = synthio.from_file(f, sample_rate=%d, envelope=%s)
print(t.tempo, t.sample_rate, t.channel_count)
i2s = board.I2SOUT()
i2s.play(t)
time.sleep(%r)
print(i2s.playing, t.error_location)
i2s.stop()
''' % (sample_rate, envelope, seconds))
            cap = os.path.join(d, 'out.wav')
            p = subprocess.run([EXE, 'run', '--clock', 'virtual', '--audio-wav', cap, prog],
                               capture_output=True, text=True, timeout=120, cwd=d)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            with wave.open(cap) as w:
                raw = w.readframes(w.getnframes())
            return p.stdout.splitlines(), list(struct.unpack('<%dh' % (len(raw) // 2), raw))[0::2]

    def test_tracks_match_the_model(self):
        env_src = 'synthio.Envelope(attack_time=0.01, release_time=0.3, sustain_level=0.6)'
        env = synthio_model.Envelope(attack_time=0.01, release_time=0.3, sustain_level=0.6)
        for name, track, division, e, e_src, sr in (
                ('full', TRACK, 480, env, env_src, 11025),
                ('smpte', TRACK, 0xE728, None, 'None', 8000),   # 25 frames x 40 ticks
                ('running_status', TRACK_RUNNING, 96, env, env_src, 11025),
                ('cut_delta', TRACK_CUT, 96, None, 'None', 11025)):
            with self.subTest(name):
                tempo = 25 * 40 if division & 0x8000 else 2 * division
                out, got = self.play(smf(track, division), e_src, sr)
                want, error = synthio_model.midi_track_stream(track, tempo, sr, None, e)
                self.assertEqual(out[0], '%d %d 1' % (tempo, sr))
                # The track ends (the player drains and stops) and silence follows.
                self.assertEqual(out[1], 'False %s' % error)
                self.assertGreater(len(got), len(want))
                self.assertEqual(got[:len(want)], want)
                self.assertFalse(any(got[len(want):]))
                self.assertEqual(any(want), track is not TRACK_CUT)
        # The reader's deliberate limits, as the model has them.
        self.assertEqual(synthio_model.midi_track_stream(TRACK_RUNNING, 192, 11025)[1], 6)
        self.assertEqual(synthio_model.midi_track_stream(TRACK_CUT, 192, 11025)[1], 6)

    def test_track_bytes_and_bad_files(self):
        # 00 90 3C 7F 0A 80 3C 00: note 60 at once, held 10 ticks, released.
        prog = '''
import synthio
t = synthio.MidiTrack(b"\\x00\\x90\\x3c\\x7f\\x0a\\x80\\x3c\\x00", 100, sample_rate=1000)
print(t.tempo, t.error_location, t.sample_rate)
t.tempo = 50
print(t.tempo)
for data in (b"", b"MThd", b"MThd\\x00\\x00\\x00\\x06\\x00\\x01\\x00\\x01\\x01\\xe0",
             b"MThd\\x00\\x00\\x00\\x06\\x00\\x00\\x00\\x01\\x01\\xe0MTrx\\x00\\x00\\x00\\x00",
             b"MThd\\x00\\x00\\x00\\x06\\x00\\x00\\x00\\x01\\x01\\xe0MTrk\\x00\\x00\\x01\\x00\\x00\\x90",
             b"MThd\\x00\\x00\\x00\\x06\\x00\\x00\\x00\\x01\\x00\\x00MTrk\\x00\\x00\\x00\\x00"):
    with open("bad.mid", "wb") as f:
        f.write(data)
    try:
        with open("bad.mid", "rb") as f:
            synthio.from_file(f)
        print("no error")
    except ValueError as e:
        print(e)
with open("bad.mid", "rb") as f:
    ok = synthio.from_file(f) if False else None
for track in (b"\\x00\\x90\\x3c", b"\\x00\\x90\\xbc\\x00", b"\\x3c", b"\\xff\\xff\\xff\\xff\\xff\\x00",
              b"\\x00\\xa0\\x01\\x02\\x00\\xf0", b"\\x00\\x80\\x3c\\x40"):
    print(synthio.MidiTrack(track, 10).error_location)
'''
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'prog.py')
            with open(path, 'w') as f:
                f.write(prog)
            p = subprocess.run([EXE, 'run', path], capture_output=True, text=True, timeout=60, cwd=d)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.splitlines(), [
            '100 None 1000', '50',
            'Invalid file', 'Invalid file', 'Invalid file', 'Invalid file', 'Invalid file', 'Invalid file',
            '3', '2', 'None', '5', 'None', 'None'])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
