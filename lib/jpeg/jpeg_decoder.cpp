// The baseline JPEG decoder: header parsing, Huffman decoding of the scan,
// dequantisation, the integer inverse DCT, colour conversion and scaling.
//
// Scaling averages the full-size samples over 2^scale squares (at 1/8 a
// full-resolution block's DC alone gives the average, so its IDCT is skipped).  Chroma is
// taken from the subsampled plane by position (box upsampling).  Every index
// into the pool is bounded by the sizes reserved in jpeg_prepare; the
// arithmetic is done in 64 bits where hostile coefficients could overflow.
#include "lib/jpeg/jpeg_decoder.h"

#include <cstring>

struct jpeg_huffman_t {
    uint32_t limit[17];  // limit[l]: codes of length l are those below it, left-aligned to 16 bits
    uint16_t first[17];  // the first code of length l (right-aligned)
    uint16_t offset[17]; // index of the first symbol of length l
    uint16_t count;      // symbols in the table, stored right after the record
    uint8_t *symbols() { return reinterpret_cast<uint8_t *>(this + 1); }
    const uint8_t *symbols() const { return reinterpret_cast<const uint8_t *>(this + 1); }
};

namespace {

constexpr uint8_t ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr size_t IN_BUF_SIZE = 512;

void *pool_take(jpeg_decoder_t *d, size_t n) {
    // 4-byte alignment relative to the pool's address, whatever it is.
    uintptr_t at = (uintptr_t)(d->pool + d->pool_used);
    size_t pad = (size_t)((4 - (at & 3)) & 3);
    if (d->pool_used + pad > d->pool_size || n > d->pool_size - d->pool_used - pad) {
        return nullptr;
    }
    void *p = d->pool + d->pool_used + pad;
    d->pool_used += pad + n;
    return p;
}

// -1 at the end of the input.
int read_byte(jpeg_decoder_t *d) {
    if (d->in_pos == d->in_len) {
        if (d->in_ended) {
            return -1;
        }
        size_t n = d->input(d->input_ctx, d->in_buf, d->in_size);
        if (n == 0 || n > d->in_size) {
            d->in_ended = true;
            d->in_len = d->in_pos = 0;
            return -1;
        }
        d->in_len = n;
        d->in_pos = 0;
    }
    return d->in_buf[d->in_pos++];
}

// A 16-bit big-endian value, or -1 at the end of the input.
int32_t read_u16(jpeg_decoder_t *d) {
    int a = read_byte(d);
    int b = read_byte(d);
    if (a < 0 || b < 0) {
        return -1;
    }
    return (a << 8) | b;
}

bool skip(jpeg_decoder_t *d, int32_t n) {
    while (n-- > 0) {
        if (read_byte(d) < 0) {
            return false;
        }
    }
    return true;
}

jpeg_result_t read_dqt(jpeg_decoder_t *d, int32_t len) {
    while (len > 0) {
        int pt = read_byte(d);
        if (pt < 0) {
            return JPEG_INPUT_ERROR;
        }
        int precision = pt >> 4, id = pt & 15;
        int32_t need = 1 + 64 * (precision + 1);
        if (precision > 1 || id > 3 || len < need) {
            return JPEG_FORMAT;
        }
        if (d->quant[id] == nullptr) {
            d->quant[id] = (uint16_t *)pool_take(d, 64 * sizeof(uint16_t));
            if (d->quant[id] == nullptr) {
                return JPEG_POOL_TOO_SMALL;
            }
        }
        for (int k = 0; k < 64; k++) {
            int32_t q = precision ? read_u16(d) : read_byte(d);
            if (q < 0) {
                return JPEG_INPUT_ERROR;
            }
            d->quant[id][k] = (uint16_t)q;
        }
        len -= need;
    }
    return JPEG_OK;
}

jpeg_result_t read_dht(jpeg_decoder_t *d, int32_t len) {
    while (len > 0) {
        if (len < 17) {
            return JPEG_FORMAT;
        }
        int tc = read_byte(d);
        if (tc < 0) {
            return JPEG_INPUT_ERROR;
        }
        int cls = tc >> 4, id = tc & 15;
        if (cls > 1 || id > 3) {
            return JPEG_FORMAT;
        }
        uint8_t counts[17] = {0};
        int total = 0;
        for (int l = 1; l <= 16; l++) {
            int c = read_byte(d);
            if (c < 0) {
                return JPEG_INPUT_ERROR;
            }
            counts[l] = (uint8_t)c;
            total += c;
        }
        if (total > 256 || total == 0 || len < 17 + total) {
            return JPEG_FORMAT;
        }
        jpeg_huffman_t *t = d->huff[cls][id];
        if (t == nullptr || t->count < total) {
            t = (jpeg_huffman_t *)pool_take(d, sizeof(jpeg_huffman_t) + (size_t)total);
            if (t == nullptr) {
                return JPEG_POOL_TOO_SMALL;
            }
            d->huff[cls][id] = t;
        }
        // Canonical codes: each length continues the previous one's codes shifted left.
        uint32_t code = 0;
        int index = 0;
        t->limit[0] = 0;
        for (int l = 1; l <= 16; l++) {
            t->first[l] = (uint16_t)code;
            t->offset[l] = (uint16_t)index;
            code += counts[l];
            index += counts[l];
            if (code > (1u << l)) {
                return JPEG_FORMAT; // more codes than the length can hold
            }
            t->limit[l] = code << (16 - l);
            code <<= 1;
        }
        for (int i = 0; i < total; i++) {
            int s = read_byte(d);
            if (s < 0) {
                return JPEG_INPUT_ERROR;
            }
            t->symbols()[i] = (uint8_t)s;
        }
        t->count = (uint16_t)total;
        len -= 17 + total;
    }
    return JPEG_OK;
}

jpeg_result_t read_sof(jpeg_decoder_t *d, int32_t len) {
    if (d->components != 0) {
        return JPEG_FORMAT; // a second frame header
    }
    if (len < 6) {
        return JPEG_FORMAT;
    }
    int precision = read_byte(d);
    int32_t h = read_u16(d), w = read_u16(d);
    int n = read_byte(d);
    if (precision < 0 || h < 0 || w < 0 || n < 0) {
        return JPEG_INPUT_ERROR;
    }
    if (len != 6 + 3 * n || n == 0) {
        return JPEG_FORMAT;
    }
    if (precision != 8 || (n != 1 && n != 3)) {
        return JPEG_UNSUPPORTED;
    }
    if (w == 0) {
        return JPEG_FORMAT;
    }
    if (h == 0) {
        return JPEG_UNSUPPORTED; // the height would come later, in a DNL segment
    }
    for (int i = 0; i < n; i++) {
        int id = read_byte(d), hv = read_byte(d), q = read_byte(d);
        if (id < 0 || hv < 0 || q < 0) {
            return JPEG_INPUT_ERROR;
        }
        int hh = hv >> 4, vv = hv & 15;
        if (hh < 1 || hh > 4 || vv < 1 || vv > 4 || q > 3) {
            return JPEG_FORMAT;
        }
        for (int j = 0; j < i; j++) {
            if (d->comp[j].id == id) {
                return JPEG_FORMAT;
            }
        }
        d->comp[i] = {(uint8_t)id, (uint8_t)hh, (uint8_t)vv, (uint8_t)q, 0, 0, 0};
    }
    if (n == 1) {
        // A lone component's scan is not interleaved: its MCU is one block.
        d->comp[0].h = d->comp[0].v = 1;
    } else {
        if (d->comp[0].h > 2 || d->comp[0].v > 2) {
            return JPEG_UNSUPPORTED;
        }
        for (int i = 1; i < 3; i++) {
            if (d->comp[i].h != 1 || d->comp[i].v != 1) {
                return JPEG_UNSUPPORTED;
            }
        }
    }
    d->width = (uint16_t)w;
    d->height = (uint16_t)h;
    d->components = (uint8_t)n;
    d->mcu_w = (uint8_t)(8 * d->comp[0].h);
    d->mcu_h = (uint8_t)(8 * d->comp[0].v);
    return JPEG_OK;
}

jpeg_result_t read_sos(jpeg_decoder_t *d, int32_t len) {
    if (d->components == 0) {
        return JPEG_FORMAT; // a scan before the frame header
    }
    int n = read_byte(d);
    if (n < 0) {
        return JPEG_INPUT_ERROR;
    }
    if (len != 4 + 2 * n || n < 1 || n > 4) {
        return JPEG_FORMAT;
    }
    if (n != d->components) {
        return JPEG_UNSUPPORTED; // one scan per component (or a few): not baseline-interleaved
    }
    for (int i = 0; i < n; i++) {
        int id = read_byte(d), t = read_byte(d);
        if (id < 0 || t < 0) {
            return JPEG_INPUT_ERROR;
        }
        if (d->comp[i].id != id) {
            return JPEG_FORMAT;
        }
        int dc = t >> 4, ac = t & 15;
        if (dc > 3 || ac > 3 || d->huff[0][dc] == nullptr || d->huff[1][ac] == nullptr ||
            d->quant[d->comp[i].quant] == nullptr) {
            return JPEG_FORMAT;
        }
        d->comp[i].dc = (uint8_t)dc;
        d->comp[i].ac = (uint8_t)ac;
    }
    int ss = read_byte(d), se = read_byte(d), a = read_byte(d);
    if (ss < 0 || se < 0 || a < 0) {
        return JPEG_INPUT_ERROR;
    }
    if (ss != 0 || se != 63 || a != 0) {
        return JPEG_FORMAT;
    }
    d->coef = (int32_t *)pool_take(d, 64 * sizeof(int32_t));
    d->samples = (uint8_t *)pool_take(d, (size_t)d->mcu_w * d->mcu_h + 2 * 64);
    d->rgb = (uint16_t *)pool_take(d, (size_t)d->mcu_w * d->mcu_h * sizeof(uint16_t));
    if (d->coef == nullptr || d->samples == nullptr || d->rgb == nullptr) {
        return JPEG_POOL_TOO_SMALL;
    }
    return JPEG_OK;
}

// --- the entropy-coded data ----------------------------------------------------

// The next byte of entropy-coded data, stuffing removed; zeros once a marker
// or the end is reached (counted as phantom bits).
uint32_t entropy_byte(jpeg_decoder_t *d) {
    if (d->marker == 0 && !d->in_ended) {
        int b = read_byte(d);
        if (b == 0xFF) {
            int m;
            do {
                m = read_byte(d);
            } while (m == 0xFF);
            if (m == 0) {
                return 0xFF;
            }
            if (m > 0) {
                d->marker = (uint8_t)m;
            }
        } else if (b >= 0) {
            return (uint32_t)b;
        }
    }
    d->phantom += 8;
    return 0;
}

inline void fill(jpeg_decoder_t *d) {
    while (d->nbits <= 24) {
        d->acc = (d->acc << 8) | entropy_byte(d);
        d->nbits += 8;
    }
}

inline uint32_t get_bits(jpeg_decoder_t *d, int n) {
    fill(d);
    d->nbits -= n;
    return (d->acc >> d->nbits) & ((1u << n) - 1);
}

// A Huffman symbol, or -1 for a code the table lacks.
int decode_symbol(jpeg_decoder_t *d, const jpeg_huffman_t *t) {
    fill(d);
    uint32_t code = (d->acc >> (d->nbits - 16)) & 0xFFFF;
    for (int l = 1; l <= 16; l++) {
        if (code < t->limit[l]) {
            uint32_t index = t->offset[l] + ((code >> (16 - l)) - t->first[l]);
            if (index >= t->count) {
                return -1;
            }
            d->nbits -= l;
            return t->symbols()[index];
        }
    }
    return -1;
}

// The signed value of an s-bit magnitude field.
inline int32_t extend(uint32_t v, int s) { return v < (1u << (s - 1)) ? (int32_t)v - (1 << s) + 1 : (int32_t)v; }

inline int32_t clamp32(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : (int32_t)v; }

// One 8-point inverse DCT (the Loeffler-Ligtenberg-Moschytz factorisation,
// 12-bit constants), in place on p[0], p[step], ... p[7 * step]; results are
// the inputs' transform times 8 * 4096 plus `bias`, shifted right by `shift`.
void idct_1d(int32_t *p, int step, int64_t bias, int shift, int32_t lo, int32_t hi) {
    constexpr int64_t C0_541 = 2217, C1_847 = 7568, C0_765 = 3135, C1_175 = 4816, C0_298 = 1223, C2_053 = 8410,
                      C3_072 = 12586, C1_501 = 6149, C0_899 = 3686, C2_562 = 10498, C1_961 = 8035, C0_390 = 1598;
    int64_t s0 = p[0], s1 = p[step], s2 = p[2 * step], s3 = p[3 * step], s4 = p[4 * step], s5 = p[5 * step],
            s6 = p[6 * step], s7 = p[7 * step];
    int64_t z1 = (s2 + s6) * C0_541;
    int64_t t2 = z1 - s6 * C1_847;
    int64_t t3 = z1 + s2 * C0_765;
    int64_t t0 = (s0 + s4) * 4096;
    int64_t t1 = (s0 - s4) * 4096;
    int64_t x0 = t0 + t3 + bias, x3 = t0 - t3 + bias, x1 = t1 + t2 + bias, x2 = t1 - t2 + bias;
    int64_t a0 = s7, a1 = s5, a2 = s3, a3 = s1;
    int64_t p3 = a0 + a2, p4 = a1 + a3, p1 = a0 + a3, p2 = a1 + a2;
    int64_t p5 = (p3 + p4) * C1_175;
    a0 *= C0_298;
    a1 *= C2_053;
    a2 *= C3_072;
    a3 *= C1_501;
    p1 = p5 - p1 * C0_899;
    p2 = p5 - p2 * C2_562;
    p3 *= -C1_961;
    p4 *= -C0_390;
    a3 += p1 + p4;
    a2 += p2 + p3;
    a1 += p2 + p4;
    a0 += p1 + p3;
    p[0] = clamp32((x0 + a3) >> shift, lo, hi);
    p[7 * step] = clamp32((x0 - a3) >> shift, lo, hi);
    p[step] = clamp32((x1 + a2) >> shift, lo, hi);
    p[6 * step] = clamp32((x1 - a2) >> shift, lo, hi);
    p[2 * step] = clamp32((x2 + a1) >> shift, lo, hi);
    p[5 * step] = clamp32((x2 - a1) >> shift, lo, hi);
    p[3 * step] = clamp32((x3 + a0) >> shift, lo, hi);
    p[4 * step] = clamp32((x3 - a0) >> shift, lo, hi);
}

// Decodes one block of component c into out (8x8 samples, `pitch` apart).
jpeg_result_t decode_block(jpeg_decoder_t *d, jpeg_component_t *c, uint8_t *out, int pitch, bool dc_only) {
    int32_t *coef = d->coef;
    memset(coef, 0, 64 * sizeof(int32_t));
    const uint16_t *q = d->quant[c->quant];
    int s = decode_symbol(d, d->huff[0][c->dc]);
    if (s < 0 || s > 11) {
        return JPEG_FORMAT;
    }
    int32_t diff = s ? extend(get_bits(d, s), s) : 0;
    // Valid data keeps the prediction within 11 bits; hostile data is held in range.
    c->predictor = clamp32((int64_t)c->predictor + diff, -32768, 32767);
    coef[0] = clamp32((int64_t)c->predictor * q[0], -65536, 65535);
    const jpeg_huffman_t *ac = d->huff[1][c->ac];
    for (int k = 1; k < 64;) {
        int rs = decode_symbol(d, ac);
        if (rs < 0) {
            return JPEG_FORMAT;
        }
        int r = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (r != 15) {
                break; // end of block
            }
            k += 16;
            continue;
        }
        k += r;
        if (k > 63) {
            return JPEG_FORMAT;
        }
        int32_t v = extend(get_bits(d, size), size);
        coef[ZIGZAG[k]] = clamp32((int64_t)v * q[k], -65536, 65535);
        k++;
    }
    if (dc_only) {
        int32_t v = 128 + ((coef[0] + (coef[0] >= 0 ? 4 : -4)) / 8);
        uint8_t px = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        for (int y = 0; y < 8; y++) {
            memset(out + y * pitch, px, 8);
        }
        return JPEG_OK;
    }
    for (int x = 0; x < 8; x++) {
        idct_1d(coef + x, 8, 512, 10, -(1 << 24), 1 << 24);
    }
    for (int y = 0; y < 8; y++) {
        int32_t *row = coef + 8 * y;
        idct_1d(row, 1, 65536 + ((int64_t)128 << 17), 17, 0, 255);
        for (int x = 0; x < 8; x++) {
            out[y * pitch + x] = (uint8_t)row[x];
        }
    }
    return JPEG_OK;
}

inline uint8_t clamp8(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// The mean of a box of samples.
inline int32_t box_mean(const uint8_t *p, int pitch, int w, int h) {
    if (w == 1 && h == 1) {
        return *p;
    }
    int32_t sum = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            sum += p[y * pitch + x];
        }
    }
    int n = w * h;
    return (sum + n / 2) / n;
}

// Converts the decoded MCU to RGB565 at the scale, into d->rgb (out_w per row).
void convert_mcu(jpeg_decoder_t *d, int scale, int out_w, int out_h) {
    const int b = 1 << scale;
    const int yw = d->mcu_w;
    const uint8_t *luma = d->samples;
    const uint8_t *cb = d->samples + d->mcu_w * d->mcu_h;
    const uint8_t *cr = cb + 64;
    const int hs = d->comp[0].h, vs = d->comp[0].v;
    // Chroma subsampled both ways is averaged over the pixel's own area; subsampled
    // one way only, over a square of b chroma samples that two output pixels
    // share (as decoders that scale each component by the same factor give it).
    const bool square = hs == vs;
    const int cbw = square ? (b / hs > 0 ? b / hs : 1) : b, cbh = square ? (b / vs > 0 ? b / vs : 1) : b;
    uint16_t *out = d->rgb;
    for (int oy = 0; oy < out_h; oy++) {
        int py = oy * b;
        for (int ox = 0; ox < out_w; ox++) {
            int px = ox * b;
            int32_t y = box_mean(luma + py * yw + px, yw, b, b);
            int r, g, bl;
            if (d->components == 1) {
                r = g = bl = y;
            } else {
                int ci = square ? (py / vs) * 8 + px / hs : (py / vs / cbh * cbh) * 8 + px / hs / cbw * cbw;
                int32_t u = box_mean(cb + ci, 8, cbw, cbh) - 128;
                int32_t v = box_mean(cr + ci, 8, cbw, cbh) - 128;
                // 16-bit fixed point: 1.402, 0.344136, 0.714136, 1.772.
                r = clamp8(y + ((91881 * v + 32768) >> 16));
                g = clamp8(y - ((22554 * u + 46802 * v - 32768) >> 16));
                bl = clamp8(y + ((116130 * u + 32768) >> 16));
            }
            out[oy * out_w + ox] = (uint16_t)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (bl >> 3));
        }
    }
}

// At a restart boundary: drop the bits left, read the RST marker, reset the predictors.
jpeg_result_t restart(jpeg_decoder_t *d, unsigned count) {
    d->acc = 0;
    d->nbits = 0;
    d->phantom = 0;
    if (d->marker == 0) {
        // Find the marker: only fill bytes may stand before it.
        int b = read_byte(d);
        if (b != 0xFF) {
            return b < 0 ? JPEG_INPUT_ERROR : JPEG_FORMAT;
        }
        int m;
        do {
            m = read_byte(d);
        } while (m == 0xFF);
        if (m < 0) {
            return JPEG_INPUT_ERROR;
        }
        d->marker = (uint8_t)m;
    }
    if (d->marker != 0xD0 + (count & 7)) {
        return JPEG_FORMAT;
    }
    d->marker = 0;
    for (int i = 0; i < d->components; i++) {
        d->comp[i].predictor = 0;
    }
    return JPEG_OK;
}

} // namespace

jpeg_result_t jpeg_prepare(jpeg_decoder_t *d, uint8_t *pool, size_t pool_size, jpeg_input_fn input, void *ctx) {
    memset(d, 0, sizeof *d);
    if (pool == nullptr || input == nullptr) {
        return JPEG_PARAMETER;
    }
    d->pool = pool;
    d->pool_size = pool_size;
    d->input = input;
    d->input_ctx = ctx;
    d->in_buf = (uint8_t *)pool_take(d, IN_BUF_SIZE);
    if (d->in_buf == nullptr) {
        return JPEG_POOL_TOO_SMALL;
    }
    d->in_size = IN_BUF_SIZE;
    int a = read_byte(d), b = read_byte(d);
    if (a < 0 || b < 0) {
        return JPEG_INPUT_ERROR;
    }
    if (a != 0xFF || b != 0xD8) {
        return JPEG_FORMAT;
    }
    for (;;) {
        int m = read_byte(d);
        if (m < 0) {
            return JPEG_INPUT_ERROR;
        }
        if (m != 0xFF) {
            return JPEG_FORMAT;
        }
        do {
            m = read_byte(d);
        } while (m == 0xFF);
        if (m < 0) {
            return JPEG_INPUT_ERROR;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            continue; // markers without a segment
        }
        if (m == 0x00 || m == 0xD8 || m == 0xD9) {
            return JPEG_FORMAT; // stuffing, a second start, or the end before any scan
        }
        int32_t len = read_u16(d);
        if (len < 0) {
            return JPEG_INPUT_ERROR;
        }
        if (len < 2) {
            return JPEG_FORMAT;
        }
        len -= 2;
        jpeg_result_t r = JPEG_OK;
        switch (m) {
            case 0xDB: r = read_dqt(d, len); break;
            case 0xC4: r = read_dht(d, len); break;
            case 0xC0:
            case 0xC1: r = read_sof(d, len); break;
            case 0xC2:
            case 0xC6:
            case 0xCA:
            case 0xCE: return JPEG_UNSUPPORTED_JPEG; // progressive
            case 0xC3:
            case 0xC5:
            case 0xC7:
            case 0xC8:
            case 0xC9:
            case 0xCB:
            case 0xCC:
            case 0xCD:
            case 0xCF: return JPEG_UNSUPPORTED; // lossless, hierarchical or arithmetic-coded
            case 0xDD:
                if (len != 2) {
                    return JPEG_FORMAT;
                } else {
                    int32_t ri = read_u16(d);
                    if (ri < 0) {
                        return JPEG_INPUT_ERROR;
                    }
                    d->restart_interval = (uint16_t)ri;
                }
                break;
            case 0xDA:
                r = read_sos(d, len);
                if (r == JPEG_OK) {
                    d->prepared = true;
                }
                return r;
            default:
                if (!skip(d, len)) {
                    return JPEG_INPUT_ERROR;
                }
                break;
        }
        if (r != JPEG_OK) {
            return r;
        }
    }
}

jpeg_result_t jpeg_decompress(jpeg_decoder_t *d, uint8_t scale, jpeg_output_fn output, void *ctx) {
    if (!d->prepared || scale > 3 || output == nullptr) {
        return JPEG_PARAMETER;
    }
    d->prepared = false;
    d->acc = 0;
    d->nbits = d->phantom = 0;
    d->marker = 0;
    for (int i = 0; i < d->components; i++) {
        d->comp[i].predictor = 0;
    }
    const int mw = d->mcu_w, mh = d->mcu_h;
    const uint32_t mcus_x = (d->width + mw - 1) / mw, mcus_y = (d->height + mh - 1) / mh;
    const uint32_t out_w = ((uint32_t)d->width + (1u << scale) - 1) >> scale;
    const uint32_t out_h = ((uint32_t)d->height + (1u << scale) - 1) >> scale;
    const bool dc_only = scale == 3;
    uint32_t until_restart = d->restart_interval;
    unsigned restarts = 0;
    for (uint32_t my = 0; my < mcus_y; my++) {
        for (uint32_t mx = 0; mx < mcus_x; mx++) {
            if (d->restart_interval != 0) {
                if (until_restart == 0) {
                    jpeg_result_t r = restart(d, restarts++);
                    if (r != JPEG_OK) {
                        return r;
                    }
                    until_restart = d->restart_interval;
                }
                until_restart--;
            }
            // Luma blocks in raster order inside the MCU, then the chroma blocks.
            jpeg_component_t *y = &d->comp[0];
            for (int by = 0; by < y->v; by++) {
                for (int bx = 0; bx < y->h; bx++) {
                    jpeg_result_t r = decode_block(d, y, d->samples + by * 8 * mw + bx * 8, mw, dc_only);
                    if (r != JPEG_OK) {
                        return r;
                    }
                }
            }
            for (int i = 1; i < d->components; i++) {
                uint8_t *plane = d->samples + mw * mh + (i - 1) * 64;
                // A subsampled chroma block spans several output pixels even at 1/8.
                jpeg_result_t r = decode_block(d, &d->comp[i], plane, 8, dc_only && mw == 8 && mh == 8);
                if (r != JPEG_OK) {
                    return r;
                }
            }
            if (d->phantom > d->nbits) {
                // The MCU took bits from past a marker or the end of the input.
                return d->marker != 0 ? JPEG_FORMAT : JPEG_INPUT_ERROR;
            }
            jpeg_rect_t rect;
            rect.x1 = (uint16_t)((mx * mw) >> scale);
            rect.y1 = (uint16_t)((my * mh) >> scale);
            uint32_t x2 = rect.x1 + ((uint32_t)mw >> scale), y2 = rect.y1 + ((uint32_t)mh >> scale);
            rect.x2 = (uint16_t)(x2 < out_w ? x2 : out_w);
            rect.y2 = (uint16_t)(y2 < out_h ? y2 : out_h);
            convert_mcu(d, scale, rect.x2 - rect.x1, rect.y2 - rect.y1);
            if (!output(ctx, d->rgb, &rect)) {
                return JPEG_INTERRUPTED;
            }
        }
    }
    return JPEG_OK;
}
