// digitalio.Direction, an enumeration with the members INPUT and OUTPUT.
#include "shared-bindings/digitalio/Direction.h"

#include "py/map.h"
#include "shared-bindings/util/enum.h"

// Holds the two Direction members as constant objects and converts between them and the C enum:
// digitalio_direction_obj goes from value to member, validate_direction back. The array order must
// follow the enum values, since the value is the index.
static const tw_enum_obj_t direction_members[] = {
    TW_ENUM_MEMBER(digitalio_direction_type, DIRECTION_INPUT, OV_QSTR_INPUT),
    TW_ENUM_MEMBER(digitalio_direction_type, DIRECTION_OUTPUT, OV_QSTR_OUTPUT),
};

static const ov_rom_map_elem_t direction_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_INPUT), OV_ROM_PTR(&direction_members[0])},
    {OV_ROM_QSTR(OV_QSTR_OUTPUT), OV_ROM_PTR(&direction_members[1])},
};
static OV_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);

static void direction_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_digitalio, self);
}

OV_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, OV_QSTR_Direction, 0, print, direction_print, locals_dict,
                         (ov_obj_dict_t *)&direction_locals_dict);

// DIRECTION_OUTPUT is 1 and so picks direction_members[1]. The index is not range-checked, so only
// the two enum values may be passed.
ov_obj_t digitalio_direction_obj(digitalio_direction_t value) { return ov_obj_from_ptr(&direction_members[value]); }

digitalio_direction_t validate_direction(ov_obj_t obj, qstr arg_name) {
    return (digitalio_direction_t)tw_enum_value(&digitalio_direction_type, obj, arg_name);
}
