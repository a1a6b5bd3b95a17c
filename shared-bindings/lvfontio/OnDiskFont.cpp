// lvfontio.OnDiskFont(file_path, max_glyphs=100): a font file read on
// demand, with bitmap and get_bounding_box().
#include "shared-bindings/lvfontio/OnDiskFont.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Offers a font file to Python as an object with a bitmap and a bounding box. The constructor
// checks the path and the glyph limit, then leaves the loading to the common_hal constructor. Both
// accessors get their native pointer from this function, which raises ValueError once the font has
// been deinited, so neither touches a font that is gone.
static lvfontio_ondiskfont_t *native_font(ov_obj_t self_in) {
    auto *self = (lvfontio_ondiskfont_t *)self_in;
    if (common_hal_lvfontio_ondiskfont_deinited(self)) {
        ov_raise_ValueError("Object has been deinitialized and can no longer be used. Create a new object.");
    }
    return self;
}

static ov_obj_t lvfontio_ondiskfont_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ov_obj_t *args) {
    enum { ARG_file_path, ARG_max_glyphs };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_file_path, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_max_glyphs, OV_ARG_INT, {.u_int = 100}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    ov_obj_t path = vals[ARG_file_path].u_obj;
    // Only a str will do, since the path is later passed on as a C string; an open file or a bytes
    // object raises a TypeError naming its type.
    if (!ov_obj_is_str(path)) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", OV_QSTR_file_path, OV_QSTR_str,
                                ov_obj_get_type(path)->name);
    }
    // No slots would make every probe of the cache divide by zero.
    ov_int_t max_glyphs = ov_arg_validate_int_range(vals[ARG_max_glyphs].u_int, 1, 65535, OV_QSTR_max_glyphs);
    auto *self = ov_obj_malloc(lvfontio_ondiskfont_t, &lvfontio_ondiskfont_type);
    // The constructor below receives a raw pointer to the path's characters. Keeping the str
    // object in self means the font still refers to the owner of those characters.
    self->file_path = path;
    common_hal_lvfontio_ondiskfont_construct(self, ov_obj_str_get_str(path), (uint32_t)max_glyphs, true);
    return ov_obj_from_ptr(self);
}

// Hands out the font's own bitmap object and not a copy, so the caller shares it with the font.
static ov_obj_t lvfontio_ondiskfont_obj_get_bitmap(ov_obj_t self_in) {
    return ov_obj_from_ptr(native_font(self_in)->bitmap);
}
static OV_DEFINE_CONST_FUN_OBJ_1(lvfontio_ondiskfont_get_bitmap_obj, lvfontio_ondiskfont_obj_get_bitmap);
static const ov_obj_property_t lvfontio_ondiskfont_bitmap_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&lvfontio_ondiskfont_get_bitmap_obj), OV_ROM_NONE, OV_ROM_NONE}};

// The result is a pair of width and height, with no offsets. A deinited font raises before w and h
// are filled.
static ov_obj_t lvfontio_ondiskfont_obj_get_bounding_box(ov_obj_t self_in) {
    uint16_t w, h;
    common_hal_lvfontio_ondiskfont_get_dimensions(native_font(self_in), &w, &h);
    ov_obj_t items[2] = {ov_obj_new_small_int(w), ov_obj_new_small_int(h)};
    return ov_obj_new_tuple(2, items);
}
static OV_DEFINE_CONST_FUN_OBJ_1(lvfontio_ondiskfont_get_bounding_box_obj, lvfontio_ondiskfont_obj_get_bounding_box);

static const ov_rom_map_elem_t lvfontio_ondiskfont_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_bitmap), OV_ROM_PTR(&lvfontio_ondiskfont_bitmap_obj)},
    {OV_ROM_QSTR(OV_QSTR_get_bounding_box), OV_ROM_PTR(&lvfontio_ondiskfont_get_bounding_box_obj)},
};
static OV_DEFINE_CONST_DICT(lvfontio_ondiskfont_locals_dict, lvfontio_ondiskfont_locals_table);

// The descriptor flag is needed because bitmap is a property; without it a read would not go
// through the getter.
OV_DEFINE_CONST_OBJ_TYPE(lvfontio_ondiskfont_type, OV_QSTR_OnDiskFont, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         lvfontio_ondiskfont_make_new, locals_dict, (ov_obj_dict_t *)&lvfontio_ondiskfont_locals_dict);
