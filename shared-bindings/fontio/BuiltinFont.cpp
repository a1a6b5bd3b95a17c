// fontio.BuiltinFont: bitmap, get_bounding_box() and get_glyph(codepoint).
// Instances are made by the firmware only (terminalio.FONT).
#include "shared-bindings/fontio/BuiltinFont.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/fontio/Glyph.h"

// Gives scripts access to a font whose data sits in a constant struct. The common_hal functions do
// the work and can be called from native code, while the static wrappers below only convert the
// Python arguments for them. A glyph lookup turns a code point into a tile index in the shared
// bitmap and wraps it in a Glyph record.
ov_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self) {
    return ov_obj_from_ptr(self->bitmap);
}

ov_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self) {
    ov_obj_t items[2] = {ov_obj_new_small_int(self->width), ov_obj_new_small_int(self->height)};
    return ov_obj_new_tuple(2, items);
}

ov_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, ov_int_t codepoint) {
    // Must precede the cast to uint32_t, which would turn -1 into 4294967295.
    if (codepoint < 0) {
        return ov_const_none;
    }
    uint16_t index = fontio_builtinfont_get_glyph_index(self, (uint32_t)codepoint);
    if (index == FONTIO_NO_GLYPH) {
        return ov_const_none;
    }
    // Each glyph fills one cell, so both offsets are 0 and the advance equals the cell width: with
    // cells 6 pixels wide, the next character starts 6 pixels further right.
    return fontio_glyph_new(ov_obj_from_ptr(self->bitmap), index, self->width, self->height, 0, 0, self->width, 0);
}

static ov_obj_t fontio_builtinfont_obj_get_bitmap(ov_obj_t self_in) {
    return common_hal_fontio_builtinfont_get_bitmap((const fontio_builtinfont_t *)self_in);
}
static OV_DEFINE_CONST_FUN_OBJ_1(fontio_builtinfont_get_bitmap_obj, fontio_builtinfont_obj_get_bitmap);
static const ov_obj_property_t fontio_builtinfont_bitmap_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&fontio_builtinfont_get_bitmap_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t fontio_builtinfont_obj_get_bounding_box(ov_obj_t self_in) {
    return common_hal_fontio_builtinfont_get_bounding_box((const fontio_builtinfont_t *)self_in);
}
static OV_DEFINE_CONST_FUN_OBJ_1(fontio_builtinfont_get_bounding_box_obj, fontio_builtinfont_obj_get_bounding_box);

static ov_obj_t fontio_builtinfont_obj_get_glyph(ov_obj_t self_in, ov_obj_t codepoint) {
    // A whole number too large for a word names no character either.
    if (ov_obj_is_type(codepoint, &ov_type_int)) {
        return ov_const_none;
    }
    // Values too large for a word have already been answered with None, so what is refused here is
    // an argument that is not an integer.
    ov_int_t cp = ov_arg_validate_type_int(codepoint, OV_QSTR_codepoint);
    return common_hal_fontio_builtinfont_get_glyph((const fontio_builtinfont_t *)self_in, cp);
}
static OV_DEFINE_CONST_FUN_OBJ_2(fontio_builtinfont_get_glyph_obj, fontio_builtinfont_obj_get_glyph);

static const ov_rom_map_elem_t fontio_builtinfont_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_bitmap), OV_ROM_PTR(&fontio_builtinfont_bitmap_obj)},
    {OV_ROM_QSTR(OV_QSTR_get_bounding_box), OV_ROM_PTR(&fontio_builtinfont_get_bounding_box_obj)},
    {OV_ROM_QSTR(OV_QSTR_get_glyph), OV_ROM_PTR(&fontio_builtinfont_get_glyph_obj)},
};
static OV_DEFINE_CONST_DICT(fontio_builtinfont_locals_dict, fontio_builtinfont_locals_table);

// No make_new slot is given, so scripts cannot create a font by calling the type.
OV_DEFINE_CONST_OBJ_TYPE(fontio_builtinfont_type, OV_QSTR_BuiltinFont, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&fontio_builtinfont_locals_dict);
