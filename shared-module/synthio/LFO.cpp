// The LFO tick.  All arithmetic is single precision, in the order written,
// so a model of it can reproduce each value bit for bit.
#include "shared-module/synthio/LFO.h"

#include <cmath>

#include "shared-module/synthio/__init__.h"

// Steps a phase through a waveform table and returns the scaled, offset value found there. The
// tick wraps the phase, or clamps it in once mode, then picks the table entry and may blend it
// with its neighbour. The table pointer and length are swapped together under the audio lock, and
// one must be set before the first tick.
static const int16_t triangle[] = {0, 32767, 0, -32767};

void common_hal_synthio_lfo_set_waveform(synthio_lfo_obj_t *self, ov_obj_t waveform) {
    const int16_t *buf = triangle;
    uint32_t len = 4;
    if (waveform != ov_const_none) {
        // Parsing comes before the lock, so a raise leaves the old waveform in place and the lock
        // untaken.
        synthio_waveform_parse(waveform, OV_QSTR_waveform, &buf, &len);
    }
    audiosample_lock();
    self->waveform_obj = waveform;
    self->waveform = buf;
    self->waveform_len = len;
    audiosample_unlock();
}

ov_float_t common_hal_synthio_lfo_tick(synthio_lfo_obj_t *self, ov_float_t rate_scale) {
    ov_float_t step = synthio_block_slot_get(&self->rate) * rate_scale;
    ov_float_t phase_offset = synthio_block_slot_get(&self->phase_offset);
    ov_float_t accum = step + self->accum + phase_offset;
    if (!self->once) {
        accum -= floorf(accum);
    } else if (step > 0) {
        if (accum > 0.999969482421875f) {
            accum = 0.999969482421875f;
        }
    } else if (step < 0) {
        if (accum < 0) {
            accum = 0;
        }
    }
    // phase_offset is taken out again, otherwise it would add up on every tick.
    self->accum = accum - phase_offset;

    uint32_t n = self->waveform_len;
    const int16_t *w = self->waveform;
    ov_float_t position = (ov_float_t)(n - (self->once ? 1 : 0)) * accum;
    ov_float_t fi = floorf(position);
    ov_float_t value;
    if (!(fi >= 0)) {
        value = w[0]; // below the table (also NaN)
    } else if (fi >= (ov_float_t)n) {
        value = w[n - 1]; // past the table: only a phase_offset gets here
    } else if (fi >= (ov_float_t)(n - 1)) {
        uint32_t i = n - 1;
        value = w[i];
        if (self->interpolate) {
            ov_float_t f = position - fi;
            // Past the last entry a looping wave blends towards w[0]: on the triangle, position
            // 3.5 gives -16383.5.
            value = f * (ov_float_t)w[self->once ? i : 0] + (1 - f) * value;
        }
    } else {
        // Here 0 <= fi < n - 1, so the cast is defined and w[i + 1] exists.
        uint32_t i = (uint32_t)fi;
        value = w[i];
        if (self->interpolate) {
            ov_float_t f = position - fi;
            value = f * (ov_float_t)w[i + 1] + (1 - f) * value;
        }
    }
    ov_float_t scale = synthio_block_slot_get(&self->scale);
    ov_float_t offset = synthio_block_slot_get(&self->offset);
    return value * (1.0f / 32768) * scale + offset;
}
