// synthio.Synthesizer(*, sample_rate=11025, channel_count=1, waveform=None, envelope=None).
#include "shared-module/synthio/Synthesizer.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/enum.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/Note.h"

// Exposes the synthesizer to scripts as a type that is both a note controller and an audio sample
// source. The constructor validates its arguments, allocates the object and hands it to the
// common_hal construct function; later calls unwrap self through checked() and pass work on to the
// common_hal functions. Note arguments take one path, for_each_note, which accepts a single note
// or an iterable and validates each item before acting on it. Getters that read the voice arrays
// do so under the audiosample lock and build their result objects after it is released. Sound
// itself is pulled through the audiosample protocol table near the end.
static ov_obj_t synthio_synthesizer_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                             const ov_obj_t *all_args) {
    // These indices address args[], so their order must stay the same as the rows of allowed[].
    enum { ARG_sample_rate, ARG_channel_count, ARG_waveform, ARG_envelope };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_sample_rate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 11025}},
        {OV_QSTR_channel_count, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_waveform, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_envelope, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The upper bound is the largest signed 32-bit value, so the later cast to uint32_t cannot
    // change the number. Zero is refused.
    ov_int_t sample_rate = ov_arg_validate_int_range(args[ARG_sample_rate].u_int, 1, 0x7FFFFFFF, OV_QSTR_sample_rate);
    // Mono or stereo; 0 and 3 both raise, and the cast to uint8_t below loses nothing.
    ov_int_t channels = ov_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, OV_QSTR_channel_count);
    ov_obj_t waveform = synthio_waveform_validate(args[ARG_waveform].u_obj, OV_QSTR_waveform);
    ov_obj_t envelope = synthio_envelope_validate(args[ARG_envelope].u_obj, OV_QSTR_envelope);
    // Allocation comes after all four checks, so a bad argument raises before any object exists.
    auto *self = ov_obj_malloc(synthio_synthesizer_obj_t, &synthio_synthesizer_type);
    common_hal_synthio_synthesizer_construct(self, (uint32_t)sample_rate, (uint8_t)channels, waveform, envelope);
    return ov_obj_from_ptr(self);
}

// Unwraps self and runs the deinit check on the embedded sample base before any other state is
// touched. Methods and properties defined here go through it, apart from deinit and __exit__,
// which must still work on an object that is already shut down.
static synthio_synthesizer_obj_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<synthio_synthesizer_obj_t>(self_in);
    audiosample_check_for_deinit(&self->synth.base);
    return self;
}

// Calls fun for one note or for each note of an iterable.
static void for_each_note(synthio_synthesizer_obj_t *self, ov_obj_t notes,
                          void (*fun)(synthio_synthesizer_obj_t *, ov_obj_t)) {
    // The small-int test comes first because such a value is not a pointer to an object. With 60
    // the callback runs once; with (60, 64) it runs twice. A float has no iterator, so it lands
    // here too and synthio_note_validate raises the TypeError, which names the note rather than
    // complaining about iteration.
    if (ov_obj_is_small_int(notes) || ov_obj_is_type(notes, &synthio_note_type) ||
        ov_obj_is_type(notes, &ov_type_int) || ov_obj_get_type(notes)->slot_index_iter == 0) {
        // One note (anything that is not iterable is reported as a bad note).
        fun(self, synthio_note_validate(notes));
        // Without this return a single note would go on to ov_getiter below.
        return;
    }
    // Working space for the iterator, so it has to stay in scope until the loop has finished.
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(notes, &buf);
    ov_obj_t item;
    // An empty iterable ends at once with no calls. Items are validated one at a time, so a bad
    // third item raises after the first two have already been pressed or released.
    while ((item = ov_iternext(it)) != OV_ITER_DONE) {
        fun(self, synthio_note_validate(item));
    }
}

// Takes the synthesizer only to match the shape of the note callbacks; the reset touches nothing
// but the LFO. The type check must come before the cast, since the items come straight from the
// script.
static void retrigger_one(synthio_synthesizer_obj_t *, ov_obj_t lfo) {
    ov_arg_validate_type(lfo, &synthio_lfo_type, OV_QSTR_retrigger);
    auto *l = ov_obj_to_ptr<synthio_lfo_obj_t>(lfo);
    // Clears the accumulated phase, so the LFO starts its cycle again.
    l->accum = 0;
}

// With no argument the empty tuple stands in, so the call presses nothing but still fails on a
// deinitialized object.
static ov_obj_t synthio_synthesizer_press(size_t n_args, const ov_obj_t *args) {
    for_each_note(checked(args[0]), n_args > 1 ? args[1] : ov_const_empty_tuple, common_hal_synthio_synthesizer_press);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(synthio_synthesizer_press_obj, 1, 2, synthio_synthesizer_press);

static ov_obj_t synthio_synthesizer_release(size_t n_args, const ov_obj_t *args) {
    for_each_note(checked(args[0]), n_args > 1 ? args[1] : ov_const_empty_tuple,
                  common_hal_synthio_synthesizer_release);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(synthio_synthesizer_release_obj, 1, 2, synthio_synthesizer_release);

// Runs three steps in a fixed order: release, press, retrigger. A note given in both lists is
// therefore released first and ends up pressed; the opposite order would leave it releasing. An
// exception in one step leaves the earlier steps in effect.
static ov_obj_t synthio_synthesizer_change(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_release, ARG_press, ARG_retrigger };
    // Each default is an empty tuple, so an omitted argument becomes a loop over nothing and needs
    // no special case.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_release, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_PTR(&ov_const_empty_tuple_obj)}},
        {OV_QSTR_press, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_PTR(&ov_const_empty_tuple_obj)}},
        {OV_QSTR_retrigger, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_PTR(&ov_const_empty_tuple_obj)}},
    };
    auto *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // Self is skipped here because it was already taken from pos_args[0].
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    for_each_note(self, args[ARG_release].u_obj, common_hal_synthio_synthesizer_release);
    for_each_note(self, args[ARG_press].u_obj, common_hal_synthio_synthesizer_press);
    ov_obj_t r = args[ARG_retrigger].u_obj;
    // A lone LFO is accepted as well as an iterable of them, and must be caught before ov_getiter
    // is asked to iterate over it.
    if (ov_obj_is_type(r, &synthio_lfo_type)) {
        retrigger_one(self, r);
    } else {
        ov_obj_iter_buf_t buf;
        ov_obj_t it = ov_getiter(r, &buf);
        ov_obj_t item;
        while ((item = ov_iternext(it)) != OV_ITER_DONE) {
            retrigger_one(self, item);
        }
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(synthio_synthesizer_change_obj, 1, synthio_synthesizer_change);

static ov_obj_t synthio_synthesizer_release_all(ov_obj_t self_in) {
    common_hal_synthio_synthesizer_release_all(checked(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_synthesizer_release_all_obj, synthio_synthesizer_release_all);

// Releasing has to come first, or the notes just pressed would be released as well. The notes are
// validated only while being pressed, so a bad one raises after the old ones have been let go.
static ov_obj_t synthio_synthesizer_release_all_then_press(ov_obj_t self_in, ov_obj_t notes) {
    auto *self = checked(self_in);
    common_hal_synthio_synthesizer_release_all(self);
    for_each_note(self, notes, common_hal_synthio_synthesizer_press);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(synthio_synthesizer_release_all_then_press_obj,
                                 synthio_synthesizer_release_all_then_press);

// Skips checked() on purpose of its contract: this wrapper does not reject a second call or a with
// block that ends after an explicit deinit.
static ov_obj_t synthio_synthesizer_deinit(ov_obj_t self_in) {
    common_hal_synthio_synthesizer_deinit(ov_obj_to_ptr<synthio_synthesizer_obj_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_synthesizer_deinit_obj, synthio_synthesizer_deinit);

// Returns the same object, so "with Synthesizer() as s" binds s to the synthesizer itself.
static ov_obj_t synthio_synthesizer_enter(ov_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_synthesizer_enter_obj, synthio_synthesizer_enter);
// Accepts up to three values after self, the exception details a with statement passes, and
// ignores them. The None result lets an exception from the block carry on.
static ov_obj_t synthio_synthesizer_exit(size_t, const ov_obj_t *args) { return synthio_synthesizer_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(synthio_synthesizer_exit_obj, 1, 4, synthio_synthesizer_exit);

static ov_obj_t synthio_synthesizer_get_envelope(ov_obj_t self_in) { return checked(self_in)->synth.envelope_obj; }
static ov_obj_t synthio_synthesizer_set_envelope(ov_obj_t self_in, ov_obj_t value) {
    synthio_synth_set_envelope(&checked(self_in)->synth, synthio_envelope_validate(value, OV_QSTR_envelope));
    return ov_const_none;
}
// The macro pastes names together, so it needs functions called exactly _get_envelope and
// _set_envelope, and it produces the synthio_synthesizer_envelope_obj used in the locals table.
SYNTHIO_RW_PROPERTY(synthio_synthesizer, envelope);

static ov_obj_t synthio_synthesizer_get_max_polyphony(ov_obj_t self_in) {
    checked(self_in);
    return ov_obj_new_small_int(SYNTHIO_MAX_POLYPHONY);
}
SYNTHIO_RO_PROPERTY(synthio_synthesizer, max_polyphony);

// Lists the notes still held down. A slot holding None is free, and one in the release state is
// still fading out, so both are left out.
static ov_obj_t synthio_synthesizer_get_pressed(ov_obj_t self_in) {
    auto *self = checked(self_in);
    // Sized for every voice, so n cannot run past the end, and kept on the stack so nothing is
    // allocated while the lock is held.
    ov_obj_t items[SYNTHIO_MAX_POLYPHONY];
    size_t n = 0;
    audiosample_lock();
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; ++i) {
        if (self->synth.span.note_obj[i] != ov_const_none &&
            self->synth.envelope_state[i].state != SYNTHIO_ENVELOPE_STATE_RELEASE) {
            items[n++] = self->synth.span.note_obj[i];
        }
    }
    audiosample_unlock();
    // The tuple is allocated only after unlocking, so the lock is held just for the copy.
    return ov_obj_new_tuple(n, items);
}
SYNTHIO_RO_PROPERTY(synthio_synthesizer, pressed);

// Hands out the stored object itself, so changes a script makes to it are seen by the synthesizer.
static ov_obj_t synthio_synthesizer_get_blocks(ov_obj_t self_in) { return checked(self_in)->blocks; }
SYNTHIO_RO_PROPERTY(synthio_synthesizer, blocks);

// Returns (state, level) for one note, or (None, 0.0) when no voice holds it. Validation runs
// before the lock is taken, because an exception raised in between would skip the unlock.
static ov_obj_t synthio_synthesizer_note_info(ov_obj_t self_in, ov_obj_t note) {
    auto *self = checked(self_in);
    synthio_note_validate(note);
    audiosample_lock();
    int chan = synthio_span_find(&self->synth, note);
    // Copies the whole envelope state while locked, so state and level belong to the same moment.
    // The index is tested first because a missing note gives a negative one.
    synthio_envelope_state_t st = chan >= 0 ? self->synth.envelope_state[chan] : synthio_envelope_state_t{};
    audiosample_unlock();
    ov_obj_t items[2] = {ov_const_none, ov_obj_new_float(0.0f)};
    if (chan >= 0) {
        items[0] = tw_enum_find(&synthio_envelope_state_type, st.state);
        // Scales the integer level to a float: 32767 becomes 1.0 and 16384 about 0.5.
        items[1] = ov_obj_new_float(st.level / 32767.0f);
    }
    return ov_obj_new_tuple(2, items);
}
static OV_DEFINE_CONST_FUN_OBJ_2(synthio_synthesizer_note_info_obj, synthio_synthesizer_note_info);

// change and release_then_press are two names for one function object, so an edit to that function
// alters both.
static const ov_rom_map_elem_t synthio_synthesizer_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_press), OV_ROM_PTR(&synthio_synthesizer_press_obj)},
    {OV_ROM_QSTR(OV_QSTR_release), OV_ROM_PTR(&synthio_synthesizer_release_obj)},
    {OV_ROM_QSTR(OV_QSTR_release_all), OV_ROM_PTR(&synthio_synthesizer_release_all_obj)},
    {OV_ROM_QSTR(OV_QSTR_change), OV_ROM_PTR(&synthio_synthesizer_change_obj)},
    {OV_ROM_QSTR(OV_QSTR_release_then_press), OV_ROM_PTR(&synthio_synthesizer_change_obj)},
    {OV_ROM_QSTR(OV_QSTR_release_all_then_press), OV_ROM_PTR(&synthio_synthesizer_release_all_then_press_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&synthio_synthesizer_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&synthio_synthesizer_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&synthio_synthesizer_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_envelope), OV_ROM_PTR(&synthio_synthesizer_envelope_obj)},
    {OV_ROM_QSTR(OV_QSTR_max_polyphony), OV_ROM_PTR(&synthio_synthesizer_max_polyphony_obj)},
    {OV_ROM_QSTR(OV_QSTR_pressed), OV_ROM_PTR(&synthio_synthesizer_pressed_obj)},
    {OV_ROM_QSTR(OV_QSTR_note_info), OV_ROM_PTR(&synthio_synthesizer_note_info_obj)},
    {OV_ROM_QSTR(OV_QSTR_blocks), OV_ROM_PTR(&synthio_synthesizer_blocks_obj)},
    AUDIOSAMPLE_FIELDS,
};
static OV_DEFINE_CONST_DICT(synthio_synthesizer_locals, synthio_synthesizer_locals_table);

// Audio consumers reach the synthesizer through these two functions, not through the
// script-visible methods.
static const audiosample_p_t synthio_synthesizer_proto = {
    OV_QSTR_protocol_audiosample, synthio_synthesizer_reset_buffer, synthio_synthesizer_get_buffer};

// The descriptor flag matters because the locals dict holds property objects such as envelope and
// pressed, which must be evaluated on access instead of being returned as they are.
OV_DEFINE_CONST_OBJ_TYPE(synthio_synthesizer_type, OV_QSTR_Synthesizer, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         synthio_synthesizer_make_new, protocol, &synthio_synthesizer_proto, locals_dict,
                         (ov_obj_dict_t *)&synthio_synthesizer_locals);
