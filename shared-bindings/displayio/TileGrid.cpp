// displayio.TileGrid: argument checks, properties and cell indexing.
#include "shared-bindings/displayio/TileGrid.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

// Puts a Python class in front of the native tile grid, checking and narrowing what scripts pass
// before the common_hal functions see it. Construction validates the bitmap, the shader and then
// the sizes that depend on the bitmap, and allocates only after that. Later access goes through
// native_tilegrid, which turns a Python object, possibly of a subclass, into the native struct.
// Macros generate the simple properties, getters read the struct fields directly, and setters call
// common_hal functions. Indexing reads or writes the tile number held in one cell.
static displayio_tilegrid_t *native_tilegrid(ov_obj_t obj) {
    ov_obj_t native = ov_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    if (native == OV_NO_OBJECT) {
        ov_raise_ValueError_varg("Must be a %q subclass.", OV_QSTR_TileGrid);
    }
    // An instance of a Python subclass can exist before the native constructor has run, so this
    // check comes before any caller reads a field.
    ov_obj_assert_native_inited(native);
    return (displayio_tilegrid_t *)native;
}

// A Bitmap or an OnDiskBitmap, and its size.
static ov_obj_t validate_bitmap(ov_obj_t bitmap, uint16_t *width, uint16_t *height) {
    if (ov_obj_is_type(bitmap, &displayio_ondiskbitmap_type)) {
        auto *odb = (displayio_ondiskbitmap_t *)ov_obj_to_ptr(bitmap);
        *width = common_hal_displayio_ondiskbitmap_get_width(odb);
        *height = common_hal_displayio_ondiskbitmap_get_height(odb);
        return bitmap;
    }
    if (!ov_obj_is_type(bitmap, &displayio_bitmap_type)) {
        ov_raise_TypeError_varg("unsupported %q type", OV_QSTR_bitmap);
    }
    auto *bm = (displayio_bitmap_t *)bitmap;
    // Checked before the size is read, so a deinitialized Bitmap is refused both when a grid is
    // built and when its bitmap is replaced.
    if (common_hal_displayio_bitmap_deinited(bm)) {
        ov_raise_ValueError("Object has been deinitialized and can no longer be used. Create a new object.");
    }
    *width = bm->width;
    *height = bm->height;
    return bitmap;
}

// Accepts a Palette, a ColorConverter or a TilePaletteMapper and hands the same object back, so
// the call can be used inside an expression. Anything else raises TypeError.
static ov_obj_t validate_shader(ov_obj_t shader) {
    if (!ov_obj_is_type(shader, &displayio_palette_type) && !ov_obj_is_type(shader, &displayio_colorconverter_type) &&
        !ov_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        ov_raise_TypeError_varg("unsupported %q type", OV_QSTR_pixel_shader);
    }
    return shader;
}

// A mapper shader belongs to the grid that takes it.
static void bind_shader(displayio_tilegrid_t *self, ov_obj_t shader) {
    // The other two shader types keep no link to a grid, so for them this does nothing.
    if (ov_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_bind((tilepalettemapper_tilepalettemapper_t *)ov_obj_to_ptr(shader),
                                                 ov_obj_from_ptr(self));
    }
}

// Builds a grid from Python arguments. The order matters: the tile size defaults to the bitmap
// size, the grid limits depend on the tile size, and the limit for default_tile depends on how
// many tiles the bitmap holds.
static ov_obj_t displayio_tilegrid_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ov_obj_t *args) {
    // These values index vals, so their order has to match the rows of the table below.
    enum {
        ARG_bitmap,
        ARG_pixel_shader,
        ARG_width,
        ARG_height,
        ARG_tile_width,
        ARG_tile_height,
        ARG_default_tile,
        ARG_x,
        ARG_y
    };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_pixel_shader, OV_ARG_KW_ONLY | OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_width, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_height, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_tile_width, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_tile_height, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_default_tile, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_x, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_y, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    uint16_t bw, bh;
    ov_obj_t bitmap = validate_bitmap(vals[ARG_bitmap].u_obj, &bw, &bh);
    ov_obj_t shader = validate_shader(vals[ARG_pixel_shader].u_obj);
    // Zero, whether passed or left as the default, means one tile as large as the bitmap. The
    // range check that follows still applies, so a bitmap wider than 32767 pixels needs an
    // explicit tile_width.
    ov_int_t tile_width = vals[ARG_tile_width].u_int == 0 ? bw : vals[ARG_tile_width].u_int;
    ov_int_t tile_height = vals[ARG_tile_height].u_int == 0 ? bh : vals[ARG_tile_height].u_int;
    // A tile of no pixels would make every cell lookup divide by zero.
    tile_width = ov_arg_validate_int_range(tile_width, 1, 32767, OV_QSTR_tile_width);
    tile_height = ov_arg_validate_int_range(tile_height, 1, 32767, OV_QSTR_tile_height);
    // Only whole tiles are allowed: a bitmap 60 pixels wide takes tiles of 20 but not of 16, which
    // would leave 12 pixels over.
    if (bw % tile_width != 0) {
        ov_raise_ValueError("Tile width must exactly divide bitmap width");
    }
    if (bh % tile_height != 0) {
        ov_raise_ValueError("Tile height must exactly divide bitmap height");
    }
    // Dividing the limit by the tile size keeps the whole grid within 32767 pixels. With tiles 16
    // pixels wide, at most 2047 columns are accepted, which is 32752 pixels.
    ov_int_t width = ov_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767 / tile_width, OV_QSTR_width);
    ov_int_t height = ov_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767 / tile_height, OV_QSTR_height);
    // Counts the tiles the bitmap holds: 128 by 64 pixels cut into 16 by 16 tiles gives 8 * 4 =
    // 32, so default_tile may be 0 to 31. The cap at 65535 keeps the result within the uint16_t
    // passed on below.
    ov_int_t tiles = (ov_int_t)(bw / tile_width) * (bh / tile_height);
    ov_int_t default_tile = ov_arg_validate_int_range(vals[ARG_default_tile].u_int, 0,
                                                      (tiles > 65535 ? 65535 : tiles) - 1, OV_QSTR_default_tile);
    // The range is checked on the wide integer before the cast, since 40000 cut down to int16_t
    // would turn into -25536.
    int16_t x = (int16_t)ov_arg_validate_int_range(vals[ARG_x].u_int, -32768, 32767, OV_QSTR_x);
    int16_t y = (int16_t)ov_arg_validate_int_range(vals[ARG_y].u_int, -32768, 32767, OV_QSTR_y);
    // Every argument check is done by now, so a rejected argument never leaves a half-built grid
    // behind.
    auto *self = ov_obj_malloc(displayio_tilegrid_t, &displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(self, bitmap, bw, bh, shader, (uint16_t)width, (uint16_t)height,
                                            (uint16_t)tile_width, (uint16_t)tile_height, x, y, (uint16_t)default_tile);
    // Comes after construct, so the mapper is given a grid that has already been set up.
    bind_shader(self, shader);
    return ov_obj_from_ptr(self);
}

// Joins the getter and setter objects of one name into a property. Both must be defined above the
// point of use under exactly these pasted names. The last slot, for deletion, stays none.
#define TG_PROPERTY(name)                                                                                    \
    static const ov_obj_property_t displayio_tilegrid_##name##_obj = {                                       \
        {&ov_type_property},                                                                                 \
        {OV_ROM_PTR(&displayio_tilegrid_get_##name##_obj), OV_ROM_PTR(&displayio_tilegrid_set_##name##_obj), \
         OV_ROM_NONE}}
// As TG_PROPERTY, but the setter slot is none too, so scripts can read the attribute and not
// assign it.
#define TG_RO_PROPERTY(name)                                           \
    static const ov_obj_property_t displayio_tilegrid_##name##_obj = { \
        {&ov_type_property}, {OV_ROM_PTR(&displayio_tilegrid_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

// Generates getter, setter and property for one flag. Despite its name, the getter parameter is a
// struct field, while setter is a function to call. The setter takes any Python value and uses its
// truth, so 0 or an empty list clears the flag.
#define TG_BOOL(name, getter, setter)                                                                     \
    static ov_obj_t displayio_tilegrid_get_##name(ov_obj_t self_in) {                                     \
        return ov_obj_new_bool(native_tilegrid(self_in)->getter);                                         \
    }                                                                                                     \
    static OV_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_##name##_obj, displayio_tilegrid_get_##name); \
    static ov_obj_t displayio_tilegrid_set_##name(ov_obj_t self_in, ov_obj_t value) {                     \
        setter(native_tilegrid(self_in), ov_obj_is_true(value));                                          \
        return ov_const_none;                                                                             \
    }                                                                                                     \
    static OV_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_##name##_obj, displayio_tilegrid_set_##name); \
    TG_PROPERTY(name)

TG_BOOL(hidden, hidden, common_hal_displayio_tilegrid_set_hidden);
TG_BOOL(flip_x, flip_x, common_hal_displayio_tilegrid_set_flip_x);
TG_BOOL(flip_y, flip_y, common_hal_displayio_tilegrid_set_flip_y);
TG_BOOL(transpose_xy, transpose_xy, common_hal_displayio_tilegrid_set_transpose_xy);

// Generates a read-only number from a struct field, for sizes that scripts choose at construction
// and cannot assign later.
#define TG_INT_RO(name, field)                                                                            \
    static ov_obj_t displayio_tilegrid_get_##name(ov_obj_t self_in) {                                     \
        return ov_obj_new_int(native_tilegrid(self_in)->field);                                           \
    }                                                                                                     \
    static OV_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_##name##_obj, displayio_tilegrid_get_##name); \
    TG_RO_PROPERTY(name)

// Width and height count tiles, not pixels: 10 columns of 8-pixel tiles report a width of 10 and
// cover 80 pixels.
TG_INT_RO(width, width_in_tiles);
TG_INT_RO(height, height_in_tiles);
TG_INT_RO(tile_width, tile_width);
TG_INT_RO(tile_height, tile_height);

static ov_obj_t displayio_tilegrid_get_x(ov_obj_t self_in) { return ov_obj_new_int(native_tilegrid(self_in)->x); }
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_x_obj, displayio_tilegrid_get_x);
// Moves the grid horizontally. The value must fit int16_t and is checked before the cast, so an
// out-of-range number raises instead of wrapping to another position.
static ov_obj_t displayio_tilegrid_set_x(ov_obj_t self_in, ov_obj_t value) {
    auto *self = native_tilegrid(self_in);
    common_hal_displayio_tilegrid_set_x(
        self, (int16_t)ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_x));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_x_obj, displayio_tilegrid_set_x);
TG_PROPERTY(x);

static ov_obj_t displayio_tilegrid_get_y(ov_obj_t self_in) { return ov_obj_new_int(native_tilegrid(self_in)->y); }
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_y_obj, displayio_tilegrid_get_y);
// Same rule as for x: checked against the int16_t limits first, then narrowed and passed on.
static ov_obj_t displayio_tilegrid_set_y(ov_obj_t self_in, ov_obj_t value) {
    auto *self = native_tilegrid(self_in);
    common_hal_displayio_tilegrid_set_y(
        self, (int16_t)ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_y));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_y_obj, displayio_tilegrid_set_y);
TG_PROPERTY(y);

static ov_obj_t displayio_tilegrid_get_pixel_shader(ov_obj_t self_in) { return native_tilegrid(self_in)->pixel_shader; }
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_pixel_shader_obj, displayio_tilegrid_get_pixel_shader);
static ov_obj_t displayio_tilegrid_set_pixel_shader(ov_obj_t self_in, ov_obj_t value) {
    auto *self = native_tilegrid(self_in);
    // Validation runs before the bind and the store, so an unsupported type leaves the grid with
    // its old shader.
    bind_shader(self, validate_shader(value));
    common_hal_displayio_tilegrid_set_pixel_shader(self, value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_pixel_shader_obj, displayio_tilegrid_set_pixel_shader);
TG_PROPERTY(pixel_shader);

static ov_obj_t displayio_tilegrid_get_bitmap(ov_obj_t self_in) { return native_tilegrid(self_in)->bitmap; }
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_bitmap_obj, displayio_tilegrid_get_bitmap);
// Swaps the pixel source while keeping the cells. They hold tile numbers that were checked against
// the old bitmap, and an equal size keeps those numbers valid.
static ov_obj_t displayio_tilegrid_set_bitmap(ov_obj_t self_in, ov_obj_t value) {
    auto *self = native_tilegrid(self_in);
    uint16_t w, h, old_w, old_h;
    validate_bitmap(value, &w, &h);
    validate_bitmap(self->bitmap, &old_w, &old_h);
    // Both sides must match, not just the area: a 64 by 32 bitmap cannot replace a 32 by 64 one.
    if (w != old_w || h != old_h) {
        ov_raise_ValueError("New bitmap must be same size as old bitmap");
    }
    common_hal_displayio_tilegrid_set_bitmap(self, value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_bitmap_obj, displayio_tilegrid_set_bitmap);
TG_PROPERTY(bitmap);

// Tests whether a touch point falls on the grid. The point is compared with the grid's own x and
// y, without adding the position of any group around it.
static ov_obj_t displayio_tilegrid_contains(ov_obj_t self_in, ov_obj_t touch) {
    auto *self = native_tilegrid(self_in);
    ov_obj_t *items;
    // The touch must have exactly three items, although only the first two, x and y, are used.
    ov_obj_get_array_fixed_n(touch, 3, &items);
    ov_int_t x = ov_obj_get_int(items[0]), y = ov_obj_get_int(items[1]);
    // The left and top edges count as inside, the right and bottom ones do not: at x 10 with a
    // pixel width of 32, columns 10 to 41 match and 42 does not. The casts keep the sums signed
    // for grids at negative positions.
    bool inside = x >= self->x && x < self->x + (ov_int_t)self->pixel_width && y >= self->y &&
                  y < self->y + (ov_int_t)self->pixel_height;
    return ov_obj_new_bool(inside);
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_contains_obj, displayio_tilegrid_contains);

// Serves reading, writing and deleting a cell, told apart by value: the marker object asks for a
// read, no object means deletion, and anything else is the tile number to store.
static ov_obj_t displayio_tilegrid_subscr(ov_obj_t self_in, ov_obj_t index, ov_obj_t value) {
    auto *self = native_tilegrid(self_in);
    if (ov_obj_is_slice(index)) {
        ov_raise_NotImplementedError("Slices not supported");
    }
    // Deleting a cell and assigning None are both turned down by returning no object, before the
    // index is looked at.
    if (value == OV_NO_OBJECT || value == ov_const_none) {
        return OV_NO_OBJECT;
    }
    ov_int_t x, y, i;
    // A plain integer counts cells row by row. In a grid 10 tiles wide, index 23 becomes x = 23 %
    // 10 = 3 and y = 23 / 10 = 2. Otherwise the index must be an (x, y) pair.
    if (ov_obj_get_int_maybe(index, &i)) {
        if (i < 0) {
            ov_raise_IndexError("Tile index out of bounds");
        }
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
    } else {
        ov_obj_t *items;
        ov_obj_get_array_fixed_n(index, 2, &items);
        x = ov_obj_get_int(items[0]);
        y = ov_obj_get_int(items[1]);
    }
    // Covers both index forms. An integer past the last cell shows up here as a y that is too
    // large, and negative pair values are refused rather than counted from the end.
    if (x < 0 || y < 0 || x >= self->width_in_tiles || y >= self->height_in_tiles) {
        ov_raise_IndexError("Tile index out of bounds");
    }
    // Has to come before the value is converted, because the marker is not a number.
    if (value == OV_MARKER_OBJECT) {
        return ov_obj_new_int(common_hal_displayio_tilegrid_get_tile(self, (uint16_t)x, (uint16_t)y));
    }
    // The upper limit is the last tile of the bitmap. Checking before the cast matters, as 65536
    // would otherwise become tile 0.
    ov_int_t tile =
        ov_arg_validate_int_range(ov_obj_get_int(value), 0, (ov_int_t)self->tiles_in_bitmap - 1, OV_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, (uint16_t)x, (uint16_t)y, (uint16_t)tile);
    return ov_const_none;
}

// Attribute names that scripts can use on a grid. Apart from contains, which is a method, the
// entries are the property objects defined above.
static const ov_rom_map_elem_t displayio_tilegrid_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_hidden), OV_ROM_PTR(&displayio_tilegrid_hidden_obj)},
    {OV_ROM_QSTR(OV_QSTR_x), OV_ROM_PTR(&displayio_tilegrid_x_obj)},
    {OV_ROM_QSTR(OV_QSTR_y), OV_ROM_PTR(&displayio_tilegrid_y_obj)},
    {OV_ROM_QSTR(OV_QSTR_width), OV_ROM_PTR(&displayio_tilegrid_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_height), OV_ROM_PTR(&displayio_tilegrid_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_tile_width), OV_ROM_PTR(&displayio_tilegrid_tile_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_tile_height), OV_ROM_PTR(&displayio_tilegrid_tile_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_flip_x), OV_ROM_PTR(&displayio_tilegrid_flip_x_obj)},
    {OV_ROM_QSTR(OV_QSTR_flip_y), OV_ROM_PTR(&displayio_tilegrid_flip_y_obj)},
    {OV_ROM_QSTR(OV_QSTR_transpose_xy), OV_ROM_PTR(&displayio_tilegrid_transpose_xy_obj)},
    {OV_ROM_QSTR(OV_QSTR_contains), OV_ROM_PTR(&displayio_tilegrid_contains_obj)},
    {OV_ROM_QSTR(OV_QSTR_pixel_shader), OV_ROM_PTR(&displayio_tilegrid_pixel_shader_obj)},
    {OV_ROM_QSTR(OV_QSTR_bitmap), OV_ROM_PTR(&displayio_tilegrid_bitmap_obj)},
};
static OV_DEFINE_CONST_DICT(displayio_tilegrid_locals_dict, displayio_tilegrid_locals_table);

// The descriptor flag goes with the property objects in the locals table, so that reading or
// assigning such an attribute runs its getter or setter.
OV_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, OV_QSTR_TileGrid, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         displayio_tilegrid_make_new, subscr, displayio_tilegrid_subscr, locals_dict,
                         (ov_obj_dict_t *)&displayio_tilegrid_locals_dict);
