// audiomixer.Mixer and audiomixer.MixerVoice.
#include "shared-module/audiomixer/Mixer.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"

// Gives Python a mixer and the voices that belong to it. The constructor creates a fixed set of
// voices, each pointing back to its mixer, and the mixer exposes the same voice objects as a
// tuple. Playing can be started on the mixer by voice number or on a voice directly, and both
// paths end in the same shared function. Deinit state lives only in the mixer, so voice calls
// check their parent before touching anything, while the mixer's protocol functions hand out its
// samples.
static audiomixer_mixer_obj_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<audiomixer_mixer_obj_t>(self_in);
    audiosample_check_for_deinit(&self->base);
    return self;
}

// A voice has no deinit state of its own. It becomes unusable when its mixer is deinitialised,
// even if the script still holds a reference to it. The parent pointer must therefore be set
// before a voice reaches Python.
static audiomixer_mixervoice_obj_t *checked_voice(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<audiomixer_mixervoice_obj_t>(self_in);
    audiosample_check_for_deinit(&self->parent->base);
    return self;
}

// Works in a fixed order: check the arguments, allocate the mixer with room for its voices,
// construct it, then create the voices and the tuple. The argument checks come first so that bad
// input raises before anything is allocated.
static ov_obj_t audiomixer_mixer_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    // The order must match the table below, since parsed values are found by position. The format
    // arguments are spelled out here because both their order and some defaults differ from those
    // of the effects, such as 2 channels and a 1024-byte buffer.
    enum {
        ARG_voice_count,
        ARG_buffer_size,
        ARG_channel_count,
        ARG_bits_per_sample,
        ARG_samples_signed,
        ARG_sample_rate
    };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_voice_count, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 2}},
        {OV_QSTR_buffer_size, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 1024}},
        {OV_QSTR_channel_count, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 2}},
        {OV_QSTR_bits_per_sample, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 16}},
        {OV_QSTR_samples_signed, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
        {OV_QSTR_sample_rate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 8000}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The upper limit of 255 is what the uint8_t count and the items array below can hold.
    ov_int_t voice_count = ov_arg_validate_int_range(args[ARG_voice_count].u_int, 1, 255, OV_QSTR_voice_count);
    ov_int_t channel_count = ov_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, OV_QSTR_channel_count);
    ov_int_t sample_rate = ov_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, OV_QSTR_sample_rate);
    // Below 8 bytes the buffers would hold nothing and a player would spin.
    ov_int_t buffer_size = ov_arg_validate_int_range(args[ARG_buffer_size].u_int, 8, 0x100000, OV_QSTR_buffer_size);
    ov_int_t bits = args[ARG_bits_per_sample].u_int;
    // Other widths, such as 24, raise here, so the later cast to uint8_t loses nothing.
    if (bits != 8 && bits != 16) {
        ov_raise_ValueError("bits_per_sample must be 8 or 16");
    }
    // The voice pointers lie directly behind the struct in the same allocation. With voice_count 2
    // that adds two pointers, or 8 bytes where a pointer takes 4. The number of voices cannot grow
    // afterwards.
    auto *self = (audiomixer_mixer_obj_t *)ov_obj_malloc_helper(
        sizeof(audiomixer_mixer_obj_t) + voice_count * sizeof(audiomixer_mixervoice_obj_t *), &audiomixer_mixer_type);
    // Puts the object in a valid empty state before construction: no voice entries to follow and
    // no tuple yet.
    self->voice_count = 0;
    self->voice_tuple = ov_const_none;
    common_hal_audiomixer_mixer_construct(self, (uint8_t)voice_count, (uint32_t)buffer_size, (uint8_t)bits,
                                          args[ARG_samples_signed].u_bool, (uint8_t)channel_count,
                                          (uint32_t)sample_rate);
    // The count starts from zero again, whatever construction left in it, because none of the
    // voice entries is filled yet.
    self->voice_count = 0;
    // Collects the voices for the tuple. Only the first voice_count entries are written, and only
    // those are read.
    ov_obj_t items[255];
    for (ov_int_t i = 0; i < voice_count; ++i) {
        auto *v = ov_obj_malloc(audiomixer_mixervoice_obj_t, &audiomixer_mixervoice_type);
        v->parent = self;
        // None in sample marks an idle voice; the voice's playing property tests for exactly this.
        v->sample = ov_const_none;
        v->loop = v->more_data = false;
        v->pass_empty = true;
        v->remaining_buffer = nullptr;
        v->buffer_length = 0;
        // A voice starts at level 1.0 and panning 0.0, each with a float object of its own.
        v->level.obj = ov_obj_new_float(1.0f);
        v->panning.obj = ov_obj_new_float(0.0f);
        self->voices[i] = v;
        items[i] = ov_obj_from_ptr(v);
        // Raised only after the entry is stored, so the count covers just the finished voices if a
        // later allocation raises. In the first pass i is 0 and the count becomes 1; at the limit
        // i is 254 and the count is 255, which still fits.
        self->voice_count = (uint8_t)(i + 1);
    }
    // The tuple holds the same objects as the voices array, so mixer.voice[0] and voice number 0
    // in play are one voice.
    self->voice_tuple = ov_obj_new_tuple((size_t)voice_count, items);
    return ov_obj_from_ptr(self);
}

// Goes straight to the shared module without the deinit check that the other mixer methods make.
static ov_obj_t audiomixer_mixer_deinit(ov_obj_t self_in) {
    common_hal_audiomixer_mixer_deinit(ov_obj_to_ptr<audiomixer_mixer_obj_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixer_deinit_obj, audiomixer_mixer_deinit);

// Returns the mixer itself so that a with statement can bind it. Entering after deinit raises.
static ov_obj_t audiomixer_mixer_enter(ov_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixer_enter_obj, audiomixer_mixer_enter);
// The optional exception arguments are ignored. The None result means an exception raised inside
// the with block is not suppressed.
static ov_obj_t audiomixer_mixer_exit(size_t, const ov_obj_t *args) { return audiomixer_mixer_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(audiomixer_mixer_exit_obj, 1, 4, audiomixer_mixer_exit);

// Turns a voice number from Python into a voice. Numbers do not count from the end as Python
// indices do: with two voices, 0 and 1 are accepted, while -1 and 2 raise.
static audiomixer_mixervoice_obj_t *voice_arg(audiomixer_mixer_obj_t *self, ov_int_t voice) {
    if (voice < 0 || voice >= self->voice_count) {
        ov_arg_error_invalid(OV_QSTR_voice);
    }
    return self->voices[voice];
}

// Does the same as calling play on the chosen voice. Here voice is keyword-only and defaults to 0,
// so a plain play(sample) uses the first voice.
static ov_obj_t audiomixer_mixer_play(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_sample, ARG_voice, ARG_loop };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_sample, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_voice, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_loop, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    // The deinit check precedes parsing, so a dead mixer reports that state and not an argument
    // error.
    auto *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The voice number is checked while the call's arguments are evaluated, so a bad number raises
    // before playback is touched.
    common_hal_audiomixer_mixervoice_play(voice_arg(self, args[ARG_voice].u_int), args[ARG_sample].u_obj,
                                          args[ARG_loop].u_bool);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixer_play_obj, 1, audiomixer_mixer_play);

static ov_obj_t audiomixer_mixer_stop_voice(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_voice };
    // Unlike in play, voice may be given by position, and leaving it out stops voice 0.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_voice, OV_ARG_INT, {.u_int = 0}},
    };
    auto *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    common_hal_audiomixer_mixervoice_stop(voice_arg(self, args[ARG_voice].u_int));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixer_stop_voice_obj, 1, audiomixer_mixer_stop_voice);

// Asks the shared module about the mixer as a whole; the state of one voice is read from that
// voice's own property.
static ov_obj_t audiomixer_mixer_get_playing(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_audiomixer_mixer_get_playing(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixer_get_playing_obj, audiomixer_mixer_get_playing);
static const ov_obj_property_t audiomixer_mixer_playing_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&audiomixer_mixer_get_playing_obj), OV_ROM_NONE, OV_ROM_NONE}};

// Returns the tuple built by the constructor, so repeated reads give the same object. A script can
// change the voices in it but cannot replace them.
static ov_obj_t audiomixer_mixer_get_voice(ov_obj_t self_in) { return checked(self_in)->voice_tuple; }
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixer_get_voice_obj, audiomixer_mixer_get_voice);
static const ov_obj_property_t audiomixer_mixer_voice_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&audiomixer_mixer_get_voice_obj), OV_ROM_NONE, OV_ROM_NONE}};

// The mixer needs its own lifecycle and playback rows because the shared effect methods work on
// audiofilters_effect_t. Only the sample-format rows come from a macro.
static const ov_rom_map_elem_t audiomixer_mixer_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&audiomixer_mixer_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&audiomixer_mixer_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&audiomixer_mixer_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_play), OV_ROM_PTR(&audiomixer_mixer_play_obj)},
    {OV_ROM_QSTR(OV_QSTR_stop_voice), OV_ROM_PTR(&audiomixer_mixer_stop_voice_obj)},
    {OV_ROM_QSTR(OV_QSTR_playing), OV_ROM_PTR(&audiomixer_mixer_playing_obj)},
    {OV_ROM_QSTR(OV_QSTR_voice), OV_ROM_PTR(&audiomixer_mixer_voice_obj)},
    AUDIOSAMPLE_FIELDS,
};
static OV_DEFINE_CONST_DICT(audiomixer_mixer_locals, audiomixer_mixer_locals_table);

// Makes the mixer an audio source, so its mixed output can be played like a single sample.
static const audiosample_p_t audiomixer_mixer_proto = {OV_QSTR_protocol_audiosample, audiomixer_mixer_reset_buffer,
                                                       audiomixer_mixer_get_buffer};

OV_DEFINE_CONST_OBJ_TYPE(audiomixer_mixer_type, OV_QSTR_Mixer, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         audiomixer_mixer_make_new, protocol, &audiomixer_mixer_proto, locals_dict,
                         (ov_obj_dict_t *)&audiomixer_mixer_locals);

// ---- MixerVoice ---------------------------------------------------------------

static ov_obj_t audiomixer_mixervoice_play(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_sample, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_loop, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    // Raises if the parent mixer has been deinitialised, before the sample argument is parsed.
    auto *self = checked_voice(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Same function as the mixer's play uses, so both routes follow the same rules for samples and
    // looping.
    common_hal_audiomixer_mixervoice_play(self, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixervoice_play_obj, 1, audiomixer_mixervoice_play);

static ov_obj_t audiomixer_mixervoice_stop(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_voice, OV_ARG_INT, {.u_int = 0}},
    };
    auto *self = checked_voice(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    common_hal_audiomixer_mixervoice_stop(self);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixervoice_stop_obj, 1, audiomixer_mixervoice_stop);

static ov_obj_t audiomixer_mixervoice_end(ov_obj_t self_in) {
    common_hal_audiomixer_mixervoice_end(checked_voice(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixervoice_end_obj, audiomixer_mixervoice_end);

// Reads the voice's own state: it counts as playing as long as sample is not None. Code that ends
// playback must therefore put None back into that field.
static ov_obj_t audiomixer_mixervoice_get_playing(ov_obj_t self_in) {
    return ov_obj_new_bool(checked_voice(self_in)->sample != ov_const_none);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixervoice_get_playing_obj, audiomixer_mixervoice_get_playing);
static const ov_obj_property_t audiomixer_mixervoice_playing_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&audiomixer_mixervoice_get_playing_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t audiomixer_mixervoice_get_level(ov_obj_t self_in) {
    return synthio_block_slot_obj(&checked_voice(self_in)->level);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixervoice_get_level_obj, audiomixer_mixervoice_get_level);
// The parent check runs while the arguments are evaluated, so after deinit this raises before the
// slot is written.
static ov_obj_t audiomixer_mixervoice_set_level(ov_obj_t self_in, ov_obj_t value) {
    synthio_block_assign_slot(value, &checked_voice(self_in)->level, OV_QSTR_level);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(audiomixer_mixervoice_set_level_obj, audiomixer_mixervoice_set_level);
static const ov_obj_property_t audiomixer_mixervoice_level_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&audiomixer_mixervoice_get_level_obj), OV_ROM_PTR(&audiomixer_mixervoice_set_level_obj), OV_ROM_NONE}};

static ov_obj_t audiomixer_mixervoice_get_panning(ov_obj_t self_in) {
    return synthio_block_slot_obj(&checked_voice(self_in)->panning);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixervoice_get_panning_obj, audiomixer_mixervoice_get_panning);
// Works like the level setter, on the panning slot and with its own name passed along.
static ov_obj_t audiomixer_mixervoice_set_panning(ov_obj_t self_in, ov_obj_t value) {
    synthio_block_assign_slot(value, &checked_voice(self_in)->panning, OV_QSTR_panning);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(audiomixer_mixervoice_set_panning_obj, audiomixer_mixervoice_set_panning);
static const ov_obj_property_t audiomixer_mixervoice_panning_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&audiomixer_mixervoice_get_panning_obj), OV_ROM_PTR(&audiomixer_mixervoice_set_panning_obj),
     OV_ROM_NONE}};

static ov_obj_t audiomixer_mixervoice_get_loop(ov_obj_t self_in) {
    return ov_obj_new_bool(checked_voice(self_in)->loop);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixervoice_get_loop_obj, audiomixer_mixervoice_get_loop);
// Any object is accepted by its truth value: 0, None or an empty list turns looping off. Only the
// flag changes, and the sample is not restarted.
static ov_obj_t audiomixer_mixervoice_set_loop(ov_obj_t self_in, ov_obj_t value) {
    checked_voice(self_in)->loop = ov_obj_is_true(value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(audiomixer_mixervoice_set_loop_obj, audiomixer_mixervoice_set_loop);
static const ov_obj_property_t audiomixer_mixervoice_loop_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&audiomixer_mixervoice_get_loop_obj), OV_ROM_PTR(&audiomixer_mixervoice_set_loop_obj), OV_ROM_NONE}};

// Voices carry no deinit or context manager rows, because their lifetime is governed by the mixer.
static const ov_rom_map_elem_t audiomixer_mixervoice_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_play), OV_ROM_PTR(&audiomixer_mixervoice_play_obj)},
    {OV_ROM_QSTR(OV_QSTR_stop), OV_ROM_PTR(&audiomixer_mixervoice_stop_obj)},
    {OV_ROM_QSTR(OV_QSTR_end), OV_ROM_PTR(&audiomixer_mixervoice_end_obj)},
    {OV_ROM_QSTR(OV_QSTR_playing), OV_ROM_PTR(&audiomixer_mixervoice_playing_obj)},
    {OV_ROM_QSTR(OV_QSTR_level), OV_ROM_PTR(&audiomixer_mixervoice_level_obj)},
    {OV_ROM_QSTR(OV_QSTR_panning), OV_ROM_PTR(&audiomixer_mixervoice_panning_obj)},
    {OV_ROM_QSTR(OV_QSTR_loop), OV_ROM_PTR(&audiomixer_mixervoice_loop_obj)},
};
static OV_DEFINE_CONST_DICT(audiomixer_mixervoice_locals, audiomixer_mixervoice_locals_table);

// With no make_new, voices come only from the Mixer constructor, which sets the parent pointer the
// methods rely on. With no protocol entry, a voice is not an audio source itself.
OV_DEFINE_CONST_OBJ_TYPE(audiomixer_mixervoice_type, OV_QSTR_MixerVoice, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&audiomixer_mixervoice_locals);
