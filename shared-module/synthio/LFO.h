// synthio.LFO: a low-frequency oscillator block.  Each tick advances a
// float phase in 0..1 by rate x (seconds in the tick) and reads the
// waveform at that phase, interpolating between neighbours when asked.
//
// Invariant: the table index read is always inside the waveform, whatever
// phase_offset pushes the phase to.
#pragma once

#include "py/obj.h"
#include "shared-module/synthio/block.h"

struct synthio_lfo_obj_t {
    synthio_block_base_t base;
    bool once;        // stop at the end of the waveform instead of wrapping
    bool interpolate; // blend neighbouring table entries
    synthio_block_slot_t rate, scale, offset, phase_offset;
    ov_float_t accum;      // the phase, without phase_offset
    ov_obj_t waveform_obj; // None: the built-in triangle
    const int16_t *waveform;
    uint32_t waveform_len; // samples
};

extern const ov_obj_type_t synthio_lfo_type;

// One tick over rate_scale seconds; returns the new value.
ov_float_t common_hal_synthio_lfo_tick(synthio_lfo_obj_t *self, ov_float_t rate_scale);
// The waveform (an 'h' buffer or None), validated; raises.
void common_hal_synthio_lfo_set_waveform(synthio_lfo_obj_t *self, ov_obj_t waveform);
