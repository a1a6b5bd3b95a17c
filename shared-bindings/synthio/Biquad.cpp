// synthio.Biquad(mode, frequency, Q=0.7071, A=None) and synthio.FilterMode.
#include "shared-module/synthio/Biquad.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/enum.h"

// Exposes an audio filter's settings to scripts as synthio.Biquad, together with the FilterMode
// enum that selects its kind. The constructor turns the mode member into a number, builds the
// object and stores frequency, Q and A in slots; the property setters later overwrite the same
// slots in place. No filter coefficients are worked out here: this code only parses, stores and
// reads back. Mode numbers travel out through tw_enum_value and return to member objects through
// tw_enum_find.
static synthio_biquad_t *biquad(ov_obj_t o) { return ov_obj_to_ptr<synthio_biquad_t>(o); }

// A of None is a gain of 1: A = 0 would divide by zero in the peak and shelf forms.
static void assign_A(ov_obj_t value, synthio_biquad_t *self) {
    // The swap happens before the slot is filled, so a script that passes None reads back a number
    // from A, not None.
    synthio_block_assign_slot(value == ov_const_none ? ov_obj_new_float(1.0f) : value, &self->A, OV_QSTR_A);
}

static ov_obj_t synthio_biquad_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    enum { ARG_mode, ARG_frequency, ARG_Q, ARG_A };
    // The row order must match the enum above, which indexes the parsed values. Q's default is
    // only a marker for "not given" and is replaced below; an explicit None for Q is not replaced
    // and reaches the slot assignment as it is.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_mode, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_frequency, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_Q, OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_A, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Resolved before the allocation, so a mode that is rejected leaves no half-built filter
    // behind.
    uint16_t mode = tw_enum_value(&synthio_filter_mode_type, args[ARG_mode].u_obj, OV_QSTR_mode);
    auto *self = ov_obj_malloc(synthio_biquad_t, &synthio_biquad_type);
    // Runs before the slots are filled, so nothing it sets up can overwrite the caller's
    // frequency, Q or A.
    common_hal_synthio_biquad_construct(self, (synthio_filter_mode)mode);
    synthio_block_assign_slot(args[ARG_frequency].u_obj, &self->f0, OV_QSTR_frequency);
    // Biquad(mode, 1000) gets Q = 0.7071 here, while Biquad(mode, 1000, 2) keeps the 2.
    ov_obj_t q = args[ARG_Q].u_obj == OV_NO_OBJECT ? ov_obj_new_float(0.7071f) : args[ARG_Q].u_obj;
    synthio_block_assign_slot(q, &self->Q, OV_QSTR_Q);
    assign_A(args[ARG_A].u_obj, self);
    return ov_obj_from_ptr(self);
}

static ov_obj_t synthio_biquad_get_mode(ov_obj_t self_in) {
    // The object holds just the number, so the member is looked up again on each read.
    return tw_enum_find(&synthio_filter_mode_type, biquad(self_in)->mode);
}
// There is no setter: a different filter kind needs a new Biquad, while the other three settings
// can change during its life.
SYNTHIO_RO_PROPERTY(synthio_biquad, mode);

static ov_obj_t synthio_biquad_get_frequency(ov_obj_t self_in) { return synthio_block_slot_obj(&biquad(self_in)->f0); }
static ov_obj_t synthio_biquad_set_frequency(ov_obj_t self_in, ov_obj_t value) {
    // Changes this object in place, so a holder of the same Biquad, such as a Note's filter,
    // refers to the new slot content without being reassigned.
    synthio_block_assign_slot(value, &biquad(self_in)->f0, OV_QSTR_frequency);
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_biquad, frequency);

static ov_obj_t synthio_biquad_get_Q(ov_obj_t self_in) { return synthio_block_slot_obj(&biquad(self_in)->Q); }
static ov_obj_t synthio_biquad_set_Q(ov_obj_t self_in, ov_obj_t value) {
    synthio_block_assign_slot(value, &biquad(self_in)->Q, OV_QSTR_Q);
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_biquad, Q);

static ov_obj_t synthio_biquad_get_A(ov_obj_t self_in) { return synthio_block_slot_obj(&biquad(self_in)->A); }
static ov_obj_t synthio_biquad_set_A(ov_obj_t self_in, ov_obj_t value) {
    // Shares the constructor's rule for None, so assigning None later puts the gain back to 1.
    assign_A(value, biquad(self_in));
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_biquad, A);

// Scripts reach a property only through its row here; a new property needs both its macro line and
// an entry.
static const ov_rom_map_elem_t synthio_biquad_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_mode), OV_ROM_PTR(&synthio_biquad_mode_obj)},
    {OV_ROM_QSTR(OV_QSTR_frequency), OV_ROM_PTR(&synthio_biquad_frequency_obj)},
    {OV_ROM_QSTR(OV_QSTR_Q), OV_ROM_PTR(&synthio_biquad_Q_obj)},
    {OV_ROM_QSTR(OV_QSTR_A), OV_ROM_PTR(&synthio_biquad_A_obj)},
};
static OV_DEFINE_CONST_DICT(synthio_biquad_locals, synthio_biquad_locals_table);

// The descriptor flag goes with the property objects in the locals table; FilterMode below holds
// plain members and passes 0.
OV_DEFINE_CONST_OBJ_TYPE(synthio_biquad_type, OV_QSTR_Biquad, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         synthio_biquad_make_new, locals_dict, (ov_obj_dict_t *)&synthio_biquad_locals);

// ---- FilterMode -------------------------------------------------------------------

static const tw_enum_obj_t mode_LOW_PASS = TW_ENUM_MEMBER(synthio_filter_mode_type, SYNTHIO_LOW_PASS, OV_QSTR_LOW_PASS);
static const tw_enum_obj_t mode_HIGH_PASS =
    TW_ENUM_MEMBER(synthio_filter_mode_type, SYNTHIO_HIGH_PASS, OV_QSTR_HIGH_PASS);
static const tw_enum_obj_t mode_BAND_PASS =
    TW_ENUM_MEMBER(synthio_filter_mode_type, SYNTHIO_BAND_PASS, OV_QSTR_BAND_PASS);
static const tw_enum_obj_t mode_NOTCH = TW_ENUM_MEMBER(synthio_filter_mode_type, SYNTHIO_NOTCH, OV_QSTR_NOTCH);
static const tw_enum_obj_t mode_PEAKING_EQ =
    TW_ENUM_MEMBER(synthio_filter_mode_type, SYNTHIO_PEAKING_EQ, OV_QSTR_PEAKING_EQ);
static const tw_enum_obj_t mode_LOW_SHELF =
    TW_ENUM_MEMBER(synthio_filter_mode_type, SYNTHIO_LOW_SHELF, OV_QSTR_LOW_SHELF);
static const tw_enum_obj_t mode_HIGH_SHELF =
    TW_ENUM_MEMBER(synthio_filter_mode_type, SYNTHIO_HIGH_SHELF, OV_QSTR_HIGH_SHELF);

// Adding a mode takes a member object above and a row here, with the same name in both.
static const ov_rom_map_elem_t filter_mode_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_LOW_PASS), OV_ROM_PTR(&mode_LOW_PASS)},
    {OV_ROM_QSTR(OV_QSTR_HIGH_PASS), OV_ROM_PTR(&mode_HIGH_PASS)},
    {OV_ROM_QSTR(OV_QSTR_BAND_PASS), OV_ROM_PTR(&mode_BAND_PASS)},
    {OV_ROM_QSTR(OV_QSTR_NOTCH), OV_ROM_PTR(&mode_NOTCH)},
    {OV_ROM_QSTR(OV_QSTR_PEAKING_EQ), OV_ROM_PTR(&mode_PEAKING_EQ)},
    {OV_ROM_QSTR(OV_QSTR_LOW_SHELF), OV_ROM_PTR(&mode_LOW_SHELF)},
    {OV_ROM_QSTR(OV_QSTR_HIGH_SHELF), OV_ROM_PTR(&mode_HIGH_SHELF)},
};
static OV_DEFINE_CONST_DICT(filter_mode_locals, filter_mode_locals_table);

static void filter_mode_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_synthio, self);
}

// No make_new is given, so scripts cannot create further instances and use the static members
// above.
OV_DEFINE_CONST_OBJ_TYPE(synthio_filter_mode_type, OV_QSTR_FilterMode, 0, print, filter_mode_print, locals_dict,
                         (ov_obj_dict_t *)&filter_mode_locals);
