"""A model of the audio effects' arithmetic (Filter, Distortion,
Freeverb) and of their shared pull loop, for comparing captured sample
streams bit for bit.  Single-precision steps are rounded with f32 after
each operation, the curves call the C library's float functions, and the
block ticks come from synthio_model, so block inputs move as on the
board."""
import ctypes
import ctypes.util

import synthio_model as sm
from synthio_model import f32, sat16

_libm = ctypes.CDLL(ctypes.util.find_library('m') or 'libm.so.6')
for _name in ('expf', 'powf', 'sqrtf'):
    getattr(_libm, _name).restype = ctypes.c_float
_libm.expf.argtypes = [ctypes.c_float]
_libm.sqrtf.argtypes = [ctypes.c_float]
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def expf(x):
    return _libm.expf(x)


def powf(x, y):
    return _libm.powf(x, y)


def sqrtf(x):
    return _libm.sqrtf(x)


def mix_down(v, scale):
    if v > 28000:
        v = 28000 + ((scale * (v - 28000)) >> 16)
    elif v < -28000:
        v = -28000 + ((scale * (v + 28000)) >> 16)
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def to_bytes(values, bits, signed):
    """Signed sample values as the stream's bytes."""
    out = bytearray()
    for v in values:
        if bits == 8:
            out.append((v + (0 if signed else 0x80)) & 0xFF)
        else:
            out += ((v + (0 if signed else 0x8000)) & 0xFFFF).to_bytes(2, 'little')
    return bytes(out)


def pull(source, channels, bits, buffer_size, n_buffers, sample_rate, chunk, loop=True):
    """The effects' pull loop over a source that hands out its whole
    sample in one buffer; chunk(xs or None, n) gives n output values."""
    values = buffer_size // (channels * bits // 8) * channels
    out, pos, playing = [], 0, True
    for _ in range(n_buffers):
        done = 0
        while done < values:
            if playing and pos == len(source):
                if loop:
                    pos = 0
                else:
                    playing = False
            n = min(256 * channels, values - done)
            if playing:
                n = min(n, len(source) - pos)
            sm.TICK.start(sample_rate, n // channels)
            out += chunk(source[pos:pos + n] if playing else None, n)
            if playing:
                pos += n
            done += n
    return out


class Filter:
    def __init__(self, filters, mix, channels, bits):
        self.filters, self.mix, self.channels, self.bits = filters, sm.slot(mix), channels, bits
        self.states = [[0, 0, 0, 0] for _ in range(len(filters) * channels)]

    def chunk(self, xs, n):
        mix = f32(sm.limited(self.mix, 0.0, 1.0))
        if xs is None or (mix > 0.01 and self.filters):
            for f in self.filters:
                f.tick()
        if xs is None:
            return [0] * n
        if not mix > 0.01 or not self.filters:
            return list(xs)
        ch = self.channels
        lanes = [list(xs[c::ch]) for c in range(ch)]
        for k, f in enumerate(self.filters):
            for c in range(ch):
                self.states[k * ch + c] = f.filter(self.states[k * ch + c], lanes[c])
        dry = f32(1 - mix)
        out = []
        for i, x in enumerate(xs):
            y = lanes[i % ch][i // ch]
            v = int(f32(f32(x * dry) + f32(y * mix)))
            out.append(mix_down(v, 7151) if self.bits == 16 else clamp(v, -128, 127))
        return out


MODES = ['CLIP', 'LOFI', 'OVERDRIVE', 'WAVESHAPE']


def shape(mode, soft_clip, drive, pre, post, x):
    w = int(f32(x * pre))
    if mode == 'LOFI':
        w &= -(1 << sm.lround(f32(14 * drive)))
        if not soft_clip:
            return clamp(int(f32(w * post)), -32767, 32767)
    f = f32(w / 32768)
    if mode == 'CLIP':
        y = 0.0 if f == 0 else abs(powf(abs(f), f32(f32(1.0001) - drive))) * (1 if f > 0 else -1)
    elif mode == 'WAVESHAPE':
        k = f32(f32(2 * drive) / f32(f32(1.0001) - drive))
        y = f32(f32(f32(1 + k) * f) / f32(1 + f32(k * abs(f))))
    elif mode == 'OVERDRIVE':
        fp = clamp(f32(f * f32(0.686306)), -20.0, 20.0)
        a = expf(f32(-0.75 * sqrtf(abs(fp))))
        y = f32(f32(expf(fp) - expf(f32(-fp * f32(1 + a)))) / f32(expf(fp) + expf(-fp)))
    else:
        y = f
    y = f32(y * post)
    if soft_clip:
        y = f32(1 - expf(-y)) if y > 0 else f32(expf(y) - 1)
    word = int(f32(y * 32767))
    return word if soft_clip else clamp(word, -32767, 32767)


class Distortion:
    def __init__(self, mode, soft_clip, drive, pre_gain, post_gain, mix, bits):
        self.mode, self.soft_clip, self.bits = mode, soft_clip, bits
        self.drive, self.pre, self.post, self.mix = (sm.slot(v) for v in (drive, pre_gain, post_gain, mix))

    def chunk(self, xs, n):
        drive = f32(sm.limited(self.drive, 0.0, 1.0))
        k = f32(0.115129255)
        pre = expf(f32(sm.limited(self.pre, -60.0, 60.0) * k))
        post = expf(f32(sm.limited(self.post, -80.0, 24.0) * k))
        mix = f32(sm.limited(self.mix, 0.0, 1.0))
        if xs is None:
            return [0] * n
        if not mix > 0.01:
            return list(xs)
        wide = self.bits == 16
        dry = f32(1 - mix)
        out = []
        for x in xs:
            x16 = x if wide else x * 256
            word = shape(self.mode, self.soft_clip, drive, pre, post, x16)
            v = clamp(int(f32(f32(dry * x16) + f32(mix * word))), -32768, 32767)
            out.append(v if wide else v >> 8)
        return out


COMBS = [1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617]
ALLPASSES = [556, 441, 341, 225]


class Freeverb:
    """Python integers: the reference the fixed-point code must match
    without ever wrapping."""

    def __init__(self, roomsize, damp, mix, channels):
        self.room, self.damp, self.mix, self.channels = sm.slot(roomsize), sm.slot(damp), sm.slot(mix), channels
        self.combs = [[[0] * n for n in COMBS] for _ in range(channels)]
        self.cidx = [[0] * 8 for _ in range(channels)]
        self.store = [[0] * 8 for _ in range(channels)]
        self.aps = [[[0] * n for n in ALLPASSES] for _ in range(channels)]
        self.aidx = [[0] * 4 for _ in range(channels)]

    def chunk(self, xs, n):
        damp1 = int(f32(sm.limited(self.damp, 0.0, 1.0) * f32(13107.2)))
        damp2 = 32768 - damp1
        room = 22937 + int(f32(sm.limited(self.room, 0.0, 1.0) * f32(9175.04)))
        mix = f32(sm.limited(self.mix, 0.0, 1.0))
        dry = int(f32(min(1.0, f32(2 - f32(2 * mix))) * 32767))
        wet = int(f32(min(1.0, f32(2 * mix)) * 32767))
        out = []
        for i in range(n):
            c = i % self.channels
            x = 0 if xs is None else xs[i]
            inp = sat16(x * 8738, 17)
            total = 0
            for j in range(8):
                r, idx = self.combs[c][j], self.cidx[c][j]
                v = r[idx]
                self.store[c][j] = sat16(v * damp2 + self.store[c][j] * damp1, 15)
                r[idx] = sat16(sat16(self.store[c][j] * room, 15) + inp, 0)
                self.cidx[c][j] = (idx + 1) % len(r)
                total += v
            o = sat16(total * 31457, 17)
            for j in range(4):
                r, idx = self.aps[c][j], self.aidx[c][j]
                b = r[idx]
                w = (o + (b >> 1)) & 0xFFFF
                r[idx] = w - 0x10000 if w & 0x8000 else w
                o = sat16(b - o, 1)
                self.aidx[c][j] = (idx + 1) % len(r)
            out.append(mix_down(sat16(x * dry, 15) + sat16(wet * o * 30, 15), 7151))
        return out
