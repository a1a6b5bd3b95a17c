// displayio.Bitmap: argument checks, indexing and the buffer protocol over
// the bitmap storage.
#include "shared-bindings/displayio/Bitmap.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/util/hardware_object.h"

// Puts Python checks in front of the bitmap storage, which the common_hal functions own. The
// constructor turns a count of values into a bit width, and later writes are checked against the
// resulting largest value. Methods, properties and indexing first pass through checked, the buffer
// protocol makes the same test itself, and only deinit goes without it. Coordinates are validated
// at full integer width and narrowed to 16 bits only afterwards.
static displayio_bitmap_t *checked(ov_obj_t self_in) {
    auto *self = (displayio_bitmap_t *)self_in;
    if (common_hal_displayio_bitmap_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Bits per value for a count of values: doubling up to a byte, then whole bytes.
static uint32_t bits_for_value_count(uint32_t value_count) {
    // Finds the first width that can hold value_count - 1. For 17 values, 16 does not fit in 1, 2
    // or 4 bits, so the result is 8; for 257 it is 16. The count must be at least 1, as 0 would
    // wrap round in the subtraction.
    uint32_t bits = 1;
    while ((value_count - 1) >> bits) {
        bits = bits < 8 ? bits * 2 : bits + 8;
    }
    return bits;
}

static ov_obj_t displayio_bitmap_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 3, 3, false);
    // The limit of 32767 keeps each coordinate within the int16_t that the pixel functions are
    // given. Zero is allowed and gives a bitmap without pixels.
    uint32_t width = (uint32_t)ov_arg_validate_int_range(ov_obj_get_int(args[0]), 0, 32767, OV_QSTR_width);
    uint32_t height = (uint32_t)ov_arg_validate_int_range(ov_obj_get_int(args[1]), 0, 32767, OV_QSTR_height);
    // The upper limit of 65536 means that bits_for_value_count returns at most 16 here.
    uint32_t value_count = (uint32_t)ov_arg_validate_int_range(ov_obj_get_int(args[2]), 1, 65536, OV_QSTR_value_count);
    auto *self = ov_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self, width, height, bits_for_value_count(value_count));
    return ov_obj_from_ptr(self);
}

// Needs the getter's function object to be defined first. The setter and deleter slots are None,
// which makes the property read-only.
#define BITMAP_RO_PROPERTY(name)                                     \
    static const ov_obj_property_t displayio_bitmap_##name##_obj = { \
        {&ov_type_property}, {OV_ROM_PTR(&displayio_bitmap_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

static ov_obj_t displayio_bitmap_get_width(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_displayio_bitmap_get_width(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_bitmap_get_width_obj, displayio_bitmap_get_width);
BITMAP_RO_PROPERTY(width);

static ov_obj_t displayio_bitmap_get_height(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_displayio_bitmap_get_height(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_bitmap_get_height_obj, displayio_bitmap_get_height);
BITMAP_RO_PROPERTY(height);

static ov_obj_t displayio_bitmap_get_bits_per_value(ov_obj_t self_in) {
    return ov_obj_new_int((ov_int_t)common_hal_displayio_bitmap_get_bits_per_value(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_bitmap_get_bits_per_value_obj, displayio_bitmap_get_bits_per_value);
BITMAP_RO_PROPERTY(bits_per_value);

// A pixel value as given: 0 to the bitmap's largest value.
static uint32_t validate_value(displayio_bitmap_t *self, ov_obj_t value_obj) {
    // The largest 32-bit value may not fit in a signed ov_int_t, so the range check is skipped and
    // the integer is cut to its low 32 bits instead.
    if (self->bits_per_value == 32) {
        return (uint32_t)ov_obj_get_int_truncated(value_obj);
    }
    return (uint32_t)ov_arg_validate_int_range(ov_obj_get_int(value_obj), 0, (ov_int_t)self->bitmask, OV_QSTR_value);
}

static ov_obj_t displayio_bitmap_fill(ov_obj_t self_in, ov_obj_t value_obj) {
    auto *self = checked(self_in);
    // The value is checked before any pixel is touched, so a bad one leaves the bitmap as it was.
    uint32_t value = validate_value(self, value_obj);
    common_hal_displayio_bitmap_fill(self, value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_bitmap_fill_obj, displayio_bitmap_fill);

static ov_obj_t displayio_bitmap_dirty(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_x1, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_y1, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_x2, OV_ARG_INT, {.u_int = -1}},
        {OV_QSTR_y2, OV_ARG_INT, {.u_int = -1}},
    };
    auto *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // -1 stands for the right or bottom edge, whether it is the default or passed explicitly.
    // Called without arguments, the method marks the whole bitmap.
    ov_int_t x2 = args[ARG_x2].u_int == -1 ? self->width : args[ARG_x2].u_int;
    ov_int_t y2 = args[ARG_y2].u_int == -1 ? self->height : args[ARG_y2].u_int;
    // Coordinates beyond the 16-bit range are clipped to the bitmap anyway.
    auto clamp = [](ov_int_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
    // Clamping has to precede the narrowing: 40000 becomes 32767, where a bare cast to int16_t
    // would give -25536.
    displayio_area_t area = {clamp(args[ARG_x1].u_int), clamp(args[ARG_y1].u_int), clamp(x2), clamp(y2), nullptr};
    displayio_bitmap_set_dirty_area(self, &area);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(displayio_bitmap_dirty_obj, 1, displayio_bitmap_dirty);

static ov_obj_t displayio_bitmap_deinit(ov_obj_t self_in) {
    // Works without the deinitialised guard, so a repeated call does not raise that error from
    // here.
    common_hal_displayio_bitmap_deinit((displayio_bitmap_t *)self_in);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_bitmap_deinit_obj, displayio_bitmap_deinit);

// Handles reading, writing and deleting in one function, told apart by value: OV_NO_OBJECT means
// delete, OV_MARKER_OBJECT means read, and anything else is the pixel value to store.
static ov_obj_t displayio_bitmap_subscr(ov_obj_t self_in, ov_obj_t index, ov_obj_t value) {
    auto *self = checked(self_in);
    if (ov_obj_is_slice(index)) {
        ov_raise_NotImplementedError("Slices not supported");
    }
    if (value == OV_NO_OBJECT) {
        ov_raise_AttributeError("Cannot delete values");
    }
    ov_int_t x, y, i;
    if (ov_obj_get_int_maybe(index, &i)) {
        // With both sides at most 32767 the product stays below 2^31, so it fits even a 32-bit
        // ov_int_t.
        ov_int_t n = (ov_int_t)self->width * self->height;
        // Negative indexes are refused, not counted from the end. An empty bitmap has n = 0 and
        // refuses every index, which also keeps a zero width from reaching the division below.
        if (i < 0 || i >= n) {
            ov_raise_IndexError_varg("%q must be %d-%d", OV_QSTR_index, 0, (int)(n - 1));
        }
        // Pixels are numbered row by row: with a width of 10, index 23 is x = 3, y = 2.
        x = i % self->width;
        y = i / self->width;
    } else {
        ov_obj_t *items;
        // An index that is not an integer must be a sequence of exactly two items, x and then y.
        ov_obj_get_array_fixed_n(index, 2, &items);
        x = ov_obj_get_int(items[0]);
        y = ov_obj_get_int(items[1]);
        // Checked before the casts to int16_t below, which would otherwise turn an x of 65536 into
        // 0 and reach the wrong pixel.
        if (x < 0 || x >= self->width) {
            ov_raise_IndexError_varg("%q must be %d-%d", OV_QSTR_x, 0, (int)self->width - 1);
        }
        if (y < 0 || y >= self->height) {
            ov_raise_IndexError_varg("%q must be %d-%d", OV_QSTR_y, 0, (int)self->height - 1);
        }
    }
    if (value == OV_MARKER_OBJECT) {
        return ov_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, (int16_t)x, (int16_t)y));
    }
    uint32_t v = validate_value(self, value);
    common_hal_displayio_bitmap_set_pixel(self, (int16_t)x, (int16_t)y, v);
    return ov_const_none;
}

static int displayio_bitmap_get_buffer(ov_obj_t self_in, ov_buffer_info_t *bufinfo, ov_uint_t flags) {
    auto *self = (displayio_bitmap_t *)self_in;
    // Raises instead of returning an error code, so a deinitialised bitmap is reported as such and
    // not as an object without a buffer.
    if (common_hal_displayio_bitmap_deinited(self)) {
        raise_deinited_error();
    }
    return common_hal_displayio_bitmap_get_buffer(self, bufinfo, flags);
}

static const ov_rom_map_elem_t displayio_bitmap_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_width), OV_ROM_PTR(&displayio_bitmap_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_height), OV_ROM_PTR(&displayio_bitmap_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_bits_per_value), OV_ROM_PTR(&displayio_bitmap_bits_per_value_obj)},
    {OV_ROM_QSTR(OV_QSTR_fill), OV_ROM_PTR(&displayio_bitmap_fill_obj)},
    {OV_ROM_QSTR(OV_QSTR_dirty), OV_ROM_PTR(&displayio_bitmap_dirty_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&displayio_bitmap_deinit_obj)},
};
static OV_DEFINE_CONST_DICT(displayio_bitmap_locals_dict, displayio_bitmap_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, OV_QSTR_Bitmap, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         displayio_bitmap_make_new, subscr, displayio_bitmap_subscr, buffer,
                         displayio_bitmap_get_buffer, locals_dict, (ov_obj_dict_t *)&displayio_bitmap_locals_dict);
