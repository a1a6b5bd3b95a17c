// Module synthio: the types other bindings of the module share, and a
// property helper for the many block-input and plain properties.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objtype.h"

extern const ov_obj_type_t synthio_envelope_type;       // a named tuple of five floats
extern const ov_obj_type_t synthio_envelope_state_type; // ATTACK .. RELEASE
extern const ov_obj_type_t synthio_filter_mode_type;
extern const ov_obj_type_t synthio_math_operation_type;

// An Envelope or None ("%q must be of type %q or %q, not %q" else).
ov_obj_t synthio_envelope_validate(ov_obj_t obj, qstr arg_name);
// An int MIDI note 0-127 or a Note; raises otherwise.
ov_obj_t synthio_note_validate(ov_obj_t obj);
// A Synthesizer/MidiTrack waveform argument: an 'h' buffer or None.
ov_obj_t synthio_waveform_validate(ov_obj_t obj, qstr arg_name);

// A read/write property from NAME_get and NAME_set functions of one and two
// arguments.
#define SYNTHIO_RW_PROPERTY(prefix, name)                                             \
    static OV_DEFINE_CONST_FUN_OBJ_1(prefix##_get_##name##_obj, prefix##_get_##name); \
    static OV_DEFINE_CONST_FUN_OBJ_2(prefix##_set_##name##_obj, prefix##_set_##name); \
    static const ov_obj_property_t prefix##_##name##_obj = {                          \
        {&ov_type_property},                                                          \
        {OV_ROM_PTR(&prefix##_get_##name##_obj), OV_ROM_PTR(&prefix##_set_##name##_obj), OV_ROM_NONE}}
#define SYNTHIO_RO_PROPERTY(prefix, name)                                             \
    static OV_DEFINE_CONST_FUN_OBJ_1(prefix##_get_##name##_obj, prefix##_get_##name); \
    static const ov_obj_property_t prefix##_##name##_obj = {                          \
        {&ov_type_property}, {OV_ROM_PTR(&prefix##_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}
