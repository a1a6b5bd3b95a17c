// Biquad coefficients and filtering.  sin and cos of W0 come from a short
// polynomial (accurate enough below the Nyquist rate, and the same on every
// machine); the coefficient arithmetic is single precision in the order
// written; the filter itself is integer: a 64-bit sum of Q15 products, so
// large shelf and peak gains cannot overflow before the final saturation.
#include "shared-module/synthio/Biquad.h"

#include <cmath>
#include <cstring>

// Turns frequency, Q and gain inputs into five Q15 coefficients and runs sample buffers through
// the second-order recurrence they define. The tick compares its inputs bit for bit with the
// cached ones and rebuilds the coefficients only on a difference; the sample loop then works on
// those integers alone. The history belongs to the caller, who resets it separately from the
// coefficients. Construct must come first, and the filter follows its inputs only once a tick has
// run.
static bool same_bits(ov_float_t a, ov_float_t b) { return memcmp(&a, &b, sizeof a) == 0; }

void common_hal_synthio_biquad_construct(synthio_biquad_t *self, synthio_filter_mode mode) {
    self->mode = mode;
    // NaN matches no ordinary input, so the first tick computes the coefficients. Until then b0 =
    // 32768, which is 1.0 in Q15, gives unity gain without feedback.
    self->cached_W0 = self->cached_Q = self->cached_A = NAN;
    self->a1 = self->a2 = self->b1 = self->b2 = 0;
    self->b0 = 32768;
}

// A coefficient as a Q15 integer; out-of-range values (a Q of 0, say)
// saturate instead of being undefined.
static int32_t q15(ov_float_t c, ov_float_t a0) {
    ov_float_t v = c / a0 * 32768.0f;
    if (v != v) {
        return 0;
    }
    // 2147483520 is the largest float below 2^31, so a value that passes both limits fits an
    // int32_t.
    if (v >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return (int32_t)lroundf(v);
}

void synthio_biquad_set_coefficients(synthio_biquad_t *self, ov_float_t W0, ov_float_t Q, ov_float_t A) {
    // x maps W0 from 0..pi/2 to -1..1. Sine and cosine mirror each other around pi/4, so an even
    // part u and an odd part v give both: at W0 = pi/2, x is 1, u about 0.5 and v about -0.5,
    // hence sine 1 and cosine 0.
    ov_float_t x = W0 * 1.2732395447351628f - 1;
    ov_float_t x2 = x * x;
    ov_float_t u = 0.0109f * x2 * x2 - 0.21798592f * x2 + 0.7070859f;
    ov_float_t v = -0.00171961f * x2 * x2 * x + 0.05707685f * x2 * x - 0.55535724f * x;
    ov_float_t sinw = u - v;
    ov_float_t cosw = u + v;
    ov_float_t alpha = sinw / (2 * Q);
    // sqrt(A) as A / sqrt(A): one Newton step on the usual estimate.
    uint32_t bits;
    memcpy(&bits, &A, 4);
    // Works on the float's bit pattern for a rough 1/sqrt(A): about 0.966 for A = 1, which the
    // Newton step brings to 0.998. Only the shelf modes use the result.
    bits = 0x5F3759DFu - (bits >> 1);
    ov_float_t y;
    memcpy(&y, &bits, 4);
    ov_float_t half = A * 0.5f;
    y = y * (1.5f - half * y * y);
    ov_float_t sqrtA = y * A;

    ov_float_t a0 = 1 + alpha, a1 = -2 * cosw, a2 = 1 - alpha;
    ov_float_t b0, b1, b2;
    switch (self->mode) {
        // With W0 = pi/2 and Q = 0.5, alpha is 1 and a0 is 2, so b0, b1, b2 end as 8192, 16384,
        // 8192 with no feedback. They sum to 32768, a gain of 1 for a constant input.
        case SYNTHIO_LOW_PASS:
            b1 = 1 - cosw;
            b0 = b2 = b1 / 2;
            break;
        case SYNTHIO_HIGH_PASS:
            b0 = b2 = (1 + cosw) / 2;
            b1 = -(1 + cosw);
            break;
        case SYNTHIO_BAND_PASS:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            break;
        case SYNTHIO_NOTCH:
            b0 = 1;
            b1 = -2 * cosw;
            b2 = 1;
            break;
        case SYNTHIO_PEAKING_EQ:
            b0 = 1 + alpha * A;
            b1 = -2 * cosw;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a2 = 1 - alpha / A;
            break;
        case SYNTHIO_LOW_SHELF: {
            ov_float_t s = 2 * sqrtA * alpha;
            b0 = A * ((A + 1) - (A - 1) * cosw + s);
            b1 = 2 * A * ((A - 1) - (A + 1) * cosw);
            b2 = A * ((A + 1) - (A - 1) * cosw - s);
            a0 = (A + 1) + (A - 1) * cosw + s;
            a1 = -2 * ((A - 1) + (A + 1) * cosw);
            a2 = (A + 1) + (A - 1) * cosw - s;
            break;
        }
        case SYNTHIO_HIGH_SHELF:
        default: {
            ov_float_t s = 2 * sqrtA * alpha;
            b0 = A * ((A + 1) + (A - 1) * cosw + s);
            b1 = -2 * A * ((A - 1) + (A + 1) * cosw);
            b2 = A * ((A + 1) + (A - 1) * cosw - s);
            a0 = (A + 1) - (A - 1) * cosw + s;
            a1 = 2 * ((A - 1) - (A + 1) * cosw);
            a2 = (A + 1) - (A - 1) * cosw - s;
            break;
        }
    }
    self->a1 = q15(a1, a0);
    self->a2 = q15(a2, a0);
    self->b0 = q15(b0, a0);
    self->b1 = q15(b1, a0);
    self->b2 = q15(b2, a0);
}

void common_hal_synthio_biquad_tick(synthio_biquad_t *self) {
    ov_float_t W0 = synthio_block_slot_get(&self->f0) * synthio_global_W_scale;
    ov_float_t Q = synthio_block_slot_get(&self->Q);
    // Relies on the enum order: modes before SYNTHIO_PEAKING_EQ ignore A, and the constant 0 keeps
    // a moving A input from forcing a recomputation.
    ov_float_t A = self->mode >= SYNTHIO_PEAKING_EQ ? synthio_block_slot_get(&self->A) : 0.0f;
    // W0 is cached after scaling, so a change of synthio_global_W_scale is noticed as well.
    if (same_bits(W0, self->cached_W0) && same_bits(Q, self->cached_Q) && same_bits(A, self->cached_A)) {
        return;
    }
    self->cached_W0 = W0;
    self->cached_Q = Q;
    self->cached_A = A;
    synthio_biquad_set_coefficients(self, W0, Q, A);
}

void synthio_biquad_filter_reset(biquad_filter_state *st) { memset(st, 0, sizeof *st); }

static int16_t sat16(int64_t n, int s) {
    n /= (int64_t)1 << s; // toward zero
    return (int16_t)(n < -32768 ? -32768 : n > 32767 ? 32767 : n);
}

void synthio_biquad_filter_samples(const synthio_biquad_t *self, biquad_filter_state *st, int16_t *buf, uint32_t n) {
    int64_t b0 = self->b0, b1 = self->b1, b2 = self->b2, a1 = self->a1, a2 = self->a2;
    int32_t x1 = st->x[0], x2 = st->x[1], y1 = st->y[0], y2 = st->y[1];
    for (uint32_t i = 0; i < n; ++i) {
        int32_t x = buf[i];
        int16_t y = sat16(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2 + 0x4000, 15);
        // The older sample has to move first, or it would be overwritten. The y history holds
        // saturated outputs, which keeps the feedback within 16 bits.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        buf[i] = y;
    }
    st->x[0] = x1;
    st->x[1] = x2;
    st->y[0] = y1;
    st->y[1] = y2;
}
