// digitalio.Pull, an enumeration with the members UP and DOWN.
#include "shared-bindings/digitalio/Pull.h"

#include "py/map.h"
#include "py/runtime.h"
#include "shared-bindings/util/enum.h"

// Holds the UP and DOWN members and converts between them and the C enum, with Python's None
// standing for PULL_NONE in both directions. As the enum starts with a value that has no member,
// the members are separate objects and not an array indexed by value.
static const tw_enum_obj_t pull_up = TW_ENUM_MEMBER(digitalio_pull_type, PULL_UP, OV_QSTR_UP);
static const tw_enum_obj_t pull_down = TW_ENUM_MEMBER(digitalio_pull_type, PULL_DOWN, OV_QSTR_DOWN);

static const ov_rom_map_elem_t pull_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_UP), OV_ROM_PTR(&pull_up)},
    {OV_ROM_QSTR(OV_QSTR_DOWN), OV_ROM_PTR(&pull_down)},
};
static OV_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);

static void pull_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_digitalio, self);
}

OV_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, OV_QSTR_Pull, 0, print, pull_print, locals_dict,
                         (ov_obj_dict_t *)&pull_locals_dict);

ov_obj_t digitalio_pull_obj(digitalio_pull_t value) {
    switch (value) {
        case PULL_UP: return ov_obj_from_ptr(&pull_up);
        case PULL_DOWN: return ov_obj_from_ptr(&pull_down);
        // PULL_NONE arrives here, as would any value without a member.
        default: return ov_const_none;
    }
}

// Compares by identity, which is enough because each member exists once as a constant object.
// Anything else, including a plain integer 1, raises the TypeError.
digitalio_pull_t validate_pull(ov_obj_t obj, qstr arg_name) {
    if (obj == ov_obj_from_ptr(&pull_up)) {
        return PULL_UP;
    }
    if (obj == ov_obj_from_ptr(&pull_down)) {
        return PULL_DOWN;
    }
    if (obj == ov_const_none) {
        return PULL_NONE;
    }
    ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", arg_name, OV_QSTR_Pull, OV_QSTR_None,
                            (qstr)ov_obj_get_type(obj)->name);
}
