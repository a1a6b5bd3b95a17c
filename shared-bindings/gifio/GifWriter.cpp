// gifio.GifWriter(file, width, height, colorspace, loop=True, dither=False):
// add_frame(bitmap, delay=0.1), deinit and the context manager.
#include "shared-bindings/gifio/GifWriter.h"

#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/util/hardware_object.h"

// Checks Python arguments for the GIF writer, turns them into plain values and passes these to the
// common_hal functions that do the work. The constructor settles the size, colorspace and stream,
// and add_frame reads the size and colorspace back from the object to work out how many bytes a
// frame's buffer must hold. add_frame and __enter__ refuse an object that has been deinited, while
// deinit and __exit__ go straight to the common_hal call.
static ov_obj_t gifio_gifwriter_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_file, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},   {OV_QSTR_width, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_height, OV_ARG_REQUIRED | OV_ARG_INT, {}}, {OV_QSTR_colorspace, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_loop, OV_ARG_BOOL, {.u_bool = true}},      {OV_QSTR_dither, OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // The file stores both as 16 bits; a Bitmap is at most 32767 each way.
    int width = (int)ov_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, OV_QSTR_width);
    int height = (int)ov_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767, OV_QSTR_height);
    displayio_colorspace_t colorspace = validate_colorspace(vals[ARG_colorspace].u_obj, OV_QSTR_colorspace);
    // The accepted formats are four 16-bit ones and the 8-bit L8. add_frame counts two bytes a
    // pixel for whatever is not L8, so a format of another size added here needs a change there
    // too.
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        case DISPLAYIO_COLORSPACE_L8: break;
        default: ov_raise_TypeError("unsupported colorspace for GifWriter");
    }
    ov_obj_t file = vals[ARG_file].u_obj;
    bool own_file = false;
    // Opening with mode wb empties an existing file, so this comes after the checks on size and
    // colorspace: a bad width raises before the path is touched. own_file tells the writer that
    // the stream was opened here and not handed in by the caller.
    if (ov_obj_is_str(file)) {
        ov_obj_t open_args[2] = {file, ov_obj_new_qstr(OV_QSTR_wb)};
        file = ov_vfs_open(2, open_args, nullptr);
        own_file = true;
    }
    const ov_stream_p_t *stream = ov_get_stream(file);
    if (stream == nullptr || stream->is_text || stream->write == nullptr) {
        ov_raise_TypeError("file must be a file opened in byte mode");
    }
    auto *self = ov_obj_malloc(gifio_gifwriter_t, &gifio_gifwriter_type);
    self->file = ov_const_none;
    common_hal_gifio_gifwriter_construct(self, file, stream, width, height, colorspace, vals[ARG_loop].u_bool,
                                         vals[ARG_dither].u_bool, own_file);
    return ov_obj_from_ptr(self);
}

// Gives the native object or raises if it was deinited. deinit does not pass through here, so
// leaving a with block whose body already called deinit raises nothing from this check.
static gifio_gifwriter_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<gifio_gifwriter_t>(self_in);
    if (common_hal_gifio_gifwriter_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static ov_obj_t gifio_gifwriter_add_frame(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_delay };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_delay, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    auto *self = checked(pos_args[0]);
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // None, whether passed or left as the default, becomes OV_NO_OBJECT, so the validator sees a
    // missing argument and uses 0.1 seconds.
    ov_obj_t delay_obj = vals[ARG_delay].u_obj == ov_const_none ? OV_NO_OBJECT : vals[ARG_delay].u_obj;
    ov_float_t delay = ov_arg_validate_obj_float_non_negative(delay_obj, 0.1f, OV_QSTR_delay);
    // The GIF delay field is an unsigned 16-bit count of hundredths: 655 seconds gives 65500,
    // which fits under 65535, while 656 would give 65600 and wrap.
    if (delay > 655) {
        ov_raise_ValueError_varg("%q must be <= %d", (qstr)OV_QSTR_delay, 655);
    }
    uint32_t bpp = self->colorspace == DISPLAYIO_COLORSPACE_L8 ? 1 : 2;
    // Rows count as tightly packed unless a matching Bitmap says otherwise. A width of 10 gives 20
    // bytes in the 16-bit formats and 10 in L8.
    uint32_t row = self->width * bpp, stride = row;
    ov_obj_t source = vals[ARG_bitmap].u_obj;
    if (ov_obj_is_type(source, &displayio_bitmap_type)) {
        // A Bitmap's rows are whole words apart: follow its stride.
        auto *b = (displayio_bitmap_t *)source;
        // The Bitmap's stride is used only if its depth and width agree with the writer's. It
        // counts 32-bit words, hence the 4: an L8 Bitmap 10 pixels wide takes 3 words a row, so
        // stride is 12 while row stays 10.
        if (!common_hal_displayio_bitmap_deinited(b) && b->bits_per_value == bpp * 8 && b->width == self->width) {
            stride = b->stride * 4u;
        }
    }
    ov_buffer_info_t info;
    ov_get_buffer(source, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    // The last row needs its pixels but not its padding: stride 12, row 10 and height 3 need 12 *
    // 2 + 10 = 34 bytes. The constructor keeps height at 1 or more, so height - 1 cannot go below
    // zero.
    if (info.len < (size_t)stride * (self->height - 1) + row) {
        ov_raise_IndexError("index out of range");
    }
    // Hundredths of a second, truncated, as the control extension holds them.
    int delay_cs = (int)(delay * 100);
    common_hal_gifio_gifwriter_add_frame(self, (const uint8_t *)info.buf, stride, delay_cs);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(gifio_gifwriter_add_frame_obj, 1, gifio_gifwriter_add_frame);

static ov_obj_t gifio_gifwriter_deinit(ov_obj_t self_in) {
    common_hal_gifio_gifwriter_deinit(ov_obj_to_ptr<gifio_gifwriter_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(gifio_gifwriter_deinit_obj, gifio_gifwriter_deinit);

static ov_obj_t gifio_gifwriter_enter(ov_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(gifio_gifwriter_enter_obj, gifio_gifwriter_enter);
// Accepts self and up to three exception arguments, which it ignores. The None it returns is not
// true, so an exception raised in the with block carries on.
static ov_obj_t gifio_gifwriter_exit(size_t, const ov_obj_t *args) { return gifio_gifwriter_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gifio_gifwriter_exit_obj, 1, 4, gifio_gifwriter_exit);

static const ov_rom_map_elem_t gifio_gifwriter_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_add_frame), OV_ROM_PTR(&gifio_gifwriter_add_frame_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&gifio_gifwriter_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&gifio_gifwriter_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&gifio_gifwriter_exit_obj)},
};
static OV_DEFINE_CONST_DICT(gifio_gifwriter_locals, gifio_gifwriter_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(gifio_gifwriter_type, OV_QSTR_GifWriter, 0, make_new, gifio_gifwriter_make_new, locals_dict,
                         (ov_obj_dict_t *)&gifio_gifwriter_locals);
