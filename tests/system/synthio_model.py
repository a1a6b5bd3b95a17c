"""A model of the synthesizer's arithmetic, for comparing sample streams
bit for bit: single-precision block arithmetic (LFO, Math, biquad
coefficients), the integer oscillator, ring modulation, filter, envelopes,
loudness, soft clip, and the MIDI track reader.  Every float the program
passes in is first turned into the value word the interpreter stores (30
significant bits)."""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def word_float(x):
    """x as the interpreter keeps a float: the two lowest mantissa bits
    dropped and refilled from the two above."""
    b = struct.unpack('<I', struct.pack('<f', x))[0]
    b = (b & ~3) | ((b >> 2) & 3)
    return struct.unpack('<f', struct.pack('<I', b))[0]


def lround(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def tdiv(n, d):
    q = abs(n) // d
    return q if n >= 0 else -q


def sat16(n, s):
    return max(-32768, min(32767, tdiv(n, 1 << s)))


PAN_LIMIT = f32(1 - 1 / 32768)


class Tick:
    def __init__(self):
        self.n = 0
        self.rate_scale = 0.0
        self.W_scale = 0.0

    def start(self, sr, n):
        recip = f32(1 / sr)
        self.rate_scale = f32(n * recip)
        self.W_scale = f32(recip * f32(6.2831855))
        self.n += 1


TICK = Tick()


def slot(v):
    return v if isinstance(v, Block) else word_float(float(v))


def get(v):
    return v.get() if isinstance(v, Block) else v


def limited(v, lo, hi):
    x = get(v)
    if not x >= lo:
        return lo
    return hi if x > hi else x


def scaled(v, lo, hi):
    return lround(f32(limited(v, lo, hi) * 32768))


class Block:
    def __init__(self):
        self.last = TICK.n
        self.value = 0.0

    def get(self):
        if self.last != TICK.n:
            self.last = TICK.n
            self.value = self.tick(TICK.rate_scale)
        return self.value


TRIANGLE = [0, 32767, 0, -32767]


class LFO(Block):
    def __init__(self, waveform=None, rate=1, scale=1, offset=0, phase_offset=0, once=False, interpolate=True):
        super().__init__()
        self.w = list(waveform) if waveform is not None else TRIANGLE
        self.rate, self.scale, self.offset, self.phase_offset = map(slot, (rate, scale, offset, phase_offset))
        self.once, self.interpolate = once, interpolate
        self.accum = 0.0
        self.value = self.tick(0.0)

    def tick(self, rate_scale):
        step = f32(get(self.rate) * rate_scale)
        po = get(self.phase_offset)
        accum = f32(f32(step + self.accum) + po)
        if not self.once:
            accum = f32(accum - math.floor(accum))
        elif step > 0:
            accum = min(accum, f32(0.999969482421875))
        elif step < 0:
            accum = max(accum, 0.0)
        self.accum = f32(accum - po)
        n = len(self.w)
        w = self.w
        pos = f32((n - (1 if self.once else 0)) * accum)
        fi = math.floor(pos)
        if not fi >= 0:
            value = float(w[0])
        elif fi >= n:
            value = float(w[n - 1])
        else:
            i = fi
            value = float(w[i])
            if self.interpolate:
                f = f32(pos - fi)
                j = i + 1 if i < n - 1 else (i if self.once else 0)
                value = f32(f32(f * w[j]) + f32(f32(1 - f) * value))
        return f32(f32(f32(value * f32(1 / 32768)) * get(self.scale)) + get(self.offset))


MATH_OPS = ['SUM', 'ADD_SUB', 'PRODUCT', 'MUL_DIV', 'SCALE_OFFSET', 'OFFSET_SCALE', 'LERP', 'CONSTRAINED_LERP',
            'DIV_ADD', 'ADD_DIV', 'MID', 'MIN', 'MAX', 'ABS']


class Math(Block):
    def __init__(self, op, a, b=0, c=1):
        super().__init__()
        self.op = op
        self.a, self.b, self.c = map(slot, (a, b, c))
        self.value = self.tick(0)

    def tick(self, _):
        a = get(self.a)
        if self.op == 'ABS':
            return abs(a)
        b, c = get(self.b), get(self.c)
        op = self.op
        if op == 'SUM':
            return f32(f32(a + b) + c)
        if op == 'ADD_SUB':
            return f32(f32(a + b) - c)
        if op == 'PRODUCT':
            return f32(f32(a * b) * c)
        if op == 'MUL_DIV':
            return 0.0 if c == 0 else f32(f32(a * b) / c)
        if op == 'SCALE_OFFSET':
            return f32(f32(a * b) + c)
        if op == 'OFFSET_SCALE':
            return f32(f32(a + b) * c)
        if op in ('LERP', 'CONSTRAINED_LERP'):
            if op == 'CONSTRAINED_LERP':
                c = min(1.0, max(0.0, c))
            return f32(f32(a * f32(1 - c)) + f32(b * c))
        if op == 'DIV_ADD':
            return 0.0 if b == 0 else f32(f32(a / b) + c)
        if op == 'ADD_DIV':
            return 0.0 if c == 0 else f32(f32(a + b) / c)
        if op == 'MID':
            return max(min(a, b), min(max(a, b), c))
        if op == 'MIN':
            return min(a, b, c)
        return max(a, b, c)


MODES = ['LOW_PASS', 'HIGH_PASS', 'BAND_PASS', 'NOTCH', 'PEAKING_EQ', 'LOW_SHELF', 'HIGH_SHELF']


def q15(c, a0):
    v = f32(f32(c / a0) * 32768)
    if v != v:
        return 0
    return max(-2 ** 31, min(2 ** 31 - 1, lround(v)))


class Biquad:
    def __init__(self, mode, frequency, Q=0.7071, A=None):
        self.mode = MODES.index(mode)
        self.f0, self.Q = slot(frequency), slot(Q)
        self.A = slot(1.0 if A is None else A)
        self.cached = None
        self.coef = (0, 0, 32768, 0, 0)

    def tick(self):
        W0 = f32(get(self.f0) * TICK.W_scale)
        Q = get(self.Q)
        A = get(self.A) if self.mode >= 4 else 0.0
        key = struct.pack('<fff', W0, Q, A)
        if key != self.cached:
            self.cached = key
            self.coef = self.coefficients(W0, Q, A)

    def coefficients(self, W0, Q, A):
        x = f32(f32(W0 * f32(1.2732395447351628)) - 1)
        x2 = f32(x * x)
        u = f32(f32(f32(f32(f32(0.0109) * x2) * x2) - f32(f32(0.21798592) * x2)) + f32(0.7070859))
        v = f32(f32(f32(f32(f32(f32(-0.00171961) * x2) * x2) * x) + f32(f32(f32(0.05707685) * x2) * x))
                - f32(f32(0.55535724) * x))
        sinw, cosw = f32(u - v), f32(u + v)
        alpha = f32(sinw / f32(2 * Q))
        bits = struct.unpack('<I', struct.pack('<f', A))[0]
        y = struct.unpack('<f', struct.pack('<I', (0x5F3759DF - (bits >> 1)) & 0xFFFFFFFF))[0]
        half = f32(A * 0.5)
        y = f32(y * f32(1.5 - f32(f32(half * y) * y)))
        sqrtA = f32(y * A)
        a0, a1, a2 = f32(1 + alpha), f32(-2 * cosw), f32(1 - alpha)
        m = self.mode
        if m == 0:
            b1 = f32(1 - cosw)
            b0 = b2 = f32(b1 / 2)
        elif m == 1:
            b0 = b2 = f32(f32(1 + cosw) / 2)
            b1 = -f32(1 + cosw)
        elif m == 2:
            b0, b1, b2 = alpha, 0.0, -alpha
        elif m == 3:
            b0, b1, b2 = 1.0, f32(-2 * cosw), 1.0
        elif m == 4:
            b0, b1, b2 = f32(1 + f32(alpha * A)), f32(-2 * cosw), f32(1 - f32(alpha * A))
            a0, a2 = f32(1 + f32(alpha / A)), f32(1 - f32(alpha / A))
        else:
            s = f32(f32(2 * sqrtA) * alpha)
            Ap, Am = f32(A + 1), f32(A - 1)
            if m == 5:
                b0 = f32(A * f32(f32(Ap - f32(Am * cosw)) + s))
                b1 = f32(f32(2 * A) * f32(Am - f32(Ap * cosw)))
                b2 = f32(A * f32(f32(Ap - f32(Am * cosw)) - s))
                a0 = f32(f32(Ap + f32(Am * cosw)) + s)
                a1 = f32(-2 * f32(Am + f32(Ap * cosw)))
                a2 = f32(f32(Ap + f32(Am * cosw)) - s)
            else:
                b0 = f32(A * f32(f32(Ap + f32(Am * cosw)) + s))
                b1 = f32(f32(-2 * A) * f32(Am + f32(Ap * cosw)))
                b2 = f32(A * f32(f32(Ap + f32(Am * cosw)) - s))
                a0 = f32(f32(Ap - f32(Am * cosw)) + s)
                a1 = f32(2 * f32(Am - f32(Ap * cosw)))
                a2 = f32(f32(Ap - f32(Am * cosw)) - s)
        return (q15(a1, a0), q15(a2, a0), q15(b0, a0), q15(b1, a0), q15(b2, a0))

    def filter(self, st, buf):
        a1, a2, b0, b1, b2 = self.coef
        x1, x2, y1, y2 = st
        for i, x in enumerate(buf):
            y = sat16(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2 + 0x4000, 15)
            x2, x1, y2, y1 = x1, x, y1, y
            buf[i] = y
        return [x1, x2, y1, y2]


class Envelope:
    def __init__(self, attack_time=0.1, decay_time=0.05, release_time=0.2, attack_level=1.0, sustain_level=0.8):
        self.t = [word_float(float(v)) for v in (attack_time, decay_time, release_time, attack_level, sustain_level)]

    def definition(self, sr):
        at, dt, rt, al, sl = self.t
        attack_level = int(f32(al * 32767))
        sustain_level = int(f32(f32(sl * 32767) * al))

        def rate(time, diff):
            n = lround(f32(sr * time))
            if n <= 0:
                return 32767
            r = max(1, min(32767, abs(diff) * 256 // n))
            return -r if diff < 0 else r
        return dict(attack_level=attack_level, sustain_level=sustain_level,
                    attack_step=rate(at, attack_level),
                    decay_step=-rate(dt, attack_level - sustain_level),
                    release_step=-rate(rt, sustain_level or attack_level))


DEFAULT_ENVELOPE = dict(attack_level=32767, sustain_level=32767, attack_step=32767, decay_step=-32767,
                        release_step=-32767)
ATTACK, DECAY, SUSTAIN, RELEASE = range(4)


def env_step(st, d, n):
    st['substep'] += n
    while st['substep'] >= 256:
        st['substep'] -= 256
        s = st['state']
        if s == ATTACK:
            st['level'] += d['attack_step']
            if st['level'] >= d['attack_level']:
                st['level'], st['state'] = d['attack_level'], DECAY
        elif s == DECAY:
            st['level'] += d['decay_step']
            if st['level'] <= d['sustain_level']:
                st['level'], st['state'] = d['sustain_level'], SUSTAIN
        elif s == RELEASE:
            st['level'] = max(0, st['level'] + d['release_step'])


BEND = [0, 1948, 4013, 6200, 8517, 10972, 13573, 16329, 19248, 22341, 25618, 29090, 32768]
RATES = [8372, 8870, 9397, 9956, 10548, 11175, 11840, 12544, 13290, 14080, 14917, 15804]


def pitch_bend(f, b):
    o = b >> 15
    x = (b & 0x7FFF) * 24
    k, t = x >> 16, x & 0xFFFF
    m = ((t * BEND[k + 1] + BEND[k] * (0xFFFF - t)) >> 16) + 0x8000
    return (f * m) >> (15 - o)


def freq_scaled(hz):
    return int(f32(f32(hz * 65536) + 0.5))


class Note:
    def __init__(self, frequency, panning=0, amplitude=1, bend=0, waveform=None, waveform_loop_start=0,
                 waveform_loop_end=16384, envelope=None, filter=None, ring_frequency=0, ring_bend=0,
                 ring_waveform=None, ring_waveform_loop_start=0, ring_waveform_loop_end=16384):
        self.frequency = word_float(float(frequency))
        self.fs = freq_scaled(self.frequency)
        self.rfs = freq_scaled(word_float(float(ring_frequency)))
        self.panning, self.amplitude, self.bend, self.ring_bend = map(slot, (panning, amplitude, bend, ring_bend))
        self.ls, self.le = slot(waveform_loop_start), slot(waveform_loop_end)
        self.rls, self.rle = slot(ring_waveform_loop_start), slot(ring_waveform_loop_end)
        self.waveform = list(waveform) if waveform is not None else None
        self.ring_waveform = list(ring_waveform) if ring_waveform is not None else None
        self.envelope, self.filter = envelope, filter
        self.fstate = [0, 0, 0, 0]
        self.rbent = 0
        self.env_def = None


def loop_points(start, end, n):
    s = int(limited(start, 0.0, float(n - 1)))
    e = int(limited(end, float(s + 1), float(n)))
    return s, e


def wrap(phase, S, E):
    return S + (phase - S) % (E - S) if phase >= E else phase


class Synth:
    def __init__(self, sample_rate=11025, channel_count=1, waveform=None, envelope=None):
        self.sr, self.channels = sample_rate, channel_count
        self.waveform = list(waveform) if waveform is not None else [-32768, 32767]
        self.env = envelope.definition(sample_rate) if envelope else DEFAULT_ENVELOPE
        self.notes = [None] * 12
        self.st = [dict(level=0, substep=0, state=RELEASE) for _ in range(12)]
        self.accum = [0] * 12
        self.raccum = [0] * 12
        self.blocks = []
        self.dur = 0

    def chan_env(self, i):
        n = self.notes[i]
        return n.env_def if isinstance(n, Note) and n.envelope else self.env

    def find(self, note):
        for i, n in enumerate(self.notes):
            if n is note if isinstance(note, Note) else n == note and not isinstance(n, Note):
                return i
        return -1

    def change(self, old, new):
        if new is not None:
            c = self.find(new)
            if c >= 0:
                self.st[c]['state'] = ATTACK
                return
        c = self.find(old) if old is not None else self.notes.index(None) if None in self.notes else -1
        if c < 0 and old is None:
            low = 32768
            for i in range(12):
                if self.st[i]['state'] == RELEASE and self.st[i]['level'] < low:
                    low, c = self.st[i]['level'], i
        if c < 0:
            return
        if new is None:
            self.st[c]['state'] = RELEASE
            return
        self.notes[c] = new
        self.st[c] = dict(level=0, substep=0, state=ATTACK)
        env_step(self.st[c], self.chan_env(c), 256)
        self.accum[c] = self.raccum[c] = 0

    def press(self, note):
        if isinstance(note, Note):
            if note.envelope and note.env_def is None:
                note.env_def = note.envelope.definition(self.sr)
            note.fstate[0] = note.fstate[1] = 0
        self.change(None, note)

    def release(self, note):
        self.change(note, None)

    def synthesize(self):
        TICK.start(self.sr, 256)
        old = self.dur
        dur = min(old, 256)
        self.dur -= dur
        ch = self.channels
        acc = [0] * (dur * ch)
        sr = self.sr
        for c in range(12):
            note = self.notes[c]
            if note is None:
                continue
            if self.st[c]['level'] == 0:
                self.notes[c] = None
                continue
            L0 = L1 = self.st[c]['level']
            wave, s, e = self.waveform, 0, len(self.waveform)
            if not isinstance(note, Note):
                k = note
                rate = (((len(wave) * RATES[k % 12]) << (k // 12 + 6)) + sr // 2) // sr
            else:
                p = scaled(note.panning, -PAN_LIMIT, PAN_LIMIT)
                a = scaled(note.amplitude, -PAN_LIMIT, PAN_LIMIT)
                left = p + 0x7FFF if p < 0 else 0x8000
                right = 0x8000 if p < 0 else 0x7FFF - p
                L0 = (L0 * ((left * a) >> 15)) >> 15
                L1 = (L1 * ((right * a) >> 15)) >> 15
                if note.rfs:
                    note.rbent = min(pitch_bend(note.rfs, scaled(note.ring_bend, -12, 12)), 2 ** 32 - 1)
                f = pitch_bend(note.fs, scaled(note.bend, -12, 12))
                if note.waveform is not None:
                    wave = note.waveform
                    s, e = loop_points(note.ls, note.le, len(wave))
                rate = ((e - s) * f + sr // 2) // sr
            if rate > (e << 16) // 2:
                continue
            S, E = s << 16, e << 16
            ph = wrap(self.accum[c], S, E)
            tmp = []
            for _ in range(dur):
                ph = wrap(ph + rate, S, E)
                tmp.append(wave[ph >> 16])
            self.accum[c] = ph
            if isinstance(note, Note) and note.rfs and note.ring_waveform is not None:
                rw = note.ring_waveform
                rs, re_ = loop_points(note.rls, note.rle, len(rw))
                rr = ((re_ - rs) * note.rbent + sr // 2) // sr
                if rr <= (re_ << 16) // 2 and rr <= (e << 16) // 2:
                    RS, RE = rs << 16, re_ << 16
                    ph = wrap(self.raccum[c], RS, RE)
                    for i in range(dur):
                        ph = wrap(ph + rr, RS, RE)
                        prod = rw[ph >> 16] * tmp[i]
                        tmp[i] = min(32767, (prod + (32767 if prod < 0 else 0)) >> 15)
                    self.raccum[c] = ph
            if isinstance(note, Note) and note.filter is not None:
                note.filter.tick()
                note.fstate = note.filter.filter(note.fstate, tmp)
            if ch == 1:
                for i in range(dur):
                    acc[i] += sat16(L0 * tmp[i], 16)
            else:
                for i in range(dur):
                    acc[2 * i] += sat16(L0 * tmp[i], 16)
                    acc[2 * i + 1] += sat16(L1 * tmp[i], 16)
        out = []
        for v in acc:
            if v > 28000:
                v = 28000 + (((v - 28000) * 735) >> 16)
            elif v < -28000:
                v = -28000 + (((v + 28000) * 735) >> 16)
            out.append(v)
        for c in range(12):
            if self.notes[c] is not None:
                env_step(self.st[c], self.chan_env(c), min(old, 256))
        return out

    def buffer(self):
        """One Synthesizer buffer (256 frames)."""
        self.dur = 256
        out = self.synthesize()
        for b in self.blocks:
            b.get()
        return out


class MidiReader:
    """The track reader: yields (samples, events) spans as MidiTrack plays them."""

    def __init__(self, track, sr, tempo):
        self.t, self.sr, self.tempo = track, sr, tempo
        self.pos, self.error, self.ended = 0, None, False

    def fail(self, at):
        self.error, self.ended, self.pos = at, True, len(self.t)

    def delta(self):
        if self.pos >= len(self.t):
            self.ended = True
            return None
        v = 0
        for i in range(6):
            if self.pos >= len(self.t) or i == 5:
                self.fail(self.pos)
                return None
            b = self.t[self.pos]
            self.pos += 1
            v = (v << 7) | (b & 0x7F)
            if not b & 0x80:
                return v

    def data(self):
        if self.pos >= len(self.t) or self.t[self.pos] & 0x80:
            self.fail(self.pos)
            return None
        self.pos += 1
        return self.t[self.pos - 1]

    def event(self, out):
        if self.pos >= len(self.t):
            self.fail(self.pos)
            return False
        st = self.t[self.pos]
        if not st & 0x80:
            self.fail(self.pos)
            return False
        self.pos += 1
        hi = st >> 4
        if hi in (8, 9):
            d0, d1 = self.data(), None
            if d0 is not None:
                d1 = self.data()
            if d1 is None:
                return False
            out.append((hi == 9, d0))
            return True
        if hi in (0xC, 0xD):
            return self.data() is not None
        if hi == 0xF:
            self.ended, self.pos = True, len(self.t)
            return False
        return self.data() is not None and self.data() is not None

    def samples(self, d):
        return min(d * self.sr // self.tempo, 2 ** 32 - 1)

    def span(self, first, out):
        if first:
            d = self.delta()
            if d is None:
                return 0
            if d:
                return self.samples(d)
        while not self.ended:
            if not self.event(out):
                return 0
            d = self.delta()
            if d is None:
                return 0
            n = self.samples(d)
            if n:
                return n
        return 0


def midi_track_stream(track, tempo, sample_rate=11025, waveform=None, envelope=None):
    """The whole sample stream of a MidiTrack, and its error location."""
    syn = Synth(sample_rate, 1, waveform, envelope)
    r = MidiReader(track, sample_rate, tempo)

    def apply(events):
        for press, n in events:
            if press:
                syn.change(None, n)
            else:
                syn.change(n, None)
    ev = []
    syn.dur = r.span(True, ev)
    apply(ev)
    out = []
    while True:
        out += syn.synthesize()
        if syn.dur > 0:
            continue
        if r.ended:
            return out, r.error
        ev = []
        syn.dur = r.span(False, ev)
        apply(ev)


# ---- the module's Python face, so one scenario text runs on both sides ----

class _Op(str):
    def __call__(self, a, b=0, c=1):
        return Math(str(self), a, b, c)


class MathOperation:
    pass


for _name in MATH_OPS:
    setattr(MathOperation, _name, _Op(_name))


class FilterMode:
    pass


for _name in MODES:
    setattr(FilterMode, _name, _name)


def _each(notes):
    if isinstance(notes, (int, Note)):
        return [notes]
    return list(notes)


class Synthesizer(Synth):
    def press(self, notes=()):
        for n in _each(notes):
            Synth.press(self, n)

    def release(self, notes=()):
        for n in _each(notes):
            Synth.release(self, n)

    def stream(self, frames):
        out = []
        while len(out) < frames * self.channels:
            out += self.buffer()
        return out
