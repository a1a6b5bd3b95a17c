// displayio.ColorConverter: argument checks over the converter.
#include "shared-bindings/displayio/ColorConverter.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Colorspace.h"

// Exposes the native converter to Python as displayio.ColorConverter. The constructor parses its
// keywords, turns the optional colour space object into the native enum value and builds the
// object; later calls cast self back to that native struct and pass plain integers or booleans to
// the common_hal functions. Dither is reached as a property and the other operations as methods,
// and the locals table near the end ties both to the type.
static ov_obj_t displayio_colorconverter_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                                  const ov_obj_t *args) {
    enum { ARG_input_colorspace, ARG_dither };
    // Entries must stay in the order of the enum above, because vals is filled by position:
    // vals[ARG_dither] is slot 1 and reads the second entry. Both are keyword-only, so a
    // positional argument is refused.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_input_colorspace, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_dither, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // Leaving input_colorspace out and passing None end the same way, since the declared default
    // is None: RGB888 stays. Anything else has to be a Colorspace member, and it is checked before
    // the object is allocated.
    displayio_colorspace_t cs = DISPLAYIO_COLORSPACE_RGB888;
    if (vals[ARG_input_colorspace].u_obj != ov_const_none) {
        cs = validate_colorspace(vals[ARG_input_colorspace].u_obj, OV_QSTR_input_colorspace);
    }
    auto *self = ov_obj_malloc(displayio_colorconverter_t, &displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(self, vals[ARG_dither].u_bool, cs);
    return ov_obj_from_ptr(self);
}

static ov_obj_t displayio_colorconverter_convert_py(ov_obj_t self_in, ov_obj_t color) {
    auto *self = (displayio_colorconverter_t *)self_in;
    uint32_t c = (uint32_t)ov_arg_validate_type_int(color, OV_QSTR_color);
    return ov_obj_new_int_from_uint(common_hal_displayio_colorconverter_convert(self, c));
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_convert_obj, displayio_colorconverter_convert_py);

static ov_obj_t displayio_colorconverter_get_dither(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_displayio_colorconverter_get_dither((displayio_colorconverter_t *)self_in));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_colorconverter_get_dither_obj, displayio_colorconverter_get_dither);

// Takes the truth value rather than a strict bool, so 1 turns dithering on and 0 or None turns it
// off.
static ov_obj_t displayio_colorconverter_set_dither(ov_obj_t self_in, ov_obj_t value) {
    common_hal_displayio_colorconverter_set_dither((displayio_colorconverter_t *)self_in, ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_set_dither_obj, displayio_colorconverter_set_dither);

// The slots are getter, setter and deleter; the last is empty, so the attribute can be read and
// assigned but not deleted.
static const ov_obj_property_t displayio_colorconverter_dither_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&displayio_colorconverter_get_dither_obj), OV_ROM_PTR(&displayio_colorconverter_set_dither_obj),
     OV_ROM_NONE}};

static ov_obj_t displayio_colorconverter_make_transparent(ov_obj_t self_in, ov_obj_t color) {
    auto *self = (displayio_colorconverter_t *)self_in;
    common_hal_displayio_colorconverter_make_transparent(self, (uint32_t)ov_obj_get_int(color));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_make_transparent_obj,
                                 displayio_colorconverter_make_transparent);

static ov_obj_t displayio_colorconverter_make_opaque(ov_obj_t self_in, ov_obj_t color) {
    auto *self = (displayio_colorconverter_t *)self_in;
    common_hal_displayio_colorconverter_make_opaque(self, (uint32_t)ov_obj_get_int(color));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_make_opaque_obj, displayio_colorconverter_make_opaque);

static const ov_rom_map_elem_t displayio_colorconverter_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_convert), OV_ROM_PTR(&displayio_colorconverter_convert_obj)},
    {OV_ROM_QSTR(OV_QSTR_dither), OV_ROM_PTR(&displayio_colorconverter_dither_obj)},
    {OV_ROM_QSTR(OV_QSTR_make_transparent), OV_ROM_PTR(&displayio_colorconverter_make_transparent_obj)},
    {OV_ROM_QSTR(OV_QSTR_make_opaque), OV_ROM_PTR(&displayio_colorconverter_make_opaque_obj)},
};
static OV_DEFINE_CONST_DICT(displayio_colorconverter_locals_dict, displayio_colorconverter_locals_table);

// The descriptor flag goes with the property in the locals table: reading or assigning dither has
// to run its getter or setter instead of handling the property object itself.
OV_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, OV_QSTR_ColorConverter, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         displayio_colorconverter_make_new, locals_dict,
                         (ov_obj_dict_t *)&displayio_colorconverter_locals_dict);
