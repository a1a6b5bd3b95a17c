// Module synthio: its classes, Envelope (a named tuple), EnvelopeState,
// the pitch conversions and from_file (a format-0 Standard MIDI File).
#include "shared-bindings/synthio/__init__.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util/enum.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/Math.h"
#include "shared-module/synthio/MidiTrack.h"
#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/Synthesizer.h"

// ---- Envelope --------------------------------------------------------------------

static const qstr envelope_fields[5] = {OV_QSTR_attack_time, OV_QSTR_decay_time, OV_QSTR_release_time,
                                        OV_QSTR_attack_level, OV_QSTR_sustain_level};

// Builds an Envelope by filling five floats in field order and then relabelling a plain tuple.
// Envelope() gives (0.1, 0.05, 0.2, 1.0, 0.8).
static ov_obj_t envelope_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    // One index runs through this table, envelope_fields and defaults, so all three must keep the
    // same order. OV_NO_OBJECT marks an omitted argument, which keeps it distinct from an explicit
    // None.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_attack_time, OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_decay_time, OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_release_time, OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_attack_level, OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_sustain_level, OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
    };
    static const float defaults[5] = {0.1f, 0.05f, 0.2f, 1.0f, 0.8f};
    ov_arg_val_t args[5];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, 5, allowed, args);
    ov_obj_t items[5];
    for (int i = 0; i < 5; ++i) {
        ov_float_t f =
            args[i].u_obj == OV_NO_OBJECT ? defaults[i] : ov_arg_validate_type_float(args[i].u_obj, envelope_fields[i]);
        // The first three fields are times with no upper limit; the last two are levels between 0
        // and 1.
        if (i < 3) {
            // Written as a negated comparison so that NaN is refused too; f < 0 would be false for
            // NaN and let it through.
            if (!(f >= 0)) {
                ov_raise_ValueError_varg("%q must be >= %d", envelope_fields[i], 0);
            }
        } else {
            ov_arg_validate_float_range(f, 0, 1, envelope_fields[i]);
        }
        items[i] = ov_obj_new_float(f);
    }
    ov_obj_t t = ov_obj_new_tuple(5, items);
    // The object keeps the tuple's memory layout and only its type pointer changes. That is why
    // the print and attribute handlers can cast to ov_obj_tuple_t and the tuple's own operators
    // can be reused.
    ov_obj_to_ptr<ov_obj_base_t>(t)->type = type;
    return t;
}

// Prints in keyword form, for example Envelope(attack_time=0.1, decay_time=0.05, ...), pairing
// each item with the field name at the same index.
static void envelope_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    ov_printf(print, "%q(", (qstr)OV_QSTR_Envelope);
    for (size_t i = 0; i < 5; ++i) {
        ov_printf(print, i ? ", %q=" : "%q=", envelope_fields[i]);
        ov_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ov_print_str(print, ")");
}

// Resolves the field names to tuple items. The result goes back through dest, and a name that
// matches no field is passed on to the ordinary lookup.
static void envelope_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    // A load arrives with dest[0] empty; anything else is an attempt to store or delete, which is
    // refused because the fields are immutable.
    if (dest[0] != OV_NO_OBJECT) {
        ov_raise_AttributeError("can't set attribute");
    }
    for (size_t i = 0; i < 5; ++i) {
        // Interned strings are compared by number, so no character comparison is needed.
        if (envelope_fields[i] == attr) {
            dest[0] = ov_obj_to_ptr<ov_obj_tuple_t>(self)->items[i];
            return;
        }
    }
    dest[1] = OV_MARKER_OBJECT; // the tuple's methods
}

// Indexing, iteration and the operators come straight from the tuple type, and naming it as parent
// makes an Envelope count as a tuple.
OV_DEFINE_CONST_OBJ_TYPE(synthio_envelope_type, OV_QSTR_Envelope, OV_TYPEBIT_EQ_ANY_TYPE, make_new, envelope_make_new,
                         print, envelope_print, unary_op, ov_obj_tuple_unary_op, binary_op, ov_obj_tuple_binary_op,
                         attr, envelope_attr, subscr, ov_obj_tuple_subscr, iter, ov_obj_tuple_getiter, parent,
                         &ov_type_tuple);

ov_obj_t synthio_envelope_validate(ov_obj_t obj, qstr arg_name) {
    return ov_arg_validate_type_or_none(obj, &synthio_envelope_type, arg_name);
}

// Accepts a MIDI number from 0 to 127 or a Note and returns it unchanged, so callers can validate
// and pass on in one expression. 127 passes, 128 raises a range error, and a string raises a
// TypeError naming its type.
ov_obj_t synthio_note_validate(ov_obj_t obj) {
    if (ov_obj_is_small_int(obj)) {
        ov_arg_validate_int_range(ov_obj_small_int_value(obj), 0, 127, OV_QSTR_note);
        return obj;
    }
    if (ov_obj_is_type(obj, &synthio_note_type)) {
        return obj;
    }
    // Integers too large for the small-int form are heap objects of this type. They get their own
    // branch so the script sees a range error and not a wrong-type message.
    if (ov_obj_is_type(obj, &ov_type_int)) {
        ov_arg_validate_int_range(ov_obj_get_int(obj), 0, 127, OV_QSTR_note); // a big int: out of range
    }
    ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", OV_QSTR_note, OV_QSTR_int, OV_QSTR_Note,
                            (qstr)ov_obj_get_type(obj)->name);
}

// Parses the waveform purely for the checks that parsing makes; the pointer and length are dropped
// and the original object is returned. None skips the parse and means no waveform was given.
ov_obj_t synthio_waveform_validate(ov_obj_t obj, qstr arg_name) {
    if (obj != ov_const_none) {
        const int16_t *buf;
        uint32_t len;
        synthio_waveform_parse(obj, arg_name, &buf, &len);
    }
    return obj;
}

// ---- EnvelopeState -----------------------------------------------------------------

static const tw_enum_obj_t envelope_state_attack =
    TW_ENUM_MEMBER(synthio_envelope_state_type, SYNTHIO_ENVELOPE_STATE_ATTACK, OV_QSTR_ATTACK);
static const tw_enum_obj_t envelope_state_decay =
    TW_ENUM_MEMBER(synthio_envelope_state_type, SYNTHIO_ENVELOPE_STATE_DECAY, OV_QSTR_DECAY);
static const tw_enum_obj_t envelope_state_sustain =
    TW_ENUM_MEMBER(synthio_envelope_state_type, SYNTHIO_ENVELOPE_STATE_SUSTAIN, OV_QSTR_SUSTAIN);
static const tw_enum_obj_t envelope_state_release =
    TW_ENUM_MEMBER(synthio_envelope_state_type, SYNTHIO_ENVELOPE_STATE_RELEASE, OV_QSTR_RELEASE);

static const ov_rom_map_elem_t envelope_state_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_ATTACK), OV_ROM_PTR(&envelope_state_attack)},
    {OV_ROM_QSTR(OV_QSTR_DECAY), OV_ROM_PTR(&envelope_state_decay)},
    {OV_ROM_QSTR(OV_QSTR_SUSTAIN), OV_ROM_PTR(&envelope_state_sustain)},
    {OV_ROM_QSTR(OV_QSTR_RELEASE), OV_ROM_PTR(&envelope_state_release)},
};
static OV_DEFINE_CONST_DICT(envelope_state_locals, envelope_state_locals_table);

static void envelope_state_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_synthio, self);
}

// There is no make_new slot, so scripts can use the four members but cannot create more.
OV_DEFINE_CONST_OBJ_TYPE(synthio_envelope_state_type, OV_QSTR_EnvelopeState, 0, print, envelope_state_print,
                         locals_dict, (ov_obj_dict_t *)&envelope_state_locals);

// ---- conversions --------------------------------------------------------------------

static ov_float_t voct_to_hz(ov_float_t ctrl) { return exp2f(ctrl - 7) * 8372.0f; }

// One unit of ctrl is one octave: 7 gives 8372 Hz and 0 gives 8372 / 128, about 65.4 Hz. The
// limits of -11 and 11 keep the result between roughly 0.03 Hz and 134 kHz.
static ov_obj_t synthio_voct_to_hz(ov_obj_t arg) {
    ov_float_t ctrl = ov_arg_validate_obj_float_range(arg, -11, 11, OV_QSTR_ctrl);
    return ov_obj_new_float(voct_to_hz(ctrl));
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_voct_to_hz_obj, synthio_voct_to_hz);

static ov_obj_t synthio_midi_to_hz(ov_obj_t arg) {
    ov_float_t note = ov_arg_validate_type_float(arg, OV_QSTR_midi_note);
    // Twelve semitones make one octave, and the offset of 3 lines note 36 up with ctrl 0. Note 69
    // becomes 2.75, and 2^-4.25 * 8372 is about 440 Hz. Fractional notes work because the division
    // is done in floating point.
    return ov_obj_new_float(voct_to_hz(note / 12 - 3));
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_midi_to_hz_obj, synthio_midi_to_hz);

// ---- from_file ------------------------------------------------------------------------

static void read_or_raise(ov_obj_t file, void *buf, size_t n) {
    int err = 0;
    size_t got = ov_stream_read_exactly(file, buf, n, &err);
    // A failed read is always reported as EIO, whatever code the stream gave. It is tested before
    // the length, since a failure can also leave the count short.
    if (err != 0) {
        ov_raise_OSError(EIO);
    }
    // No error but too few bytes means the file ended early, so the file is reported as invalid.
    if (got != n) {
        ov_arg_error_invalid(OV_QSTR_file);
    }
}

// C++ links by parameter types, so a change to this list must be made in the definition as well.
ov_obj_t synthio_miditrack_new(ov_obj_t track, uint32_t tempo, uint32_t sample_rate, ov_obj_t waveform,
                               ov_obj_t envelope);

// Checks every argument first, then reads the file strictly forward: 14 header bytes, 8 bytes of
// chunk heading, then the track data. The file is neither rewound nor closed, so reading starts at
// its current position and the caller keeps ownership.
static ov_obj_t synthio_from_file(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_file, ARG_sample_rate, ARG_waveform, ARG_envelope };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_file, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_sample_rate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 11025}},
        {OV_QSTR_waveform, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_envelope, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_obj_t file = args[ARG_file].u_obj;
    const ov_stream_p_t *stream = ov_get_stream(file);
    // Text streams are refused because the parser needs raw bytes, and a stream without a read
    // function could not be used at all.
    if (stream == nullptr || stream->is_text || stream->read == nullptr) {
        ov_raise_TypeError("file must be a file opened in byte mode");
    }
    ov_int_t sample_rate = ov_arg_validate_int_range(args[ARG_sample_rate].u_int, 1, 0x7FFFFFFF, OV_QSTR_sample_rate);
    // The results can be ignored because both validators return their argument unchanged. Running
    // them before the first read means a bad argument leaves the file position alone.
    synthio_waveform_validate(args[ARG_waveform].u_obj, OV_QSTR_waveform);
    synthio_envelope_validate(args[ARG_envelope].u_obj, OV_QSTR_envelope);

    static const uint8_t header[12] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    uint8_t head[14];
    read_or_raise(file, head, 14);
    // Only the first 12 bytes are compared, which admits single-track format 0 files. The last two
    // hold the time division, which differs from file to file and is decoded next.
    if (memcmp(head, header, 12) != 0) {
        ov_arg_error_invalid(OV_QSTR_file);
    }
    uint32_t tempo;
    // The top bit selects the timing scheme. In the first case the high byte is a negative signed
    // number, so the int8_t cast is essential: bytes 0xE7 and 40 give 25 * 40 = 1000 ticks per
    // second.
    if (head[12] & 0x80) {
        // SMPTE: frames per second (negated) times ticks per frame.
        tempo = (uint32_t)(-(int8_t)head[12]) * head[13];
    } else {
        // At 120 beats a minute there are two beats a second, hence the factor: a division of 480
        // gives 960. The top bit is clear here, so the result is at most 65534.
        tempo = 2u * ((head[12] << 8) | head[13]); // ticks per second at 120 beats a minute
    }
    // Happens when the division is zero, or in the SMPTE case when the ticks per frame are zero. A
    // rate of zero would leave ticks without a duration.
    if (tempo == 0) {
        ov_arg_error_invalid(OV_QSTR_file);
    }
    uint8_t chunk[8];
    read_or_raise(file, chunk, 8);
    // The track must follow the header directly; a different chunk in between is refused, not
    // skipped.
    if (memcmp(chunk, "MTrk", 4) != 0) {
        ov_arg_error_invalid(OV_QSTR_file);
    }
    // Big-endian length: bytes 0, 0, 1, 44 give 300. The first byte is widened to unsigned before
    // shifting because a value of 0x80 or more moved up 24 bits would not fit a signed int.
    uint32_t len = ((uint32_t)chunk[4] << 24) | (chunk[5] << 16) | (chunk[6] << 8) | chunk[7];
    ov_obj_t track = ov_obj_new_bytes_of_zeros(len);
    size_t n;
    // The bytes object is filled in place through its data pointer, which avoids a second buffer.
    // Scripts treat bytes as immutable, so this has to be finished before the object is handed on.
    uint8_t *data = (uint8_t *)ov_obj_str_get_data(track, &n);
    // An empty track is allowed and leaves nothing to read.
    if (len > 0) {
        read_or_raise(file, data, len);
    }
    // Tempo is passed in ticks per second, whichever timing scheme the file used.
    return synthio_miditrack_new(track, tempo, (uint32_t)sample_rate, args[ARG_waveform].u_obj,
                                 args[ARG_envelope].u_obj);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(synthio_from_file_obj, 1, synthio_from_file);

// ---- module ----------------------------------------------------------------------------

static const ov_rom_map_elem_t synthio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_synthio)},
    {OV_ROM_QSTR(OV_QSTR_Biquad), OV_ROM_PTR(&synthio_biquad_type)},
    {OV_ROM_QSTR(OV_QSTR_FilterMode), OV_ROM_PTR(&synthio_filter_mode_type)},
    {OV_ROM_QSTR(OV_QSTR_Math), OV_ROM_PTR(&synthio_math_type)},
    {OV_ROM_QSTR(OV_QSTR_MathOperation), OV_ROM_PTR(&synthio_math_operation_type)},
    {OV_ROM_QSTR(OV_QSTR_MidiTrack), OV_ROM_PTR(&synthio_miditrack_type)},
    {OV_ROM_QSTR(OV_QSTR_Note), OV_ROM_PTR(&synthio_note_type)},
    {OV_ROM_QSTR(OV_QSTR_EnvelopeState), OV_ROM_PTR(&synthio_envelope_state_type)},
    {OV_ROM_QSTR(OV_QSTR_LFO), OV_ROM_PTR(&synthio_lfo_type)},
    {OV_ROM_QSTR(OV_QSTR_Synthesizer), OV_ROM_PTR(&synthio_synthesizer_type)},
    {OV_ROM_QSTR(OV_QSTR_from_file), OV_ROM_PTR(&synthio_from_file_obj)},
    {OV_ROM_QSTR(OV_QSTR_Envelope), OV_ROM_PTR(&synthio_envelope_type)},
    {OV_ROM_QSTR(OV_QSTR_midi_to_hz), OV_ROM_PTR(&synthio_midi_to_hz_obj)},
    {OV_ROM_QSTR(OV_QSTR_voct_to_hz), OV_ROM_PTR(&synthio_voct_to_hz_obj)},
    {OV_ROM_QSTR(OV_QSTR_waveform_max_length), OV_ROM_INT(SYNTHIO_WAVEFORM_MAX_LENGTH)},
};
static OV_DEFINE_CONST_DICT(synthio_module_globals, synthio_module_globals_table);

// A const object at namespace scope has internal linkage in C++, so this extern declaration is
// what makes the definition below visible to other source files.
extern const ov_obj_module_t synthio_module;
const ov_obj_module_t synthio_module = {{&ov_type_module}, (ov_obj_dict_t *)&synthio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_synthio, synthio_module);
