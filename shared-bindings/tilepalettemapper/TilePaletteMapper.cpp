// tilepalettemapper.TilePaletteMapper: construction, the read-only
// properties and per-tile mapping by index.
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

// Lets Python create a mapper, read its properties and get or set the colour mapping of one tile
// by subscript. Arguments are checked here and then handed to the common_hal functions, which do
// no more than the arithmetic and storage on already valid input. A subscript first goes through
// tile_of, which turns either index form into coordinates inside the grid; only then is the
// mapping fetched or stored. Errors are raised before the native call, so a refused assignment
// leaves the tile as it was.
static ov_obj_t tilepalettemapper_tilepalettemapper_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                                             const ov_obj_t *args) {
    // These indexes pick entries of vals, so their order must match that of allowed.
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_pixel_shader, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_input_color_count, OV_ARG_REQUIRED | OV_ARG_INT, {}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    ov_obj_t shader = vals[ARG_pixel_shader].u_obj;
    if (!ov_obj_is_type(shader, &displayio_palette_type) && !ov_obj_is_type(shader, &displayio_colorconverter_type)) {
        ov_raise_TypeError_varg("unsupported %q type", OV_QSTR_pixel_shader);
    }
    // The upper bound of 65535 is what makes the cast to uint16_t below lossless.
    ov_int_t count = ov_arg_validate_int_range(vals[ARG_input_color_count].u_int, 1, 65535, OV_QSTR_input_color_count);
    auto *self = ov_obj_malloc(tilepalettemapper_tilepalettemapper_t, &tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader, (uint16_t)count);
    return ov_obj_from_ptr(self);
}

static tilepalettemapper_tilepalettemapper_t *mapper(ov_obj_t self_in) {
    return (tilepalettemapper_tilepalettemapper_t *)ov_obj_to_ptr(self_in);
}

// Defines a getter, its function object and a property. The expression may use self, the local
// declared in the getter. The two None slots are the setter and deleter, which makes the property
// read-only.
#define TPM_PROPERTY(name, expr)                                                                        \
    static ov_obj_t tilepalettemapper_get_##name(ov_obj_t self_in) {                                    \
        tilepalettemapper_tilepalettemapper_t *self = mapper(self_in);                                  \
        return expr;                                                                                    \
    }                                                                                                   \
    static OV_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_##name##_obj, tilepalettemapper_get_##name); \
    static const ov_obj_property_t tilepalettemapper_##name##_obj = {                                   \
        {&ov_type_property}, {OV_ROM_PTR(&tilepalettemapper_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

TPM_PROPERTY(width, ov_obj_new_int(self->width_in_tiles));
TPM_PROPERTY(height, ov_obj_new_int(self->height_in_tiles));
TPM_PROPERTY(pixel_shader, self->pixel_shader);
TPM_PROPERTY(tilegrid, self->tilegrid);

// The tile an index names: x + y * width, or an (x, y) pair.
static void tile_of(tilepalettemapper_tilepalettemapper_t *self, ov_obj_t index, uint16_t *x, uint16_t *y) {
    ov_int_t tx, ty;
    ov_int_t i;
    // An integer is tried first; what is not one must be a sequence of exactly two items.
    if (ov_obj_get_int_maybe(index, &i)) {
        // A width of zero has to be caught before the remainder and division below, which would
        // divide by zero.
        if (i < 0 || self->width_in_tiles == 0) {
            ov_raise_IndexError("Tile index out of bounds");
        }
        // With a width of 4, index 6 gives x = 6 % 4 = 2 and y = 6 / 4 = 1.
        tx = i % self->width_in_tiles;
        ty = i / self->width_in_tiles;
    } else {
        size_t n;
        ov_obj_t *items;
        ov_obj_get_array(index, &n, &items);
        ov_arg_validate_length(n, 2, OV_QSTR_index);
        tx = ov_obj_get_int(items[0]);
        ty = ov_obj_get_int(items[1]);
    }
    // Checks both index forms. For an integer this is where a row that is too large is found: in a
    // grid 4 wide and 3 high, index 12 gives y = 3 and raises. The test uses the wide values,
    // because after the cast to 16 bits 65536 would pass as 0.
    if (tx < 0 || ty < 0 || tx >= self->width_in_tiles || ty >= self->height_in_tiles) {
        ov_raise_IndexError("Tile index out of bounds");
    }
    *x = (uint16_t)tx;
    *y = (uint16_t)ty;
}

// One slot serves three operations, told apart by value: OV_NO_OBJECT means delete,
// OV_MARKER_OBJECT means load, and anything else is the object to store.
static ov_obj_t tilepalettemapper_subscr(ov_obj_t self_in, ov_obj_t index, ov_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = mapper(self_in);
    if (ov_obj_is_slice(index)) {
        ov_raise_NotImplementedError("Slices not supported");
    }
    if (value == OV_NO_OBJECT) {
        return OV_NO_OBJECT; // deleting a mapping is not supported
    }
    uint16_t x, y;
    tile_of(self, index, &x, &y);
    if (value == OV_MARKER_OBJECT) {
        const uint32_t *mapping = common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, x, y);
        // The values are copied into a new tuple, so a later change to the mapping does not show
        // in a tuple already returned.
        ov_obj_t tuple = ov_obj_new_tuple(self->input_color_count, nullptr);
        size_t n;
        ov_obj_t *items;
        ov_obj_tuple_get(tuple, &n, &items);
        for (size_t i = 0; i < n; i++) {
            items[i] = ov_obj_new_int_from_uint(mapping[i]);
        }
        return tuple;
    }
    size_t n;
    ov_obj_t *items;
    ov_obj_get_array(value, &n, &items);
    // A sequence shorter than input_color_count is accepted, even an empty one; a longer one
    // raises.
    ov_arg_validate_int_range((ov_int_t)n, 0, self->input_color_count, OV_QSTR_mapping_length);
    uint32_t limit = common_hal_tilepalettemapper_tilepalettemapper_get_mapping_limit(self);
    // At least one element is requested, so an empty sequence does not ask for a zero-sized block.
    uint32_t *values = m_new(uint32_t, n == 0 ? 1 : n);
    // All values are checked into the scratch array before any is stored. With a limit of 4, the
    // list [0, 3, 4] raises on its third item and the tile keeps its old mapping. The limit is
    // cast to signed before the subtraction, so a limit of 0 gives an upper bound of -1, which
    // refuses every value, and not a huge unsigned one.
    for (size_t i = 0; i < n; i++) {
        values[i] = (uint32_t)ov_arg_validate_int_range(ov_obj_get_int(items[i]), 0, (ov_int_t)limit - 1,
                                                        OV_QSTR_mapping_value);
    }
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, x, y, values, n);
    m_free(values);
    return ov_const_none;
}

static const ov_rom_map_elem_t tilepalettemapper_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_width), OV_ROM_PTR(&tilepalettemapper_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_height), OV_ROM_PTR(&tilepalettemapper_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_pixel_shader), OV_ROM_PTR(&tilepalettemapper_pixel_shader_obj)},
    {OV_ROM_QSTR(OV_QSTR_tilegrid), OV_ROM_PTR(&tilepalettemapper_tilegrid_obj)},
};
static OV_DEFINE_CONST_DICT(tilepalettemapper_locals_dict, tilepalettemapper_locals_table);

// The descriptors flag is needed because the locals are properties: attribute lookup has to run
// their getters instead of returning the property objects.
OV_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_tilepalettemapper_type, OV_QSTR_TilePaletteMapper,
                         OV_TYPEBIT_HAS_DESCRIPTORS, make_new, tilepalettemapper_tilepalettemapper_make_new, subscr,
                         tilepalettemapper_subscr, locals_dict, (ov_obj_dict_t *)&tilepalettemapper_locals_dict);
