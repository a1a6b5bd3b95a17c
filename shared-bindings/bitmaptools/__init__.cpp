// Module bitmaptools: argument tables and checks of every operation, and
// the BlendMode and DitherAlgorithm enumerations.
#include "shared-bindings/bitmaptools/__init__.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/util/enum.h"

// Checks the Python arguments of the bitmap drawing, copying, blending and loading operations and
// hands them on as plain C values. Most functions take the same path: ov_arg_parse_all fills args
// in the order of the local ARG_ enum, small helpers convert or raise, check_writable guards the
// target, and one common_hal_bitmaptools function does the pixel work. Argument errors are thus
// raised before that function is entered, and the operations return None. The two enumerations are
// constant objects that serve both as attributes of their types and as argument defaults.
static const tw_enum_obj_t blendmode_members[] = {
    TW_ENUM_MEMBER(bitmaptools_blendmode_type, BITMAPTOOLS_BLENDMODE_NORMAL, OV_QSTR_Normal),
    TW_ENUM_MEMBER(bitmaptools_blendmode_type, BITMAPTOOLS_BLENDMODE_SCREEN, OV_QSTR_Screen),
};
// Refers to the members by index, as does the blendmode default in bitmaptools_alphablend.
// Reordering the members would change that default without any error.
static const ov_rom_map_elem_t blendmode_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_Normal), OV_ROM_PTR(&blendmode_members[0])},
    {OV_ROM_QSTR(OV_QSTR_Screen), OV_ROM_PTR(&blendmode_members[1])},
};
static OV_DEFINE_CONST_DICT(blendmode_locals_dict, blendmode_locals_table);
// Shared by both enumeration types: the member's own name comes from self, so only the module name
// has to be supplied. The print kind is ignored.
static void enum_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_bitmaptools, self);
}
OV_DEFINE_CONST_OBJ_TYPE(bitmaptools_blendmode_type, OV_QSTR_BlendMode, 0, print, enum_print, locals_dict,
                         (ov_obj_dict_t *)&blendmode_locals_dict);

// The first entry is the default algorithm of bitmaptools_dither, which refers to it by index.
static const tw_enum_obj_t dither_members[] = {
    TW_ENUM_MEMBER(bitmaptools_dither_algorithm_type, BITMAPTOOLS_DITHER_ATKINSON, OV_QSTR_Atkinson),
    TW_ENUM_MEMBER(bitmaptools_dither_algorithm_type, BITMAPTOOLS_DITHER_FLOYD_STENBERG, OV_QSTR_FloydStenberg),
};
static const ov_rom_map_elem_t dither_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_Atkinson), OV_ROM_PTR(&dither_members[0])},
    {OV_ROM_QSTR(OV_QSTR_FloydStenberg), OV_ROM_PTR(&dither_members[1])},
};
static OV_DEFINE_CONST_DICT(dither_locals_dict, dither_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(bitmaptools_dither_algorithm_type, OV_QSTR_DitherAlgorithm, 0, print, enum_print, locals_dict,
                         (ov_obj_dict_t *)&dither_locals_dict);

// --- shared checks -------------------------------------------------------------

static displayio_bitmap_t *bitmap_arg(ov_obj_t obj, qstr name) {
    // Callers pass the Python argument name along, so that a failed check can say which of several
    // bitmaps was wrong.
    return (displayio_bitmap_t *)ov_arg_validate_type(obj, &displayio_bitmap_type, name);
}

// Refuses what does not fit in 16 bits instead of letting the cast wrap: 40000 would otherwise
// turn into -25536. Negative values pass, so a coordinate may lie outside the bitmap.
static int16_t coordinate(ov_int_t v, qstr name) { return (int16_t)ov_arg_validate_int_range(v, -32768, 32767, name); }

// A pixel value the bitmap can hold.
static uint32_t value_in_range(displayio_bitmap_t *bitmap, ov_int_t value, ov_rom_error_text_t message) {
    // The sign is tested before the cast, since -1 as unsigned is 4294967295 and would pass for a
    // bitmask with all 32 bits set. With a bitmask of 255, the value 255 passes and 256 raises.
    // The caller supplies the message, as its wording differs between operations.
    if (value < 0 || (uint32_t)value > bitmap->bitmask) {
        ov_raise_ValueError(message);
    }
    return (uint32_t)value;
}

// Converts an optional "skip this value" argument. The separate none flag keeps 0 usable as a real
// pixel value to skip.
static bitmaptools_skip_t skip_arg(ov_obj_t obj, qstr name) {
    if (obj == ov_const_none) {
        return {0, true};
    }
    return {(uint32_t)ov_arg_validate_type_int(obj, name), false};
}

// Has to run before the common_hal function is called, so that a read-only bitmap raises with its
// pixels unchanged.
static void check_writable(displayio_bitmap_t *bitmap) {
    if (bitmap->read_only) {
        ov_raise_RuntimeError("Read-only");
    }
}

// x1 in 0..width; x2 None means width, else in x1..width.
static void bitmaptools_validate_coord_range(ov_obj_t lo, ov_obj_t hi, int32_t size, qstr lo_name, qstr hi_name,
                                             int16_t *out_lo, int16_t *out_hi) {
    // The low bound may equal size, which gives an empty range. The high bound is checked against
    // a, not 0, so a range cannot come out reversed: with size 10 and lo 4, a hi of 4 is empty and
    // a hi of 3 raises.
    ov_int_t a = ov_arg_validate_int_range(ov_arg_validate_type_int(lo, lo_name), 0, size, lo_name);
    ov_int_t b =
        hi == ov_const_none ? size : ov_arg_validate_int_range(ov_arg_validate_type_int(hi, hi_name), a, size, hi_name);
    *out_lo = (int16_t)a;
    *out_hi = (int16_t)b;
}

// Builds a rectangle that lies within the bitmap, with x2 and y2 exclusive: None for both gives
// the full width and height. Because x1 <= x2 and y1 <= y2 hold afterwards, callers may subtract
// without getting a negative size.
static bitmaptools_rect_t rect_arg(displayio_bitmap_t *bitmap, ov_obj_t x1, ov_obj_t y1, ov_obj_t x2, ov_obj_t y2) {
    bitmaptools_rect_t r;
    bitmaptools_validate_coord_range(x1, x2, bitmap->width, OV_QSTR_x1, OV_QSTR_x2, &r.x1, &r.x2);
    bitmaptools_validate_coord_range(y1, y2, bitmap->height, OV_QSTR_y1, OV_QSTR_y2, &r.y1, &r.y2);
    return r;
}

// The target needs at least as many bits per value as the source, otherwise source values might
// not fit. Copying from 8 to 16 bits is accepted, from 16 to 8 is not.
static void check_depths(displayio_bitmap_t *dest, displayio_bitmap_t *source) {
    if (dest->bits_per_value < source->bits_per_value) {
        ov_raise_ValueError("source palette too large");
    }
}

// A clip point (x, y), clamped into the bitmap.
static void clip_point(ov_obj_t obj, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t *x, int32_t *y) {
    // The default depends on which corner is being read, so clip_arg passes it in: the origin for
    // the first, the full size for the second.
    if (obj == ov_const_none) {
        *x = dx;
        *y = dy;
        return;
    }
    // Asks for a real tuple; a list of two numbers raises.
    if (!ov_obj_is_type(obj, &ov_type_tuple)) {
        ov_raise_ValueError("clip point must be (x,y) tuple");
    }
    size_t n;
    ov_obj_t *items;
    ov_obj_tuple_get(obj, &n, &items);
    if (n != 2) {
        ov_raise_ValueError("clip point must be (x,y) tuple");
    }
    // Unlike the x1..y2 arguments of blit, points outside the bitmap are moved to its edge and do
    // not raise: for a width of 10, -5 becomes 0 and 12 becomes 10. Clamping is done on the wide
    // integer, before it is narrowed. The width itself is allowed because the far corner is
    // exclusive.
    ov_int_t vx = ov_arg_validate_type_int(items[0], OV_QSTR_x), vy = ov_arg_validate_type_int(items[1], OV_QSTR_y);
    *x = vx < 0 ? 0 : vx > w ? w : (int32_t)vx;
    *y = vy < 0 ? 0 : vy > h ? h : (int32_t)vy;
}

// Makes a clip rectangle from two optional corners; with both left out it covers the whole bitmap.
static bitmaptools_rect_t clip_arg(displayio_bitmap_t *bitmap, ov_obj_t p0, ov_obj_t p1) {
    int32_t x0, y0, x1, y1;
    clip_point(p0, 0, 0, bitmap->width, bitmap->height, &x0, &y0);
    clip_point(p1, bitmap->width, bitmap->height, bitmap->width, bitmap->height, &x1, &y1);
    // The corners may be given in either order, as each axis is sorted on its own: (8, 2) and (3,
    // 6) give x1 = 3, y1 = 2, x2 = 8, y2 = 6. Two points with the same x or y give an empty
    // rectangle.
    return {(int16_t)(x0 < x1 ? x0 : x1), (int16_t)(y0 < y1 ? y0 : y1), (int16_t)(x0 < x1 ? x1 : x0),
            (int16_t)(y0 < y1 ? y1 : y0)};
}

// Reads an optional float; both a missing argument and None mean the default.
static float finite_float(ov_obj_t obj, float default_value, qstr name) {
    if (obj == OV_NO_OBJECT || obj == ov_const_none) {
        return default_value;
    }
    float f = (float)ov_arg_validate_type_float(obj, name);
    // Tested after the narrowing to float, so a number that becomes infinite in the cast is caught
    // along with NaN and infinity. Such a value would spoil every coordinate computed from it.
    if (!std::isfinite(f)) {
        ov_arg_error_invalid(name);
    }
    return f;
}

// --- operations ----------------------------------------------------------------

static ov_obj_t bitmaptools_rotozoom(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // Thirteen arguments are read from args through these names, so their order has to match
    // allowed[] entry for entry.
    enum {
        ARG_dest,
        ARG_source,
        ARG_ox,
        ARG_oy,
        ARG_dest_clip0,
        ARG_dest_clip1,
        ARG_px,
        ARG_py,
        ARG_source_clip0,
        ARG_source_clip1,
        ARG_angle,
        ARG_scale,
        ARG_skip_index
    };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_source_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_ox, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_oy, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_dest_clip0, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_dest_clip1, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_px, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_py, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_source_clip0, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_source_clip1, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_angle, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_scale, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_skip_index, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, OV_QSTR_source_bitmap);
    check_depths(dest, source);
    check_writable(dest);
    // Defaults go through coordinate as well, so the result fits in 16 bits whichever way it was
    // obtained. None is handled here because the defaults depend on the bitmaps and cannot stand
    // in the constant table.
    auto int_or = [](ov_obj_t obj, ov_int_t default_value, qstr name) -> int16_t {
        return coordinate(obj == ov_const_none ? default_value : ov_arg_validate_type_int(obj, name), name);
    };
    // The default for ox, oy is the middle of the target and for px, py the middle of the source,
    // so that the source turns about its centre and lands centred. Halving rounds down: a width of
    // 15 gives 7.
    int16_t ox = int_or(args[ARG_ox].u_obj, dest->width / 2, OV_QSTR_ox);
    int16_t oy = int_or(args[ARG_oy].u_obj, dest->height / 2, OV_QSTR_oy);
    int16_t px = int_or(args[ARG_px].u_obj, source->width / 2, OV_QSTR_px);
    int16_t py = int_or(args[ARG_py].u_obj, source->height / 2, OV_QSTR_py);
    bitmaptools_rect_t dest_clip = clip_arg(dest, args[ARG_dest_clip0].u_obj, args[ARG_dest_clip1].u_obj);
    bitmaptools_rect_t source_clip = clip_arg(source, args[ARG_source_clip0].u_obj, args[ARG_source_clip1].u_obj);
    float angle = finite_float(args[ARG_angle].u_obj, 0.0f, OV_QSTR_angle);
    float scale = finite_float(args[ARG_scale].u_obj, 1.0f, OV_QSTR_scale);
    // Also true for -0.0, which compares equal to 0.
    if (scale == 0.0f) {
        // Every source coordinate is divided by the scale.
        ov_arg_error_invalid(OV_QSTR_scale);
    }
    // A negative scale does not mirror the image or raise; it is replaced by the default size of
    // 1.
    if (scale < 0.0f) {
        scale = 1.0f;
    }
    // The skip value is converted while the arguments are evaluated, so a wrong type still raises
    // before drawing begins.
    common_hal_bitmaptools_rotozoom(dest, ox, oy, dest_clip, source, px, py, source_clip, angle, scale,
                                    skip_arg(args[ARG_skip_index].u_obj, OV_QSTR_skip_index));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_rotozoom_obj, 0, bitmaptools_rotozoom);

static ov_obj_t bitmaptools_blit(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source, ARG_skip_dest };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_source_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_x, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_y, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_x1, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_y1, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_x2, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_y2, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_skip_source_index, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_skip_dest_index, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, OV_QSTR_source_bitmap);
    // The position must lie in 0..width and 0..height; the end value itself is accepted, one past
    // the last pixel. A negative position raises, so the source cannot be shifted off the left or
    // top edge this way; x1 and y1 serve to leave out its first columns and rows.
    int16_t x = (int16_t)ov_arg_validate_int_range(args[ARG_x].u_int, 0, dest->width, OV_QSTR_x);
    int16_t y = (int16_t)ov_arg_validate_int_range(args[ARG_y].u_int, 0, dest->height, OV_QSTR_y);
    // The rectangle selects pixels of the source and is checked against the source's size, whereas
    // x and y above were checked against the target's.
    bitmaptools_rect_t rect =
        rect_arg(source, args[ARG_x1].u_obj, args[ARG_y1].u_obj, args[ARG_x2].u_obj, args[ARG_y2].u_obj);
    check_depths(dest, source);
    check_writable(dest);
    // Two separate skips are passed: one value to leave out of the source, and one to test in the
    // target. Either can be absent on its own through its none flag.
    common_hal_bitmaptools_blit(dest, source, x, y, rect,
                                skip_arg(args[ARG_skip_source].u_obj, OV_QSTR_skip_source_index),
                                skip_arg(args[ARG_skip_dest].u_obj, OV_QSTR_skip_dest_index));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_blit_obj, 0, bitmaptools_blit);

// Gives the bytes per element of an integer array, as told by its typecode. Signed and unsigned
// kinds share a case because only the width is reported. Floats and other typecodes raise under
// the caller's argument name, so a returned size is 1, 2 or 4 and can be used as a divisor.
static uint8_t element_size_of(const ov_buffer_info_t *info, qstr name) {
    switch (info->typecode) {
        case BYTEARRAY_TYPECODE:
        case 'b':
        case 'B': return 1;
        case 'h':
        case 'H': return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L': return 4;
        default: ov_arg_error_invalid(name);
    }
}

static ov_obj_t bitmaptools_arrayblit(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_index };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_data, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_x1, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_y1, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_x2, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_y2, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_skip_index, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OV_QSTR_bitmap);
    ov_buffer_info_t info;
    // Raises for an object without a readable buffer. info.len counts bytes, not elements, which
    // matters for the length test below.
    ov_get_buffer(args[ARG_data].u_obj, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    uint8_t size = element_size_of(&info, OV_QSTR_data);
    bitmaptools_rect_t rect =
        rect_arg(bitmap, args[ARG_x1].u_obj, args[ARG_y1].u_obj, args[ARG_x2].u_obj, args[ARG_y2].u_obj);
    // The differences cannot be negative, as rect_arg has ordered the corners, so the casts to
    // size_t keep their value. Multiplying in size_t also avoids int overflow for large
    // rectangles.
    size_t needed = (size_t)(rect.x2 - rect.x1) * (size_t)(rect.y2 - rect.y1);
    // A 10 by 4 rectangle needs 40 elements; 79 bytes of 2-byte data hold 39 whole ones and raise.
    // Dividing the length rounds an incomplete last element away and cannot overflow as needed *
    // size might. Surplus data is accepted, and an empty rectangle needs none.
    if (info.len / size < needed) {
        ov_raise_IndexError("index out of range");
    }
    check_writable(bitmap);
    common_hal_bitmaptools_arrayblit(bitmap, info.buf, size, rect,
                                     skip_arg(args[ARG_skip_index].u_obj, OV_QSTR_skip_index));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_arrayblit_obj, 0, bitmaptools_arrayblit);

static ov_obj_t bitmaptools_fill_region(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}}, {OV_QSTR_x1, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_y1, OV_ARG_REQUIRED | OV_ARG_INT, {}},          {OV_QSTR_x2, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_y2, OV_ARG_REQUIRED | OV_ARG_INT, {}},          {OV_QSTR_value, OV_ARG_REQUIRED | OV_ARG_INT, {}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    // Checked against the target's own depth, because a value with more bits than a pixel could
    // not be stored.
    uint32_t value = value_in_range(dest, args[ARG_value].u_int, OV_ERROR_TEXT("out of range of target"));
    // The corners need only fit in 16 bits. They are neither sorted nor clipped to the bitmap here
    // but are passed on as given, unlike the rectangles from rect_arg.
    int16_t x1 = coordinate(args[ARG_x1].u_int, OV_QSTR_x1), y1 = coordinate(args[ARG_y1].u_int, OV_QSTR_y1);
    int16_t x2 = coordinate(args[ARG_x2].u_int, OV_QSTR_x2), y2 = coordinate(args[ARG_y2].u_int, OV_QSTR_y2);
    check_writable(dest);
    common_hal_bitmaptools_fill_region(dest, x1, y1, x2, y2, value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_fill_region_obj, 0, bitmaptools_fill_region);

static ov_obj_t bitmaptools_boundary_fill(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_fill, ARG_replaced };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_x, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_y, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_fill_color_value, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_replaced_color_value, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    uint32_t fill = value_in_range(dest, args[ARG_fill].u_int, OV_ERROR_TEXT("value out of range of target"));
    // Starts as "no colour given"; with None for replaced_color_value it is passed on in that
    // state.
    bitmaptools_skip_t replaced = {0, true};
    if (args[ARG_replaced].u_obj != ov_const_none) {
        // Uses its own message, so that the caller can tell a bad background value from a bad fill
        // value. The flag is cleared after the check has passed.
        replaced.value =
            value_in_range(dest, ov_arg_validate_type_int(args[ARG_replaced].u_obj, OV_QSTR_replaced_color_value),
                           OV_ERROR_TEXT("background value out of range of target"));
        replaced.none = false;
    }
    ov_int_t x = args[ARG_x].u_int, y = args[ARG_y].u_int;
    // The start has to be an existing pixel, so the upper ends are excluded here: for a width of
    // 10, x may be 0 to 9. blit and draw_circle accept 10 as well.
    if (x < 0 || y < 0 || x >= dest->width || y >= dest->height) {
        ov_raise_ValueError("out of range of target");
    }
    check_writable(dest);
    common_hal_bitmaptools_boundary_fill(dest, (int16_t)x, (int16_t)y, fill, replaced);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_boundary_fill_obj, 0, bitmaptools_boundary_fill);

static ov_obj_t bitmaptools_draw_line(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}}, {OV_QSTR_x1, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_y1, OV_ARG_REQUIRED | OV_ARG_INT, {}},          {OV_QSTR_x2, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_y2, OV_ARG_REQUIRED | OV_ARG_INT, {}},          {OV_QSTR_value, OV_ARG_REQUIRED | OV_ARG_INT, {}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    uint32_t value = value_in_range(dest, args[ARG_value].u_int, OV_ERROR_TEXT("out of range of target"));
    // Both end points may lie outside the bitmap, since only the 16-bit range is checked here. The
    // values go on unclipped.
    int16_t x1 = coordinate(args[ARG_x1].u_int, OV_QSTR_x1), y1 = coordinate(args[ARG_y1].u_int, OV_QSTR_y1);
    int16_t x2 = coordinate(args[ARG_x2].u_int, OV_QSTR_x2), y2 = coordinate(args[ARG_y2].u_int, OV_QSTR_y2);
    check_writable(dest);
    common_hal_bitmaptools_draw_line(dest, x1, y1, x2, y2, value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_line_obj, 0, bitmaptools_draw_line);

static ov_obj_t bitmaptools_draw_polygon(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_xs, ARG_ys, ARG_value, ARG_close };
    // close defaults to true, so a polygon is closed unless the caller asks for an open line
    // through the points.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}}, {OV_QSTR_xs, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_ys, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},          {OV_QSTR_value, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_close, OV_ARG_BOOL, {.u_bool = true}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    ov_buffer_info_t xs, ys;
    ov_get_buffer(args[ARG_xs].u_obj, &xs, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    ov_get_buffer(args[ARG_ys].u_obj, &ys, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    // The element sizes are compared before the lengths. With equal sizes, equal byte lengths mean
    // equal numbers of points; without that, 8 bytes could be four x values but only two y values.
    uint8_t size = element_size_of(&xs, OV_QSTR_xs);
    if (element_size_of(&ys, OV_QSTR_ys) != size) {
        ov_raise_ValueError("Coordinate arrays types have different sizes");
    }
    if (xs.len != ys.len) {
        ov_raise_ValueError("Coordinate arrays have different lengths");
    }
    uint32_t value = value_in_range(dest, args[ARG_value].u_int, OV_ERROR_TEXT("out of range of target"));
    check_writable(dest);
    // A single size and count describe both arrays, which the two checks above make valid. Two
    // buffers of 6 bytes with 2-byte elements give 3 points. Empty arrays also pass the checks and
    // arrive with a count of 0.
    common_hal_bitmaptools_draw_polygon(dest, xs.buf, ys.buf, xs.len / size, size, value, args[ARG_close].u_bool);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_polygon_obj, 0, bitmaptools_draw_polygon);

static ov_obj_t bitmaptools_draw_circle(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_radius, ARG_value };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}}, {OV_QSTR_x, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_y, OV_ARG_REQUIRED | OV_ARG_INT, {}},           {OV_QSTR_radius, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_value, OV_ARG_REQUIRED | OV_ARG_INT, {}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    uint32_t value = value_in_range(dest, args[ARG_value].u_int, OV_ERROR_TEXT("out of range of target"));
    // The centre must lie in 0..width and 0..height, ends included, but the circle may reach
    // beyond the edges: the radius is limited by the 16-bit range and not by the bitmap.
    int16_t x = (int16_t)ov_arg_validate_int_range(args[ARG_x].u_int, 0, dest->width, OV_QSTR_x);
    int16_t y = (int16_t)ov_arg_validate_int_range(args[ARG_y].u_int, 0, dest->height, OV_QSTR_y);
    int16_t r = (int16_t)ov_arg_validate_int_range(args[ARG_radius].u_int, 0, 32767, OV_QSTR_radius);
    check_writable(dest);
    common_hal_bitmaptools_draw_circle(dest, x, y, r, value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_circle_obj, 0, bitmaptools_draw_circle);

// Takes exactly three positional arguments, so it skips the keyword parsing of the other
// operations and checks the objects one by one.
static ov_obj_t bitmaptools_replace_color(ov_obj_t bitmap_in, ov_obj_t old_in, ov_obj_t new_in) {
    displayio_bitmap_t *bitmap = bitmap_arg(bitmap_in, OV_QSTR_bitmap);
    // The old colour is only type-checked here; its range is looked at further down, where being
    // out of range is no error.
    ov_int_t old_color = ov_arg_validate_type_int(old_in, OV_QSTR_old_color);
    uint32_t new_color = value_in_range(bitmap, ov_arg_validate_type_int(new_in, OV_QSTR_new_color),
                                        OV_ERROR_TEXT("out of range of target"));
    // Runs before the early return below, so a read-only bitmap raises even if there would be
    // nothing to replace. The same holds for a bad new colour, which is checked above.
    check_writable(bitmap);
    if (old_color < 0 || (uint32_t)old_color > bitmap->bitmask) {
        return ov_const_none; // no pixel holds it
    }
    common_hal_bitmaptools_replace_color(bitmap, (uint32_t)old_color, new_color);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(bitmaptools_replace_color_obj, bitmaptools_replace_color);

// Groups the four 16-bit colour layouts, red or blue first and with bytes swapped or not.
// alphablend and dither both use it to demand 16 bits per value.
static bool is_565(displayio_colorspace_t cs) {
    return cs == DISPLAYIO_COLORSPACE_RGB565 || cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
           cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

static ov_obj_t bitmaptools_alphablend(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // Short names stand for the longer keywords in allowed[]; what ties the two lists together is
    // their order.
    enum { ARG_dest, ARG_s1, ARG_s2, ARG_cs, ARG_f1, ARG_f2, ARG_mode, ARG_skip1, ARG_skip2, ARG_mask };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_source_bitmap_1, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_source_bitmap_2, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_colorspace, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_factor_1, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_factor_2, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_blendmode, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_PTR(&blendmode_members[0])}},
        {OV_QSTR_skip_source1_index, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_skip_source2_index, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_mask, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    displayio_bitmap_t *s1 = bitmap_arg(args[ARG_s1].u_obj, OV_QSTR_source_bitmap_1);
    displayio_bitmap_t *s2 = bitmap_arg(args[ARG_s2].u_obj, OV_QSTR_source_bitmap_2);
    displayio_colorspace_t cs = validate_colorspace(args[ARG_cs].u_obj, OV_QSTR_colorspace);
    // Weights are fractions; outside 0..1 they only overflow the arithmetic.
    float f1 = args[ARG_f1].u_obj == ov_const_none
                   ? 0.5f
                   : (float)ov_arg_validate_obj_float_range(args[ARG_f1].u_obj, 0, 1, OV_QSTR_factor_1);
    // The second weight is the rest up to 1 when left out: factor_1 = 0.3 gives 0.7. The reverse
    // does not hold: with only factor_2 = 0.25 given, the first stays 0.5 and the sum is 0.75.
    // With neither given, both are 0.5.
    float f2 = args[ARG_f2].u_obj == ov_const_none
                   ? 1.0f - f1
                   : (float)ov_arg_validate_obj_float_range(args[ARG_f2].u_obj, 0, 1, OV_QSTR_factor_2);
    // The default is itself a member object, so it goes through the same conversion as a value
    // from the caller.
    auto mode =
        (bitmaptools_blendmode_t)tw_enum_value(&bitmaptools_blendmode_type, args[ARG_mode].u_obj, OV_QSTR_blendmode);
    // All three bitmaps must agree in width, height and depth. After this it is enough to test the
    // depth of dest against the colour space.
    if (dest->width != s1->width || dest->width != s2->width || dest->height != s1->height ||
        dest->height != s2->height || dest->bits_per_value != s1->bits_per_value ||
        dest->bits_per_value != s2->bits_per_value) {
        ov_raise_ValueError("Bitmap size and bits per value must match");
    }
    if (is_565(cs)) {
        if (dest->bits_per_value != 16) {
            ov_raise_ValueError("For RGB colorspaces, input bitmap must have 16 bits per pixel");
        }
    } else if (cs == DISPLAYIO_COLORSPACE_L8) {
        if (dest->bits_per_value != 8) {
            ov_raise_ValueError("For L8 colorspace, input bitmap must have 8 bits per pixel");
        }
    } else {
        // Reached for a valid colour space that is neither a 565 layout nor L8; the blending is
        // offered for those five only.
        ov_raise_ValueError("Unsupported colorspace");
    }
    // Stays nullptr when no mask was given, which is how the portable function learns of it.
    displayio_bitmap_t *mask = nullptr;
    if (args[ARG_mask].u_obj != ov_const_none) {
        mask = bitmap_arg(args[ARG_mask].u_obj, OV_QSTR_mask);
        // The mask is matched to the target pixel for pixel, so its size must be equal. Its depth
        // is fixed at 8 bits whatever the depth of the images.
        if (mask->width != dest->width || mask->height != dest->height) {
            ov_raise_ValueError("Mask bitmap size must match the other bitmaps");
        }
        if (mask->bits_per_value != 8) {
            ov_raise_ValueError("Mask bitmap must have 8 bits per pixel");
        }
    }
    check_writable(dest);
    common_hal_bitmaptools_alphablend(dest, s1, s2, cs, f1, f2, mode,
                                      skip_arg(args[ARG_skip1].u_obj, OV_QSTR_skip_source1_index),
                                      skip_arg(args[ARG_skip2].u_obj, OV_QSTR_skip_source2_index), mask);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_alphablend_obj, 0, bitmaptools_alphablend);

static ov_obj_t bitmaptools_readinto(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_file, ARG_bits, ARG_element_size, ARG_reverse_pixels, ARG_swap, ARG_reverse_rows };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_file, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_bits_per_pixel, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_element_size, OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_reverse_pixels_in_element, OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_swap_bytes_in_element, OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_reverse_rows, OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OV_QSTR_bitmap);
    ov_int_t element_size = args[ARG_element_size].u_int;
    // Runs before the depth checks, so a call with both values wrong reports the element size.
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        ov_raise_ValueError_varg("invalid element_size %d, must be, 1, 2, or 4", (int)element_size);
    }
    ov_int_t bits = args[ARG_bits].u_int;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        ov_raise_ValueError_varg("invalid bits_per_pixel %d, must be, 1, 2, 4, 8, 16, 24, or 32", (int)bits);
    }
    // A 24-bit pixel is three bytes, which does not divide evenly into elements of 2 or 4 bytes,
    // so only single bytes are accepted for it.
    if (bits == 24 && element_size != 1) {
        ov_raise_ValueError_varg("invalid element size %d for bits_per_pixel %d\r\n", (int)element_size, (int)bits);
    }
    check_writable(bitmap);
    // The file is handed on as a plain object without a type check here. The int casts lose
    // nothing, since both numbers have been matched against short lists of small values.
    common_hal_bitmaptools_readinto(bitmap, args[ARG_file].u_obj, (int)bits, (int)element_size,
                                    args[ARG_reverse_pixels].u_bool, args[ARG_swap].u_bool,
                                    args[ARG_reverse_rows].u_bool);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_readinto_obj, 0, bitmaptools_readinto);

static ov_obj_t bitmaptools_dither(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_cs, ARG_algorithm };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_source_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_source_colorspace, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_algorithm, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_PTR(&dither_members[0])}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, OV_QSTR_source_bitmap);
    displayio_colorspace_t cs = validate_colorspace(args[ARG_cs].u_obj, OV_QSTR_source_colorspace);
    // Converted before the size and depth checks, so an object that is no DitherAlgorithm is
    // reported first.
    auto algorithm = (bitmaptools_dither_algorithm_t)tw_enum_value(&bitmaptools_dither_algorithm_type,
                                                                   args[ARG_algorithm].u_obj, OV_QSTR_algorithm);
    // Needs equal sizes, as no offset or rectangle can be given. The mismatches from here on raise
    // TypeError, where alphablend raises ValueError for similar ones; callers that catch
    // exceptions depend on the kind.
    if (dest->width != source->width || dest->height != source->height) {
        ov_raise_TypeError("bitmap sizes must match");
    }
    // The result is either 1 bit per pixel or a full 16; the depths in between are refused.
    if (dest->bits_per_value != 1 && dest->bits_per_value != 16) {
        ov_raise_TypeError("source_bitmap must have value_count of 2 or 65536");
    }
    // From here it is the source whose depth must suit its colour space: 16 bits for the 565
    // layouts and 8 for L8. The target was tested on its own above, so a 16-bit source may go to a
    // 1-bit target.
    if (is_565(cs)) {
        if (source->bits_per_value != 16) {
            ov_raise_TypeError("source_bitmap must have value_count of 65536");
        }
    } else if (cs == DISPLAYIO_COLORSPACE_L8) {
        if (source->bits_per_value != 8) {
            ov_raise_TypeError("source_bitmap must have value_count of 8");
        }
    } else {
        ov_raise_TypeError("unsupported colorspace for dither");
    }
    check_writable(dest);
    common_hal_bitmaptools_dither(dest, source, cs, algorithm);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_dither_obj, 0, bitmaptools_dither);

// The names Python sees. An operation becomes reachable through its entry here, which points at
// the function object defined after it and not at the C function itself.
static const ov_rom_map_elem_t bitmaptools_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_bitmaptools)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&bitmaptools_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_rotozoom), OV_ROM_PTR(&bitmaptools_rotozoom_obj)},
    {OV_ROM_QSTR(OV_QSTR_arrayblit), OV_ROM_PTR(&bitmaptools_arrayblit_obj)},
    {OV_ROM_QSTR(OV_QSTR_alphablend), OV_ROM_PTR(&bitmaptools_alphablend_obj)},
    {OV_ROM_QSTR(OV_QSTR_replace_color), OV_ROM_PTR(&bitmaptools_replace_color_obj)},
    {OV_ROM_QSTR(OV_QSTR_fill_region), OV_ROM_PTR(&bitmaptools_fill_region_obj)},
    {OV_ROM_QSTR(OV_QSTR_boundary_fill), OV_ROM_PTR(&bitmaptools_boundary_fill_obj)},
    {OV_ROM_QSTR(OV_QSTR_draw_line), OV_ROM_PTR(&bitmaptools_draw_line_obj)},
    {OV_ROM_QSTR(OV_QSTR_draw_polygon), OV_ROM_PTR(&bitmaptools_draw_polygon_obj)},
    {OV_ROM_QSTR(OV_QSTR_draw_circle), OV_ROM_PTR(&bitmaptools_draw_circle_obj)},
    {OV_ROM_QSTR(OV_QSTR_blit), OV_ROM_PTR(&bitmaptools_blit_obj)},
    {OV_ROM_QSTR(OV_QSTR_dither), OV_ROM_PTR(&bitmaptools_dither_obj)},
    {OV_ROM_QSTR(OV_QSTR_BlendMode), OV_ROM_PTR(&bitmaptools_blendmode_type)},
    {OV_ROM_QSTR(OV_QSTR_DitherAlgorithm), OV_ROM_PTR(&bitmaptools_dither_algorithm_type)},
};
static OV_DEFINE_CONST_DICT(bitmaptools_module_globals, bitmaptools_module_globals_table);

// Declared extern first because a const object at namespace scope would otherwise have internal
// linkage in C++ and could not be named from another translation unit.
extern const ov_obj_module_t bitmaptools_module;
const ov_obj_module_t bitmaptools_module = {{&ov_type_module}, (ov_obj_dict_t *)&bitmaptools_module_globals};
OV_REGISTER_MODULE(OV_QSTR_bitmaptools, bitmaptools_module);
