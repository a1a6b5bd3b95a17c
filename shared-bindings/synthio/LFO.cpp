// synthio.LFO(waveform=None, *, rate=1, scale=1, offset=0, phase_offset=0,
// once=False, interpolate=True).
#include "shared-module/synthio/LFO.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/hardware_object.h"

// Gives scripts a low-frequency oscillator, synthio.LFO, whose output is computed elsewhere by
// common_hal_synthio_lfo_tick and cached in the object. The constructor fills the waveform, four
// input slots and two flags, then evaluates once so there is a result to read. Property setters
// change those inputs without evaluating again, and the value and phase getters just report cached
// state. One argument table drives both parsing and printing.
static synthio_lfo_obj_t *lfo(ov_obj_t o) { return ov_obj_to_ptr<synthio_lfo_obj_t>(o); }

// These index the parsed arguments, so their order must follow the rows of the table below:
// ARG_rate is 1 and rate is the second row.
enum { ARG_waveform, ARG_rate, ARG_scale, ARG_offset, ARG_phase_offset, ARG_once, ARG_interpolate };
// Kept at file scope because the print function walks the same rows. Only waveform may be given by
// position; the others are keyword-only.
static const ov_arg_t allowed[] = {
    {OV_QSTR_waveform, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    {OV_QSTR_rate, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(1)}},
    {OV_QSTR_scale, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(1)}},
    {OV_QSTR_offset, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_phase_offset, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_once, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    {OV_QSTR_interpolate, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
};

static ov_obj_t synthio_lfo_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    auto *self = ov_obj_malloc(synthio_lfo_obj_t, &synthio_lfo_type);
    // Gives the plain fields a known state before the object is handed to the waveform setter and
    // the tick function.
    self->waveform_obj = ov_const_none;
    self->accum = 0;
    self->once = args[ARG_once].u_bool;
    self->interpolate = args[ARG_interpolate].u_bool;
    // The argument is passed on unchecked, through the same call the property setter uses, so both
    // routes accept the same waveforms.
    common_hal_synthio_lfo_set_waveform(self, args[ARG_waveform].u_obj);
    synthio_block_assign_slot(args[ARG_rate].u_obj, &self->rate, OV_QSTR_rate);
    synthio_block_assign_slot(args[ARG_scale].u_obj, &self->scale, OV_QSTR_scale);
    synthio_block_assign_slot(args[ARG_offset].u_obj, &self->offset, OV_QSTR_offset);
    synthio_block_assign_slot(args[ARG_phase_offset].u_obj, &self->phase_offset, OV_QSTR_phase_offset);
    // Valid at once: one evaluation with no time elapsed.
    self->base.last_tick = synthio_global_tick;
    // Has to stay last: it works on the object alone, so waveform, flags and slots must already be
    // in place. Storing the result lets a script read value before anything has advanced the LFO.
    self->base.value = common_hal_synthio_lfo_tick(self, 0.0f);
    return ov_obj_from_ptr(self);
}

#define LFO_BLOCK_PROPERTY(name)                                                                                     \
    static ov_obj_t synthio_lfo_get_##name(ov_obj_t self_in) { return synthio_block_slot_obj(&lfo(self_in)->name); } \
    static ov_obj_t synthio_lfo_set_##name(ov_obj_t self_in, ov_obj_t value) {                                       \
        synthio_block_assign_slot(value, &lfo(self_in)->name, OV_QSTR_##name);                                       \
        return ov_const_none;                                                                                        \
    }                                                                                                                \
    SYNTHIO_RW_PROPERTY(synthio_lfo, name)

// The name is at once the struct field, the qstr suffix and part of the function names, so all
// must agree. rate yields synthio_lfo_get_rate, synthio_lfo_set_rate and the property listed as
// synthio_lfo_rate_obj. Assigning fills the slot only; value keeps its cached result until the
// next evaluation.
LFO_BLOCK_PROPERTY(rate);
LFO_BLOCK_PROPERTY(scale);
LFO_BLOCK_PROPERTY(offset);
LFO_BLOCK_PROPERTY(phase_offset);

static ov_obj_t synthio_lfo_get_waveform(ov_obj_t self_in) { return lfo(self_in)->waveform_obj; }
static ov_obj_t synthio_lfo_set_waveform(ov_obj_t self_in, ov_obj_t value) {
    common_hal_synthio_lfo_set_waveform(lfo(self_in), value);
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_lfo, waveform);

static ov_obj_t synthio_lfo_get_once(ov_obj_t self_in) { return ov_obj_new_bool(lfo(self_in)->once); }
static ov_obj_t synthio_lfo_set_once(ov_obj_t self_in, ov_obj_t value) {
    // Any object is taken by its truth value, so 0 or None reads back as False and 2 as True. The
    // phase is left where it is.
    lfo(self_in)->once = ov_obj_is_true(value);
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_lfo, once);

static ov_obj_t synthio_lfo_get_interpolate(ov_obj_t self_in) { return ov_obj_new_bool(lfo(self_in)->interpolate); }
static ov_obj_t synthio_lfo_set_interpolate(ov_obj_t self_in, ov_obj_t value) {
    lfo(self_in)->interpolate = ov_obj_is_true(value);
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_lfo, interpolate);

// Returns the cached result without advancing the oscillator, so two reads with no evaluation
// between them agree.
static ov_obj_t synthio_lfo_get_value(ov_obj_t self_in) { return ov_obj_new_float(lfo(self_in)->base.value); }
SYNTHIO_RO_PROPERTY(synthio_lfo, value);

// Reports the accumulator alone; phase_offset is not added in.
static ov_obj_t synthio_lfo_get_phase(ov_obj_t self_in) { return ov_obj_new_float(lfo(self_in)->accum); }
SYNTHIO_RO_PROPERTY(synthio_lfo, phase);

static ov_obj_t synthio_lfo_retrigger(ov_obj_t self_in) {
    // Only the accumulator is cleared. Right after this call phase reads 0, but value still shows
    // the last evaluated output until the next evaluation.
    lfo(self_in)->accum = 0;
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(synthio_lfo_retrigger_obj, synthio_lfo_retrigger);

static void synthio_lfo_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t) {
    // The helper reads the properties named in the argument table, so each row there needs a
    // readable property of the same name. value and phase are not arguments and are not printed.
    properties_print_helper(print, self_in, allowed, OV_ARRAY_SIZE(allowed));
}

// Must cover every name in the argument table, or printing has no property to read for it.
static const ov_rom_map_elem_t synthio_lfo_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_waveform), OV_ROM_PTR(&synthio_lfo_waveform_obj)},
    {OV_ROM_QSTR(OV_QSTR_rate), OV_ROM_PTR(&synthio_lfo_rate_obj)},
    {OV_ROM_QSTR(OV_QSTR_scale), OV_ROM_PTR(&synthio_lfo_scale_obj)},
    {OV_ROM_QSTR(OV_QSTR_offset), OV_ROM_PTR(&synthio_lfo_offset_obj)},
    {OV_ROM_QSTR(OV_QSTR_phase_offset), OV_ROM_PTR(&synthio_lfo_phase_offset_obj)},
    {OV_ROM_QSTR(OV_QSTR_once), OV_ROM_PTR(&synthio_lfo_once_obj)},
    {OV_ROM_QSTR(OV_QSTR_interpolate), OV_ROM_PTR(&synthio_lfo_interpolate_obj)},
    {OV_ROM_QSTR(OV_QSTR_value), OV_ROM_PTR(&synthio_lfo_value_obj)},
    {OV_ROM_QSTR(OV_QSTR_phase), OV_ROM_PTR(&synthio_lfo_phase_obj)},
    {OV_ROM_QSTR(OV_QSTR_retrigger), OV_ROM_PTR(&synthio_lfo_retrigger_obj)},
};
static OV_DEFINE_CONST_DICT(synthio_lfo_locals, synthio_lfo_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(synthio_lfo_type, OV_QSTR_LFO, OV_TYPEBIT_HAS_DESCRIPTORS, make_new, synthio_lfo_make_new,
                         print, synthio_lfo_print, locals_dict, (ov_obj_dict_t *)&synthio_lfo_locals);
