// digitalio.DriveMode, an enumeration with the members PUSH_PULL and OPEN_DRAIN.
#include "shared-bindings/digitalio/DriveMode.h"

#include "py/map.h"
#include "shared-bindings/util/enum.h"

// Holds the two DriveMode members as constant objects and converts between them and the C enum,
// for the drive_mode argument and property of DigitalInOut. The members must stay in the order of
// the enum values, because lookup is by index.
static const tw_enum_obj_t drive_mode_members[] = {
    TW_ENUM_MEMBER(digitalio_drive_mode_type, DRIVE_MODE_PUSH_PULL, OV_QSTR_PUSH_PULL),
    TW_ENUM_MEMBER(digitalio_drive_mode_type, DRIVE_MODE_OPEN_DRAIN, OV_QSTR_OPEN_DRAIN),
};

static const ov_rom_map_elem_t drive_mode_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_PUSH_PULL), OV_ROM_PTR(&drive_mode_members[0])},
    {OV_ROM_QSTR(OV_QSTR_OPEN_DRAIN), OV_ROM_PTR(&drive_mode_members[1])},
};
static OV_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);

static void drive_mode_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_digitalio, self);
}

OV_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, OV_QSTR_DriveMode, 0, print, drive_mode_print, locals_dict,
                         (ov_obj_dict_t *)&drive_mode_locals_dict);

// DRIVE_MODE_OPEN_DRAIN is 1 and so picks drive_mode_members[1]. There is no range check: a value
// without a member would read past the array.
ov_obj_t digitalio_drive_mode_obj(digitalio_drive_mode_t value) { return ov_obj_from_ptr(&drive_mode_members[value]); }

digitalio_drive_mode_t validate_drive_mode(ov_obj_t obj, qstr arg_name) {
    return (digitalio_drive_mode_t)tw_enum_value(&digitalio_drive_mode_type, obj, arg_name);
}
