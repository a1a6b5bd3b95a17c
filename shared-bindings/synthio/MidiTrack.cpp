// synthio.MidiTrack(buffer, tempo, *, sample_rate=11025, waveform=None, envelope=None).
#include "shared-module/synthio/MidiTrack.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/synthio/__init__.h"

// Also used by from_file; the arguments are validated.
ov_obj_t synthio_miditrack_new(ov_obj_t track, uint32_t tempo, uint32_t sample_rate, ov_obj_t waveform,
                               ov_obj_t envelope) {
    ov_buffer_info_t info;
    // Raises when the track object offers no readable buffer, so the failure comes before any
    // allocation.
    ov_get_buffer(track, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    auto *self = ov_obj_malloc(synthio_miditrack_obj_t, &synthio_miditrack_type);
    // The data pointer refers to memory that belongs to track, so that object has to outlive every
    // use of the pointer; it is passed along beside it for this reason. The length is narrowed to
    // 32 bits.
    common_hal_synthio_miditrack_construct(self, track, (const uint8_t *)info.buf, (uint32_t)info.len, tempo,
                                           sample_rate, waveform, envelope);
    return ov_obj_from_ptr(self);
}

static ov_obj_t synthio_miditrack_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                           const ov_obj_t *all_args) {
    enum { ARG_buffer, ARG_tempo, ARG_sample_rate, ARG_waveform, ARG_envelope };
    // Row order follows the enum above. The buffer is taken as a plain object here and gets its
    // check in synthio_miditrack_new.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_tempo, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_sample_rate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 11025}},
        {OV_QSTR_waveform, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_envelope, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Rejecting 0 and negative numbers here keeps the later cast to uint32_t from turning -1 into
    // a huge tempo.
    ov_int_t tempo = ov_arg_validate_int_min(args[ARG_tempo].u_int, 1, OV_QSTR_tempo);
    // The upper bound is the largest signed 32-bit value, so the rate fits either signedness.
    ov_int_t sample_rate = ov_arg_validate_int_range(args[ARG_sample_rate].u_int, 1, 0x7FFFFFFF, OV_QSTR_sample_rate);
    // Waveform and envelope must be checked here, since synthio_miditrack_new passes them on
    // without a check of its own.
    ov_obj_t waveform = synthio_waveform_validate(args[ARG_waveform].u_obj, OV_QSTR_waveform);
    ov_obj_t envelope = synthio_envelope_validate(args[ARG_envelope].u_obj, OV_QSTR_envelope);
    return synthio_miditrack_new(args[ARG_buffer].u_obj, (uint32_t)tempo, (uint32_t)sample_rate, waveform, envelope);
}

// Gate for access to a track that must still be live: the deinit check runs on the sample base
// inside the embedded synth before the pointer is handed out.
static synthio_miditrack_obj_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<synthio_miditrack_obj_t>(self_in);
    audiosample_check_for_deinit(&self->synth.base);
    return self;
}

static ov_obj_t synthio_miditrack_deinit(ov_obj_t self_in) {
    // Skips checked() on purpose of its use: an explicit deinit inside a with block is followed by
    // another from __exit__, so the call below can run twice on one object.
    common_hal_synthio_miditrack_deinit(ov_obj_to_ptr<synthio_miditrack_obj_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_miditrack_deinit_obj, synthio_miditrack_deinit);

static ov_obj_t synthio_miditrack_enter(ov_obj_t self_in) {
    // Called only for its check, so entering a with block on a deinitialised track fails at once.
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_miditrack_enter_obj, synthio_miditrack_enter);
// Accepts the track plus up to three exception arguments, which are ignored. Returning None lets
// an exception from the with block carry on.
static ov_obj_t synthio_miditrack_exit(size_t, const ov_obj_t *args) { return synthio_miditrack_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(synthio_miditrack_exit_obj, 1, 4, synthio_miditrack_exit);

static ov_obj_t synthio_miditrack_get_tempo(ov_obj_t self_in) {
    return ov_obj_new_int_from_uint(checked(self_in)->tempo);
}
static ov_obj_t synthio_miditrack_set_tempo(ov_obj_t self_in, ov_obj_t value) {
    auto *self = checked(self_in);
    // Same lower limit as the constructor, and checked before the change, so a bad value leaves
    // the old tempo running.
    ov_int_t tempo = ov_arg_validate_int_min(ov_obj_get_int(value), 1, OV_QSTR_tempo);
    common_hal_synthio_miditrack_set_tempo(self, (uint32_t)tempo);
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_miditrack, tempo);

static ov_obj_t synthio_miditrack_get_error_location(ov_obj_t self_in) {
    auto *self = checked(self_in);
    // A negative number stands for no error. Location 0 is a real position: -1 reads as None, 0 as
    // 0 and 42 as 42.
    return self->error_location < 0 ? ov_const_none : ov_obj_new_int(self->error_location);
}
SYNTHIO_RO_PROPERTY(synthio_miditrack, error_location);

// AUDIOSAMPLE_FIELDS at the end adds the attributes shared by audio samples to the track's own.
static const ov_rom_map_elem_t synthio_miditrack_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&synthio_miditrack_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&synthio_miditrack_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&synthio_miditrack_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_tempo), OV_ROM_PTR(&synthio_miditrack_tempo_obj)},
    {OV_ROM_QSTR(OV_QSTR_error_location), OV_ROM_PTR(&synthio_miditrack_error_location_obj)},
    AUDIOSAMPLE_FIELDS,
};
static OV_DEFINE_CONST_DICT(synthio_miditrack_locals, synthio_miditrack_locals_table);

// Code that plays samples reaches the track through these two functions, via the protocol slot of
// the type below, without knowing its concrete type.
static const audiosample_p_t synthio_miditrack_proto = {OV_QSTR_protocol_audiosample, synthio_miditrack_reset_buffer,
                                                        synthio_miditrack_get_buffer};

OV_DEFINE_CONST_OBJ_TYPE(synthio_miditrack_type, OV_QSTR_MidiTrack, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         synthio_miditrack_make_new, protocol, &synthio_miditrack_proto, locals_dict,
                         (ov_obj_dict_t *)&synthio_miditrack_locals);
