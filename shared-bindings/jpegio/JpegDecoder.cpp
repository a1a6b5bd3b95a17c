// jpegio.JpegDecoder(): open(data_source) from a path, a byte stream or a
// buffer, and decode(bitmap, ...) into a Bitmap with clipping and skip indices.
#include "shared-bindings/jpegio/JpegDecoder.h"

#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/util/hardware_object.h"

// Connects Python to the JPEG decoder, which works in two steps. open accepts a path, a byte
// stream or a buffer, hands it to the decoder and returns the image's width and height. decode
// then needs an opened decoder: it checks the target Bitmap, position, clip area and skip values,
// and passes them on as plain integers. The constructor takes no arguments and only sets up the
// empty decoder.
static ov_obj_t jpegio_jpegdecoder_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 0, false);
    auto *self = ov_obj_malloc(jpegio_jpegdecoder_obj_t, &jpegio_jpegdecoder_type);
    common_hal_jpegio_jpegdecoder_construct(self);
    return ov_obj_from_ptr(self);
}

static ov_obj_t jpegio_jpegdecoder_open(ov_obj_t self_in, ov_obj_t data_source) {
    auto *self = ov_obj_to_ptr<jpegio_jpegdecoder_obj_t>(self_in);
    ov_obj_t source = data_source;
    // A path is opened in byte mode and from then on handled like a stream the caller passed.
    // data_source keeps the original argument for the error message.
    if (ov_obj_is_str(source)) {
        ov_obj_t open_args[2] = {source, ov_obj_new_qstr(OV_QSTR_rb)};
        source = ov_vfs_open(2, open_args, nullptr);
    }
    uint16_t width, height;
    const ov_stream_p_t *stream = ov_get_stream(source);
    ov_buffer_info_t info;
    // The stream test comes first, so an object that is both a stream and a buffer is read as a
    // stream. A text stream fails it and is accepted only if it also offers a buffer.
    if (stream != nullptr && !stream->is_text && stream->read != nullptr) {
        common_hal_jpegio_jpegdecoder_open(self, source, stream, nullptr, 0, &width, &height);
    } else if (ov_get_buffer(source, &info, OV_BUF_WANT_READ)) {
        // One of the stream and the data pointer is null in each call, which tells the decoder
        // where its bytes come from.
        common_hal_jpegio_jpegdecoder_open(self, source, nullptr, (const uint8_t *)info.buf, info.len, &width, &height);
    } else {
        ov_raise_TypeError_varg("%q must be of type %q, %q, or %q, not %q", (qstr)OV_QSTR_data_source,
                                (qstr)OV_QSTR_str, (qstr)OV_QSTR_BytesIO, (qstr)OV_QSTR_ReadableBuffer,
                                (qstr)ov_obj_get_type(data_source)->name);
    }
    ov_obj_t size[2] = {ov_obj_new_small_int(width), ov_obj_new_small_int(height)};
    return ov_obj_new_tuple(2, size);
}
static OV_DEFINE_CONST_FUN_OBJ_2(jpegio_jpegdecoder_open_obj, jpegio_jpegdecoder_open);

// A pair of bounds inside 0..limit: lo in 0..limit, hi (None: limit) in lo..limit.
static void coord_range(ov_obj_t lo_obj, ov_obj_t hi_obj, ov_int_t limit, qstr lo_name, qstr hi_name, int16_t *lo,
                        int16_t *hi) {
    // The second bound is checked against the first, so a reversed pair raises while an equal pair
    // passes as an empty range. With limit 100 and lo 40, None gives 40..100 and a hi of 30
    // raises. The casts below fit because a Bitmap side is at most 32767.
    ov_int_t a = ov_arg_validate_int_range(ov_arg_validate_type_int(lo_obj, lo_name), 0, limit, lo_name);
    ov_int_t b = hi_obj == ov_const_none
                     ? limit
                     : ov_arg_validate_int_range(ov_arg_validate_type_int(hi_obj, hi_name), a, limit, hi_name);
    *lo = (int16_t)a;
    *hi = (int16_t)b;
}

// An optional pixel value; None gives JPEGIO_NO_SKIP.
static int64_t skip_index(ov_obj_t obj, qstr name) {
    // None is what turns skipping off; 0 is an ordinary pixel value and is passed on as one to
    // skip.
    return obj == ov_const_none ? JPEGIO_NO_SKIP : (int64_t)ov_arg_validate_type_int(obj, name);
}

static ov_obj_t jpegio_jpegdecoder_decode(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_scale, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_src, ARG_skip_dest };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_scale, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_x, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_y, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_x1, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_y1, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_x2, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_y2, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_skip_source_index, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_skip_dest_index, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    auto *self = ov_obj_to_ptr<jpegio_jpegdecoder_obj_t>(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Decoding without a source is refused here, after argument parsing but before the Bitmap is
    // looked at.
    if (!common_hal_jpegio_jpegdecoder_is_open(self)) {
        ov_raise_RuntimeError_varg("%q() without %q()", (qstr)OV_QSTR_decode, (qstr)OV_QSTR_open);
    }
    auto *bitmap =
        (displayio_bitmap_t *)ov_arg_validate_type(args[ARG_bitmap].u_obj, &displayio_bitmap_type, OV_QSTR_bitmap);
    // This has to come before the Bitmap's width and height are used as limits for the checks
    // below.
    if (common_hal_displayio_bitmap_deinited(bitmap)) {
        raise_deinited_error();
    }
    int scale = (int)ov_arg_validate_int_range(args[ARG_scale].u_int, 0, 3, OV_QSTR_scale);
    ov_int_t width = bitmap->width, height = bitmap->height;
    // The upper limits are the width and height themselves, so a position just past the last
    // column or row is accepted, while a negative one raises.
    int16_t x = (int16_t)ov_arg_validate_int_range(args[ARG_x].u_int, 0, width, OV_QSTR_x);
    int16_t y = (int16_t)ov_arg_validate_int_range(args[ARG_y].u_int, 0, height, OV_QSTR_y);
    displayio_area_t clip = {0, 0, 0, 0, nullptr};
    // For a 320 by 240 Bitmap the defaults give a clip of 0, 0 to 320, 240, the whole Bitmap. The
    // corners are parsed as objects, not ints, so that None can stand for the far edge.
    coord_range(args[ARG_x1].u_obj, args[ARG_x2].u_obj, width, OV_QSTR_x1, OV_QSTR_x2, &clip.x1, &clip.x2);
    coord_range(args[ARG_y1].u_obj, args[ARG_y2].u_obj, height, OV_QSTR_y1, OV_QSTR_y2, &clip.y1, &clip.y2);
    int64_t skip_src = skip_index(args[ARG_skip_src].u_obj, OV_QSTR_skip_source_index);
    int64_t skip_dest = skip_index(args[ARG_skip_dest].u_obj, OV_QSTR_skip_dest_index);
    // The decoded blocks are 16-bit values: the destination must hold them.
    ov_arg_validate_int_min(bitmap->bits_per_value, 16, OV_QSTR_bits_per_value);
    // The last of the checks: a read-only Bitmap raises before the decoder is started, so its
    // pixels stay as they were.
    if (bitmap->read_only) {
        ov_raise_RuntimeError("Read-only");
    }
    common_hal_jpegio_jpegdecoder_decode(self, bitmap, scale, x, y, &clip, skip_src, skip_dest);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(jpegio_jpegdecoder_decode_obj, 1, jpegio_jpegdecoder_decode);

static const ov_rom_map_elem_t jpegio_jpegdecoder_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_open), OV_ROM_PTR(&jpegio_jpegdecoder_open_obj)},
    {OV_ROM_QSTR(OV_QSTR_decode), OV_ROM_PTR(&jpegio_jpegdecoder_decode_obj)},
};
static OV_DEFINE_CONST_DICT(jpegio_jpegdecoder_locals, jpegio_jpegdecoder_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(jpegio_jpegdecoder_type, OV_QSTR_JpegDecoder, 0, make_new, jpegio_jpegdecoder_make_new,
                         locals_dict, (ov_obj_dict_t *)&jpegio_jpegdecoder_locals);
