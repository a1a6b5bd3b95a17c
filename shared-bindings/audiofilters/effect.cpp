// The methods and properties every effect shares.
#include "shared-bindings/audiofilters/effect.h"

#include "py/map.h"
#include "py/runtime.h"

// Implements the Python methods that the effect types share, working through the common struct at
// the start of each effect object. Each call except deinit and exit first passes the deinit check
// here, then delegates to the shared module. The file also validates the common format arguments
// for constructors and swaps block slots under the audio lock.
audiofilters_effect_t *audiofilters_effect_checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<audiofilters_effect_t>(self_in);
    audiosample_check_for_deinit(&self->base);
    return self;
}

// Reads five consecutive values, so args must point at buffer_size and the order must match
// AUDIOFILTERS_EFFECT_ARGS. The checks also make the narrowing casts exact.
audiofilters_effect_format_t audiofilters_effect_validate_format(const ov_arg_val_t *args) {
    audiofilters_effect_format_t f;
    // Below 8 bytes a buffer could hold no stereo frame and a player would spin.
    f.buffer_size = (uint32_t)ov_arg_validate_int_range(args[0].u_int, 8, 0x100000, OV_QSTR_buffer_size);
    f.sample_rate = (uint32_t)ov_arg_validate_int_min(args[1].u_int, 1, OV_QSTR_sample_rate);
    ov_int_t bits = args[2].u_int;
    // Only these two widths pass; 12 or 24 raises.
    if (bits != 8 && bits != 16) {
        ov_raise_ValueError("bits_per_sample must be 8 or 16");
    }
    f.bits_per_sample = (uint8_t)bits;
    f.samples_signed = args[3].u_bool;
    f.channel_count = (uint8_t)ov_arg_validate_int_range(args[4].u_int, 1, 2, OV_QSTR_channel_count);
    return f;
}

void audiofilters_assign_slot(ov_obj_t value, synthio_block_slot_t *slot, qstr name) {
    synthio_block_slot_t fresh;
    // The value is converted into a local slot first. If that raises, the lock has not been taken
    // and the old slot is untouched.
    synthio_block_assign_slot(value, &fresh, name);
    audiosample_lock();
    *slot = fresh;
    audiosample_unlock();
}

// Skips the deinit check, so this binding does not itself reject a second deinit.
static ov_obj_t effect_deinit(ov_obj_t self_in) {
    audiofilters_effect_deinit(ov_obj_to_ptr<audiofilters_effect_t>(self_in));
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_1(audiofilters_effect_deinit_obj, effect_deinit);

static ov_obj_t effect_enter(ov_obj_t self_in) {
    audiofilters_effect_checked(self_in);
    return self_in;
}
OV_DEFINE_CONST_FUN_OBJ_1(audiofilters_effect_enter_obj, effect_enter);

// Accepts self plus up to three exception arguments and ignores them. Returning None lets an
// exception from the with block propagate.
static ov_obj_t effect_exit(size_t, const ov_obj_t *args) { return effect_deinit(args[0]); }
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(audiofilters_effect_exit_obj, 1, 4, effect_exit);

static ov_obj_t effect_play(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_sample, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_loop, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    auto *self = audiofilters_effect_checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // Self is args position 0 and is skipped, so sample is the first parsed argument.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    audiofilters_effect_play(self, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_KW(audiofilters_effect_play_obj, 1, effect_play);

static ov_obj_t effect_stop(ov_obj_t self_in) {
    audiofilters_effect_stop(audiofilters_effect_checked(self_in));
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_1(audiofilters_effect_stop_obj, effect_stop);

static ov_obj_t effect_get_playing(ov_obj_t self_in) {
    return ov_obj_new_bool(audiofilters_effect_playing(audiofilters_effect_checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(effect_get_playing_obj, effect_get_playing);
// Only the getter is filled in, which makes playing read-only.
const ov_obj_property_t audiofilters_effect_playing_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&effect_get_playing_obj), OV_ROM_NONE, OV_ROM_NONE}};
