// displayio.Colorspace, an enumeration of the input colour spaces; members
// are listed in table order, looked up by value.
#include "shared-bindings/displayio/Colorspace.h"

#include "py/map.h"
#include "shared-bindings/util/enum.h"

// Gives each native colour space value a constant Python object and converts both ways. The
// members live in a static array, the locals table publishes them under their names, and the type
// ties that table to a printer. displayio_colorspace_obj goes from native value to member, while
// validate_colorspace goes from a Python argument to the native value and is what the
// ColorConverter constructor calls.
static const tw_enum_obj_t colorspace_members[] = {
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB888, OV_QSTR_RGB888),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB565, OV_QSTR_RGB565),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB565_SWAPPED, OV_QSTR_RGB565_SWAPPED),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB555, OV_QSTR_RGB555),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB555_SWAPPED, OV_QSTR_RGB555_SWAPPED),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR565, OV_QSTR_BGR565),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR565_SWAPPED, OV_QSTR_BGR565_SWAPPED),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR555, OV_QSTR_BGR555),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR555_SWAPPED, OV_QSTR_BGR555_SWAPPED),
    TW_ENUM_MEMBER(displayio_colorspace_type, DISPLAYIO_COLORSPACE_L8, OV_QSTR_L8),
};

// Members are referenced by array position, so the two tables must change together: a new member
// put at index 1 of colorspace_members would be what the name RGB565 yields until these indexes
// are moved up. A new colour space needs an entry in both.
static const ov_rom_map_elem_t colorspace_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_RGB888), OV_ROM_PTR(&colorspace_members[0])},
    {OV_ROM_QSTR(OV_QSTR_RGB565), OV_ROM_PTR(&colorspace_members[1])},
    {OV_ROM_QSTR(OV_QSTR_RGB565_SWAPPED), OV_ROM_PTR(&colorspace_members[2])},
    {OV_ROM_QSTR(OV_QSTR_RGB555), OV_ROM_PTR(&colorspace_members[3])},
    {OV_ROM_QSTR(OV_QSTR_RGB555_SWAPPED), OV_ROM_PTR(&colorspace_members[4])},
    {OV_ROM_QSTR(OV_QSTR_BGR565), OV_ROM_PTR(&colorspace_members[5])},
    {OV_ROM_QSTR(OV_QSTR_BGR565_SWAPPED), OV_ROM_PTR(&colorspace_members[6])},
    {OV_ROM_QSTR(OV_QSTR_BGR555), OV_ROM_PTR(&colorspace_members[7])},
    {OV_ROM_QSTR(OV_QSTR_BGR555_SWAPPED), OV_ROM_PTR(&colorspace_members[8])},
    {OV_ROM_QSTR(OV_QSTR_L8), OV_ROM_PTR(&colorspace_members[9])},
};
static OV_DEFINE_CONST_DICT(colorspace_locals_dict, colorspace_locals_table);

// The print kind is unnamed and ignored, so str() and repr() give the same text.
static void colorspace_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_displayio, self);
}

OV_DEFINE_CONST_OBJ_TYPE(displayio_colorspace_type, OV_QSTR_Colorspace, 0, print, colorspace_print, locals_dict,
                         (ov_obj_dict_t *)&colorspace_locals_dict);

ov_obj_t displayio_colorspace_obj(displayio_colorspace_t value) {
    return tw_enum_find(&displayio_colorspace_type, value);
}

// The cast relies on members holding only values of the native enum, as the array above does.
displayio_colorspace_t validate_colorspace(ov_obj_t obj, qstr arg_name) {
    return (displayio_colorspace_t)tw_enum_value(&displayio_colorspace_type, obj, arg_name);
}
