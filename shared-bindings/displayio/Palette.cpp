// displayio.Palette: argument checks, colour parsing and indexing.
#include "shared-bindings/displayio/Palette.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Implements displayio.Palette as an indexable table of colours whose size is given at
// construction. Colours come in through palette[i] = value, where color_from_obj reduces a tuple,
// list, buffer or int to one 0xRRGGBB number before the native store; reading an entry gives an
// int back. Transparency is handled per entry by methods that share one index check, and dithering
// is a property of the whole palette.
static ov_obj_t displayio_palette_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ov_obj_t *args) {
    enum { ARG_color_count, ARG_dither };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_color_count, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_dither, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // At least one colour is required, which is why the truth value below can be a constant true
    // without looking at the length.
    uint32_t count = (uint32_t)ov_arg_validate_int_range(vals[ARG_color_count].u_int, 1, 32767, OV_QSTR_color_count);
    auto *self = ov_obj_malloc(displayio_palette_t, &displayio_palette_type);
    common_hal_displayio_palette_construct(self, count, vals[ARG_dither].u_bool);
    return ov_obj_from_ptr(self);
}

static uint32_t validate_palette_index(displayio_palette_t *self, ov_obj_t index) {
    // Accepts 0 to length - 1, so a palette of 4 takes 0 to 3 and refuses -1. Subscripts follow a
    // different rule: they go through ov_get_index, where negative positions count from the end.
    return (uint32_t)ov_arg_validate_int_range(
        ov_obj_get_int(index), 0, (ov_int_t)common_hal_displayio_palette_get_len(self) - 1, OV_QSTR_palette_index);
}

static ov_obj_t displayio_palette_make_transparent(ov_obj_t self_in, ov_obj_t index) {
    auto *self = (displayio_palette_t *)self_in;
    common_hal_displayio_palette_make_transparent(self, validate_palette_index(self, index));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_palette_make_transparent_obj, displayio_palette_make_transparent);

static ov_obj_t displayio_palette_make_opaque(ov_obj_t self_in, ov_obj_t index) {
    auto *self = (displayio_palette_t *)self_in;
    common_hal_displayio_palette_make_opaque(self, validate_palette_index(self, index));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_palette_make_opaque_obj, displayio_palette_make_opaque);

static ov_obj_t displayio_palette_is_transparent(ov_obj_t self_in, ov_obj_t index) {
    auto *self = (displayio_palette_t *)self_in;
    return ov_obj_new_bool(common_hal_displayio_palette_is_transparent(self, validate_palette_index(self, index)));
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_palette_is_transparent_obj, displayio_palette_is_transparent);

static ov_obj_t displayio_palette_get_dither(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_displayio_palette_get_dither((displayio_palette_t *)self_in));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_palette_get_dither_obj, displayio_palette_get_dither);

static ov_obj_t displayio_palette_set_dither(ov_obj_t self_in, ov_obj_t value) {
    common_hal_displayio_palette_set_dither((displayio_palette_t *)self_in, ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_palette_set_dither_obj, displayio_palette_set_dither);

static const ov_obj_property_t displayio_palette_dither_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&displayio_palette_get_dither_obj), OV_ROM_PTR(&displayio_palette_set_dither_obj), OV_ROM_NONE}};

static ov_obj_t displayio_palette_unary_op(ov_unary_op_t op, ov_obj_t self_in) {
    auto *self = (displayio_palette_t *)self_in;
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_const_true;
        case OV_UNARY_OP_LEN: return ov_obj_new_int((ov_int_t)common_hal_displayio_palette_get_len(self));
        default: return OV_NO_OBJECT;
    }
}

// A colour from a tuple or list of bytes, a byte buffer of 3 or 4, or an int.
static uint32_t color_from_obj(ov_obj_t value) {
    if (ov_obj_is_tuple_compatible(value) || ov_obj_is_list(value)) {
        // The bytes constructor does the work per element, so (255, 128, 0) becomes three bytes
        // and then follows the buffer path, including its length test; a pair such as (1, 2) is
        // refused there.
        value = ov_obj_bytes_make_new(&ov_type_bytes, 1, 0, &value);
    }
    ov_buffer_info_t info;
    if (ov_get_buffer(value, &info, OV_BUF_WANT_READ)) {
        // The item type is tested as well as the length, because an array of two 16-bit items is
        // also 4 bytes long but does not hold one channel per byte.
        if (info.typecode != 'B' && info.typecode != 'b' && info.typecode != BYTEARRAY_TYPECODE) {
            ov_raise_ValueError("color buffer must be a bytearray or array of type 'b' or 'B'");
        }
        if (info.len != 3 && info.len != 4) {
            ov_raise_ValueError("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)");
        }
        const uint8_t *b = (const uint8_t *)info.buf;
        // The first byte ends up highest: 0x12, 0x34, 0x56 give 0x123456. A fourth byte is
        // accepted but not read. Reading through uint8_t makes a signed array item of -1 count as
        // 0xFF.
        return ((uint32_t)b[0] << 16) | ((uint32_t)b[1] << 8) | b[2];
    }
    ov_int_t color;
    if (!ov_obj_get_int_maybe(value, &color)) {
        ov_raise_TypeError("color buffer must be a buffer, tuple, list, or int");
    }
    // The unsigned cast lets one comparison cover both ends: -1 turns into a huge number and is
    // refused just as 0x1000000 is.
    if ((ov_uint_t)color > 0xFFFFFF) {
        ov_raise_TypeError("color must be between 0x000000 and 0xffffff");
    }
    return (uint32_t)color;
}

static ov_obj_t displayio_palette_subscr(ov_obj_t self_in, ov_obj_t index_in, ov_obj_t value) {
    auto *self = (displayio_palette_t *)self_in;
    // Slices and del are turned away by returning OV_NO_OBJECT, which leaves the caller to report
    // them, whereas Group raises for slices itself. After this test, value is either the read
    // marker or a colour to store.
    if (ov_obj_is_slice(index_in) || value == OV_NO_OBJECT) {
        return OV_NO_OBJECT;
    }
    size_t index = ov_get_index(&displayio_palette_type, common_hal_displayio_palette_get_len(self), index_in, false);
    if (value == OV_MARKER_OBJECT) {
        return ov_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, (uint32_t)index));
    }
    // The colour is parsed before the native call is entered, so a bad value raises and leaves the
    // entry as it was.
    common_hal_displayio_palette_set_color(self, (uint32_t)index, color_from_obj(value));
    return ov_const_none;
}

static const ov_rom_map_elem_t displayio_palette_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_dither), OV_ROM_PTR(&displayio_palette_dither_obj)},
    {OV_ROM_QSTR(OV_QSTR_make_transparent), OV_ROM_PTR(&displayio_palette_make_transparent_obj)},
    {OV_ROM_QSTR(OV_QSTR_make_opaque), OV_ROM_PTR(&displayio_palette_make_opaque_obj)},
    {OV_ROM_QSTR(OV_QSTR_is_transparent), OV_ROM_PTR(&displayio_palette_is_transparent_obj)},
};
static OV_DEFINE_CONST_DICT(displayio_palette_locals_dict, displayio_palette_locals_table);

// Looping reads entries through the subscript handler, so it yields the same ints as palette[i].
OV_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, OV_QSTR_Palette, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         displayio_palette_make_new, unary_op, displayio_palette_unary_op, subscr,
                         displayio_palette_subscr, iter, ov_obj_generic_subscript_getiter, locals_dict,
                         (ov_obj_dict_t *)&displayio_palette_locals_dict);
