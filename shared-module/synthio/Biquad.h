// synthio.Biquad: a second-order filter whose Q15 coefficients follow
// its block inputs (frequency, Q, A), recomputed only when one of them
// changes.  The history of each filtered stream lives with the stream (a
// note, an effect), so one Biquad may filter several streams.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/synthio/block.h"

enum synthio_filter_mode : uint8_t {
    SYNTHIO_LOW_PASS,
    SYNTHIO_HIGH_PASS,
    SYNTHIO_BAND_PASS,
    SYNTHIO_NOTCH,
    SYNTHIO_PEAKING_EQ,
    SYNTHIO_LOW_SHELF,
    SYNTHIO_HIGH_SHELF,
    SYNTHIO_FILTER_MODE_COUNT
};

struct biquad_filter_state {
    int32_t x[2]; // the last two inputs, newest first
    int32_t y[2]; // the last two outputs
};

struct synthio_biquad_t {
    ov_obj_base_t base;
    synthio_filter_mode mode;
    synthio_block_slot_t f0, Q, A;
    ov_float_t cached_W0, cached_Q, cached_A; // NaN until the first tick
    int32_t a1, a2, b0, b1, b2;               // Q15, each already divided by a0
};

extern const ov_obj_type_t synthio_biquad_type;

void common_hal_synthio_biquad_construct(synthio_biquad_t *self, synthio_filter_mode mode);
// Reads the block inputs and refreshes the coefficients when they changed.
void common_hal_synthio_biquad_tick(synthio_biquad_t *self);
// The coefficients from W0 (radians per sample), Q and A.
void synthio_biquad_set_coefficients(synthio_biquad_t *self, ov_float_t W0, ov_float_t Q, ov_float_t A);
void synthio_biquad_filter_reset(biquad_filter_state *st);
// Filters n 16-bit samples in place.
void synthio_biquad_filter_samples(const synthio_biquad_t *self, biquad_filter_state *st, int16_t *buf, uint32_t n);
