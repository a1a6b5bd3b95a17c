// synthio.Note(frequency, *, panning=0, amplitude=1, bend=0, waveform=None,
// waveform_loop_start=0, waveform_loop_end=16384, envelope=None, filter=None,
// ring_frequency=0, ring_bend=0, ring_waveform=None, ring_waveform_loop_start=0,
// ring_waveform_loop_end=16384); every argument is also a property.
#include "shared-module/synthio/Note.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/hardware_object.h"

// Describes one playable note to scripts as synthio.Note: pitch, panning, amplitude, waveform,
// envelope, filter and a second "ring" set of pitch and waveform. The constructor parses against
// one table, gives every plain field a neutral start and then stores the arguments through the
// same functions the property setters use. Some properties are slots filled by
// synthio_block_assign_slot, others are plain fields with their own setter in the shared module.
// No sound is produced here; the object only holds the settings.
static synthio_note_obj_t *note(ov_obj_t o) { return ov_obj_to_ptr<synthio_note_obj_t>(o); }

// Common range check for frequency and ring_frequency, in the constructor and in both setters. 0
// has to pass, as it is the default of ring_frequency. The name is passed in so that each caller
// identifies its own argument.
static ov_float_t frequency_arg(ov_obj_t o, qstr name) { return ov_arg_validate_obj_float_range(o, 0, 32767, name); }

// Lets through None, meaning no filter, or a Biquad; other types are refused. Used by the
// constructor and the filter setter alike.
static ov_obj_t filter_arg(ov_obj_t o) { return ov_arg_validate_type_or_none(o, &synthio_biquad_type, OV_QSTR_filter); }

// Must stay in step with the rows below, since these values index the parsed arguments: ARG_filter
// is 8 and filter is the ninth row. Inserting an argument in only one of the two would shift all
// the later ones.
enum {
    ARG_frequency,
    ARG_panning,
    ARG_amplitude,
    ARG_bend,
    ARG_waveform,
    ARG_waveform_loop_start,
    ARG_waveform_loop_end,
    ARG_envelope,
    ARG_filter,
    ARG_ring_frequency,
    ARG_ring_bend,
    ARG_ring_waveform,
    ARG_ring_waveform_loop_start,
    ARG_ring_waveform_loop_end,
};

// frequency is the only required argument and the only one allowed by position. The print function
// uses the same rows as its list of properties.
static const ov_arg_t allowed[] = {
    {OV_QSTR_frequency, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
    {OV_QSTR_panning, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_amplitude, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(1)}},
    {OV_QSTR_bend, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_waveform, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    {OV_QSTR_waveform_loop_start, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_waveform_loop_end, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(16384)}},
    {OV_QSTR_envelope, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    {OV_QSTR_filter, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    {OV_QSTR_ring_frequency, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_ring_bend, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_ring_waveform, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    {OV_QSTR_ring_waveform_loop_start, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_ring_waveform_loop_end, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(16384)}},
};

static ov_obj_t synthio_note_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Everything is checked before the note exists.
    ov_float_t frequency = frequency_arg(args[ARG_frequency].u_obj, OV_QSTR_frequency);
    ov_float_t ring_frequency = frequency_arg(args[ARG_ring_frequency].u_obj, OV_QSTR_ring_frequency);
    // synthio_note_set_envelope is given an already checked envelope, here and in the property
    // setter.
    ov_obj_t envelope = synthio_envelope_validate(args[ARG_envelope].u_obj, OV_QSTR_envelope);
    ov_obj_t filter = filter_arg(args[ARG_filter].u_obj);
    auto *self = ov_obj_malloc(synthio_note_obj_t, &synthio_note_type);
    // From here to the filter state, the fields get a defined "nothing set" state: None objects,
    // null buffers and zero lengths. The setters further down then never meet leftover memory.
    self->waveform_obj = self->ring_waveform_obj = self->envelope_obj = ov_const_none;
    self->waveform_buf = self->ring_waveform_buf = nullptr;
    self->waveform_len = self->ring_waveform_len = 0;
    // The constructor takes no sample rate, so the note starts with 0 for it.
    self->sample_rate = 0;
    self->ring_frequency_bent = 0;
    // Value-initialises the whole filter state, so a new note does not start with another note's
    // filter history.
    self->filter_state = {};
    // The slot arguments are handed over as raw script objects, with the argument's own name.
    synthio_block_assign_slot(args[ARG_panning].u_obj, &self->panning, OV_QSTR_panning);
    synthio_block_assign_slot(args[ARG_amplitude].u_obj, &self->amplitude, OV_QSTR_amplitude);
    synthio_block_assign_slot(args[ARG_bend].u_obj, &self->bend, OV_QSTR_bend);
    synthio_block_assign_slot(args[ARG_ring_bend].u_obj, &self->ring_bend, OV_QSTR_ring_bend);
    synthio_block_assign_slot(args[ARG_waveform_loop_start].u_obj, &self->waveform_loop_start,
                              OV_QSTR_waveform_loop_start);
    synthio_block_assign_slot(args[ARG_waveform_loop_end].u_obj, &self->waveform_loop_end, OV_QSTR_waveform_loop_end);
    synthio_block_assign_slot(args[ARG_ring_waveform_loop_start].u_obj, &self->ring_waveform_loop_start,
                              OV_QSTR_ring_waveform_loop_start);
    synthio_block_assign_slot(args[ARG_ring_waveform_loop_end].u_obj, &self->ring_waveform_loop_end,
                              OV_QSTR_ring_waveform_loop_end);
    // These are the functions the property setters call too, so a value given at construction is
    // stored the same way as one assigned later. They come after the neutral values above, which
    // would otherwise wipe out what they store.
    synthio_note_set_frequency(self, frequency);
    synthio_note_set_ring_frequency(self, ring_frequency);
    synthio_note_set_waveform(self, args[ARG_waveform].u_obj);
    synthio_note_set_ring_waveform(self, args[ARG_ring_waveform].u_obj);
    synthio_note_set_envelope(self, envelope);
    // Needs no setter function, as the object reference is all that is kept and its type was
    // checked at the top.
    self->filter_obj = filter;
    return ov_obj_from_ptr(self);
}

// Block-input properties: the slot's object is what reads back.
#define NOTE_BLOCK_PROPERTY(name)                                                                                      \
    static ov_obj_t synthio_note_get_##name(ov_obj_t self_in) { return synthio_block_slot_obj(&note(self_in)->name); } \
    static ov_obj_t synthio_note_set_##name(ov_obj_t self_in, ov_obj_t value) {                                        \
        synthio_block_assign_slot(value, &note(self_in)->name, OV_QSTR_##name);                                        \
        return ov_const_none;                                                                                          \
    }                                                                                                                  \
    SYNTHIO_RW_PROPERTY(synthio_note, name)

// Each line here needs a slot field and a qstr with exactly this name. ring_bend, for instance,
// becomes a getter, a setter and synthio_note_ring_bend_obj for the locals table.
NOTE_BLOCK_PROPERTY(panning);
NOTE_BLOCK_PROPERTY(amplitude);
NOTE_BLOCK_PROPERTY(bend);
NOTE_BLOCK_PROPERTY(ring_bend);
NOTE_BLOCK_PROPERTY(waveform_loop_start);
NOTE_BLOCK_PROPERTY(waveform_loop_end);
NOTE_BLOCK_PROPERTY(ring_waveform_loop_start);
NOTE_BLOCK_PROPERTY(ring_waveform_loop_end);

static ov_obj_t synthio_note_get_frequency(ov_obj_t self_in) { return ov_obj_new_float(note(self_in)->frequency); }
// The trailing underscore keeps this script-facing wrapper apart from the shared
// synthio_note_set_frequency, which takes a note pointer and a float and is called in the body.
static ov_obj_t synthio_note_set_frequency_(ov_obj_t self_in, ov_obj_t value) {
    synthio_note_set_frequency(note(self_in), frequency_arg(value, OV_QSTR_frequency));
    return ov_const_none;
}
// The property macro builds the setter's name from the type and property names, which would hit
// the shared function. While this define is active that name leads to the underscored wrapper
// instead. It must come after the wrapper's body, or the call in there would turn into a call to
// itself, and be undefined straight after, so later code reaches the shared function again.
#define synthio_note_set_frequency synthio_note_set_frequency_
SYNTHIO_RW_PROPERTY(synthio_note, frequency);
#undef synthio_note_set_frequency

static ov_obj_t synthio_note_get_ring_frequency(ov_obj_t self_in) {
    return ov_obj_new_float(note(self_in)->ring_frequency);
}
static ov_obj_t synthio_note_set_ring_frequency_(ov_obj_t self_in, ov_obj_t value) {
    // The range check runs first as an argument, so a refused value leaves the stored frequency
    // unchanged.
    synthio_note_set_ring_frequency(note(self_in), frequency_arg(value, OV_QSTR_ring_frequency));
    return ov_const_none;
}
// Same redirection as for frequency, again placed after the wrapper that calls the real function.
#define synthio_note_set_ring_frequency synthio_note_set_ring_frequency_
SYNTHIO_RW_PROPERTY(synthio_note, ring_frequency);
#undef synthio_note_set_ring_frequency

// Hands back the script's waveform object, not the buffer pointer or length stored beside it.
static ov_obj_t synthio_note_get_waveform(ov_obj_t self_in) { return note(self_in)->waveform_obj; }
static ov_obj_t synthio_note_set_waveform_(ov_obj_t self_in, ov_obj_t value) {
    // Goes through the shared function and does not write waveform_obj directly, because the
    // buffer pointer and length have to change along with the object.
    synthio_note_set_waveform(note(self_in), value);
    return ov_const_none;
}
#define synthio_note_set_waveform synthio_note_set_waveform_
SYNTHIO_RW_PROPERTY(synthio_note, waveform);
#undef synthio_note_set_waveform

static ov_obj_t synthio_note_get_ring_waveform(ov_obj_t self_in) { return note(self_in)->ring_waveform_obj; }
static ov_obj_t synthio_note_set_ring_waveform_(ov_obj_t self_in, ov_obj_t value) {
    // The ring waveform has its own object, buffer and length, so changing it does not involve the
    // main waveform.
    synthio_note_set_ring_waveform(note(self_in), value);
    return ov_const_none;
}
#define synthio_note_set_ring_waveform synthio_note_set_ring_waveform_
SYNTHIO_RW_PROPERTY(synthio_note, ring_waveform);
#undef synthio_note_set_ring_waveform

static ov_obj_t synthio_note_get_envelope(ov_obj_t self_in) { return note(self_in)->envelope_obj; }
static ov_obj_t synthio_note_set_envelope_(ov_obj_t self_in, ov_obj_t value) {
    // Validation comes first; when it raises, the note keeps its previous envelope.
    synthio_note_set_envelope(note(self_in), synthio_envelope_validate(value, OV_QSTR_envelope));
    return ov_const_none;
}
#define synthio_note_set_envelope synthio_note_set_envelope_
SYNTHIO_RW_PROPERTY(synthio_note, envelope);
#undef synthio_note_set_envelope

static ov_obj_t synthio_note_get_filter(ov_obj_t self_in) { return note(self_in)->filter_obj; }
static ov_obj_t synthio_note_set_filter(ov_obj_t self_in, ov_obj_t value) {
    // A value of the wrong type raises before the store, and the old filter stays. Only the
    // reference is replaced: filter_state is not cleared here, so it carries over to the new
    // filter.
    note(self_in)->filter_obj = filter_arg(value);
    return ov_const_none;
}
// No define is needed around this one, as the setter already has the name the macro builds.
SYNTHIO_RW_PROPERTY(synthio_note, filter);

static void synthio_note_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t) {
    // Reads back each property named in the argument table, so a printed note shows its current
    // settings and not those it was built with.
    properties_print_helper(print, self_in, allowed, OV_ARRAY_SIZE(allowed));
}

// Every argument needs a row here, for scripts to reach it as a property and for printing to find
// it.
static const ov_rom_map_elem_t synthio_note_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_frequency), OV_ROM_PTR(&synthio_note_frequency_obj)},
    {OV_ROM_QSTR(OV_QSTR_panning), OV_ROM_PTR(&synthio_note_panning_obj)},
    {OV_ROM_QSTR(OV_QSTR_amplitude), OV_ROM_PTR(&synthio_note_amplitude_obj)},
    {OV_ROM_QSTR(OV_QSTR_bend), OV_ROM_PTR(&synthio_note_bend_obj)},
    {OV_ROM_QSTR(OV_QSTR_waveform), OV_ROM_PTR(&synthio_note_waveform_obj)},
    {OV_ROM_QSTR(OV_QSTR_waveform_loop_start), OV_ROM_PTR(&synthio_note_waveform_loop_start_obj)},
    {OV_ROM_QSTR(OV_QSTR_waveform_loop_end), OV_ROM_PTR(&synthio_note_waveform_loop_end_obj)},
    {OV_ROM_QSTR(OV_QSTR_envelope), OV_ROM_PTR(&synthio_note_envelope_obj)},
    {OV_ROM_QSTR(OV_QSTR_filter), OV_ROM_PTR(&synthio_note_filter_obj)},
    {OV_ROM_QSTR(OV_QSTR_ring_frequency), OV_ROM_PTR(&synthio_note_ring_frequency_obj)},
    {OV_ROM_QSTR(OV_QSTR_ring_bend), OV_ROM_PTR(&synthio_note_ring_bend_obj)},
    {OV_ROM_QSTR(OV_QSTR_ring_waveform), OV_ROM_PTR(&synthio_note_ring_waveform_obj)},
    {OV_ROM_QSTR(OV_QSTR_ring_waveform_loop_start), OV_ROM_PTR(&synthio_note_ring_waveform_loop_start_obj)},
    {OV_ROM_QSTR(OV_QSTR_ring_waveform_loop_end), OV_ROM_PTR(&synthio_note_ring_waveform_loop_end_obj)},
};
static OV_DEFINE_CONST_DICT(synthio_note_locals, synthio_note_locals_table);

// The descriptor flag goes with the property objects listed above.
OV_DEFINE_CONST_OBJ_TYPE(synthio_note_type, OV_QSTR_Note, OV_TYPEBIT_HAS_DESCRIPTORS, make_new, synthio_note_make_new,
                         print, synthio_note_print, locals_dict, (ov_obj_dict_t *)&synthio_note_locals);
