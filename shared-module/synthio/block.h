// Block inputs: a parameter that is either a number or a block object (an
// LFO or a Math) evaluated at most once per block tick.  Any audio source
// (synthesizer, mixer, effects) starts a tick before a block of up to 256
// frames and reads its slots during that block, so every reader of the
// same block object sees the same value within one tick.
//
// Invariant: a slot holds a float object or a block object, never anything
// else, so reading it on the feeder thread runs no Python code and never
// allocates.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"

// Shared head of LFO and Math.
struct synthio_block_base_t {
    ov_obj_base_t base;
    uint8_t last_tick; // the global tick `value` was computed for
    ov_float_t value;  // the output of that tick
};

struct synthio_block_slot_t {
    ov_obj_t obj; // a float object or a block object
};

extern uint8_t synthio_global_tick;
extern ov_float_t synthio_global_rate_scale; // seconds covered by the current tick
extern ov_float_t synthio_global_W_scale;    // 2 pi / sample rate

// Starts a new tick covering num_samples frames at sample_rate.
void shared_bindings_synthio_lfo_tick(uint32_t sample_rate, uint16_t num_samples);

// The slot's value this tick.
ov_float_t synthio_block_slot_get(synthio_block_slot_t *slot);
// Clamped to lo..hi (NaN gives lo).
ov_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, ov_float_t lo, ov_float_t hi);
// Clamped, times 2^15, rounded.
int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, ov_float_t lo, ov_float_t hi);

// Stores a block object, None (0.0) or anything convertible to float;
// TypeError "%q must be of type %q, not %q" (arg_name, BlockInput) else.
void synthio_block_assign_slot(ov_obj_t obj, synthio_block_slot_t *slot, qstr arg_name);
// The same without raising: false when obj is no block input.
bool synthio_block_assign_slot_maybe(ov_obj_t obj, synthio_block_slot_t *slot);
// What the slot holds, for a property getter.
static inline ov_obj_t synthio_block_slot_obj(const synthio_block_slot_t *slot) { return slot->obj; }
// A block object (LFO or Math)?
bool synthio_obj_is_block(ov_obj_t obj);
// Evaluates a block object for this tick (cached per tick).
ov_float_t synthio_block_get(ov_obj_t block);
