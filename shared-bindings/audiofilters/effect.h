// The Python face every effect shares: deinit, context manager, play,
// stop, playing, the common constructor tail, and block-input properties.
// Each effect object begins with audiofilters_effect_t, so these work on
// any of them.
#pragma once

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-module/audiofilters/effect.h"

extern const ov_obj_fun_builtin_fixed_t audiofilters_effect_deinit_obj;
extern const ov_obj_fun_builtin_fixed_t audiofilters_effect_enter_obj;
extern const ov_obj_fun_builtin_var_t audiofilters_effect_exit_obj;
extern const ov_obj_fun_builtin_var_t audiofilters_effect_play_obj;
extern const ov_obj_fun_builtin_fixed_t audiofilters_effect_stop_obj;
extern const ov_obj_property_t audiofilters_effect_playing_obj;

// The effect, raising the deinitialised error after deinit.
audiofilters_effect_t *audiofilters_effect_checked(ov_obj_t self);

// The constructor tail: buffer_size, sample_rate, bits_per_sample,
// samples_signed, channel_count (keyword-only, in that order).
#define AUDIOFILTERS_EFFECT_ARGS                                                    \
    {OV_QSTR_buffer_size, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 512}},             \
        {OV_QSTR_sample_rate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 8000}},        \
        {OV_QSTR_bits_per_sample, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 16}},      \
        {OV_QSTR_samples_signed, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}}, { \
        OV_QSTR_channel_count, OV_ARG_KW_ONLY | OV_ARG_INT, { .u_int = 1 }          \
    }
struct audiofilters_effect_format_t {
    uint32_t buffer_size, sample_rate;
    uint8_t bits_per_sample, channel_count;
    bool samples_signed;
};
// Validates the tail starting at args[0].
audiofilters_effect_format_t audiofilters_effect_validate_format(const ov_arg_val_t *args);

// The locals rows every effect has.
#define AUDIOFILTERS_EFFECT_FIELDS                                                    \
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&audiofilters_effect_deinit_obj)},       \
        {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&audiofilters_effect_enter_obj)}, \
        {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&audiofilters_effect_exit_obj)},   \
        {OV_ROM_QSTR(OV_QSTR_play), OV_ROM_PTR(&audiofilters_effect_play_obj)},       \
        {OV_ROM_QSTR(OV_QSTR_stop), OV_ROM_PTR(&audiofilters_effect_stop_obj)},       \
        {OV_ROM_QSTR(OV_QSTR_playing), OV_ROM_PTR(&audiofilters_effect_playing_obj)}, AUDIOSAMPLE_FIELDS

// A read/write block-input property `name` over the slot field of the same
// name in struct type T.  The setter takes the audio lock, so the feeder
// never reads a slot while it changes.
#define AUDIOFILTERS_BLOCK_PROPERTY(prefix, T, name)                                       \
    static ov_obj_t prefix##_get_##name(ov_obj_t self_in) {                                \
        audiofilters_effect_checked(self_in);                                              \
        return synthio_block_slot_obj(&ov_obj_to_ptr<T>(self_in)->name);                   \
    }                                                                                      \
    static ov_obj_t prefix##_set_##name(ov_obj_t self_in, ov_obj_t value) {                \
        audiofilters_effect_checked(self_in);                                              \
        audiofilters_assign_slot(value, &ov_obj_to_ptr<T>(self_in)->name, OV_QSTR_##name); \
        return ov_const_none;                                                              \
    }                                                                                      \
    static OV_DEFINE_CONST_FUN_OBJ_1(prefix##_get_##name##_obj, prefix##_get_##name);      \
    static OV_DEFINE_CONST_FUN_OBJ_2(prefix##_set_##name##_obj, prefix##_set_##name);      \
    static const ov_obj_property_t prefix##_##name##_obj = {                               \
        {&ov_type_property},                                                               \
        {OV_ROM_PTR(&prefix##_get_##name##_obj), OV_ROM_PTR(&prefix##_set_##name##_obj), OV_ROM_NONE}}

// Block-slot assignment made under the audio lock (the new float is made first).
void audiofilters_assign_slot(ov_obj_t value, synthio_block_slot_t *slot, qstr name);
