// Block-input evaluation and the global block tick.  Evaluation caches a
// block's value per tick, so a block read by several slots (or listed in a
// synthesizer's `blocks` and also used by a note) advances once per tick.
#include "shared-module/synthio/block.h"

#include <cmath>

#include "py/runtime.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/Math.h"

uint8_t synthio_global_tick;
ov_float_t synthio_global_rate_scale;
ov_float_t synthio_global_W_scale;

void shared_bindings_synthio_lfo_tick(uint32_t sample_rate, uint16_t num_samples) {
    ov_float_t recip = 1.0f / (ov_float_t)sample_rate;
    synthio_global_rate_scale = (ov_float_t)num_samples * recip;
    synthio_global_W_scale = recip * 6.2831855f;
    ++synthio_global_tick;
}

bool synthio_obj_is_block(ov_obj_t obj) {
    return ov_obj_is_type(obj, &synthio_lfo_type) || ov_obj_is_type(obj, &synthio_math_type);
}

ov_float_t synthio_block_get(ov_obj_t obj) {
    auto *b = ov_obj_to_ptr<synthio_block_base_t>(obj);
    if (b->last_tick == synthio_global_tick) {
        return b->value;
    }
    // Stored before evaluating: a block that reaches itself through its
    // inputs reads its last value instead of recursing for ever.
    b->last_tick = synthio_global_tick;
    ov_float_t v = ov_obj_is_type(obj, &synthio_lfo_type)
                       ? common_hal_synthio_lfo_tick(ov_obj_to_ptr<synthio_lfo_obj_t>(obj), synthio_global_rate_scale)
                       : common_hal_synthio_math_tick(ov_obj_to_ptr<synthio_math_obj_t>(obj));
    b->value = v;
    return v;
}

ov_float_t synthio_block_slot_get(synthio_block_slot_t *slot) {
    ov_obj_t o = slot->obj;
    if (ov_obj_is_float(o)) {
        return ov_obj_float_value(o);
    }
    if (synthio_obj_is_block(o)) {
        return synthio_block_get(o);
    }
    return 0.0f;
}

ov_float_t synthio_block_slot_get_limited(synthio_block_slot_t *slot, ov_float_t lo, ov_float_t hi) {
    ov_float_t v = synthio_block_slot_get(slot);
    if (!(v >= lo)) {
        return lo;
    }
    return v > hi ? hi : v;
}

int32_t synthio_block_slot_get_scaled(synthio_block_slot_t *slot, ov_float_t lo, ov_float_t hi) {
    return (int32_t)lroundf(synthio_block_slot_get_limited(slot, lo, hi) * 32768.0f);
}

bool synthio_block_assign_slot_maybe(ov_obj_t obj, synthio_block_slot_t *slot) {
    if (synthio_obj_is_block(obj)) {
        slot->obj = obj;
        return true;
    }
    ov_float_t f = 0.0f;
    if (obj != ov_const_none && !ov_obj_get_float_maybe(obj, &f)) {
        return false;
    }
    slot->obj = ov_obj_new_float(f);
    return true;
}

void synthio_block_assign_slot(ov_obj_t obj, synthio_block_slot_t *slot, qstr arg_name) {
    if (!synthio_block_assign_slot_maybe(obj, slot)) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", arg_name, OV_QSTR_BlockInput,
                                (qstr)ov_obj_get_type(obj)->name);
    }
}
