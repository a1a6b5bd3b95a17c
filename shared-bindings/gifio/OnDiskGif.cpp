// gifio.OnDiskGif(filename, *, use_palette=False): an animated GIF played
// from a file; properties, next_frame(), deinit and the context manager.
#include "shared-bindings/gifio/OnDiskGif.h"

#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util/hardware_object.h"

// Plays an animated GIF from Python by wrapping the native player object. The constructor opens a
// path or takes a byte stream, checks what the stream can do and leaves the parsing to the
// common_hal constructor. The properties come from one macro and read fields of the native object,
// while next_frame calls into the player. Times are held in milliseconds and leave as float
// seconds through one helper. Properties, next_frame and __enter__ refuse a deinited object;
// deinit and __exit__ do not ask.
static ov_obj_t gifio_ondiskgif_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    enum { ARG_filename, ARG_use_palette };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_filename, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_use_palette, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    ov_obj_t file = vals[ARG_filename].u_obj;
    if (ov_obj_is_str(file)) {
        ov_obj_t open_args[2] = {file, ov_obj_new_qstr(OV_QSTR_rb)};
        file = ov_vfs_open(2, open_args, nullptr);
    }
    const ov_stream_p_t *stream = ov_get_stream(file);
    // The player needs both read and ioctl, so a stream lacking either is refused along with text
    // streams. This happens before the object is allocated, so no half-made player is left behind.
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        ov_raise_TypeError("file must be a file opened in byte mode");
    }
    auto *self = ov_obj_malloc(gifio_ondiskgif_t, &gifio_ondiskgif_type);
    common_hal_gifio_ondiskgif_construct(self, file, vals[ARG_use_palette].u_bool);
    return ov_obj_from_ptr(self);
}

// The macro's getters, next_frame and __enter__ get their native pointer here, so none of them
// reads fields of a deinited player.
static gifio_ondiskgif_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<gifio_ondiskgif_t>(self_in);
    if (common_hal_gifio_ondiskgif_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Divides in floating point so that fractions survive: 40 ms gives 0.04, where an integer division
// would give 0.
static ov_obj_t seconds(uint32_t ms) { return ov_obj_new_float((ov_float_t)ms / 1000.0f); }

// Makes a getter, its function object and a property whose setter and deleter are None, which
// makes it read-only. expr is evaluated after the deinited check and may use self, which the macro
// declares. The pasted name must match the one used in the locals table.
#define GIF_RO_PROPERTY(name, expr)                                                                 \
    static ov_obj_t gifio_ondiskgif_get_##name(ov_obj_t self_in) {                                  \
        gifio_ondiskgif_t *self = checked(self_in);                                                 \
        return expr;                                                                                \
    }                                                                                               \
    static OV_DEFINE_CONST_FUN_OBJ_1(gifio_ondiskgif_get_##name##_obj, gifio_ondiskgif_get_##name); \
    static const ov_obj_property_t gifio_ondiskgif_##name##_obj = {                                 \
        {&ov_type_property}, {OV_ROM_PTR(&gifio_ondiskgif_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

GIF_RO_PROPERTY(width, ov_obj_new_small_int(self->gif.width));
GIF_RO_PROPERTY(height, ov_obj_new_small_int(self->gif.height));
GIF_RO_PROPERTY(bitmap, self->bitmap);
GIF_RO_PROPERTY(palette, self->palette);
// The count goes through the general unsigned constructor and not the small-int one used for width
// and height, so a large value is not limited to the small-int range.
GIF_RO_PROPERTY(frame_count, ov_obj_new_int_from_uint(self->frame_count));
GIF_RO_PROPERTY(duration, seconds(self->duration));
GIF_RO_PROPERTY(min_delay, seconds(self->min_delay));
GIF_RO_PROPERTY(max_delay, seconds(self->max_delay));

// The deinited check runs before the player is called. The player's result is in milliseconds, so
// 100 reaches Python as 0.1.
static ov_obj_t gifio_ondiskgif_next_frame(ov_obj_t self_in) {
    return seconds(common_hal_gifio_ondiskgif_next_frame(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(gifio_ondiskgif_next_frame_obj, gifio_ondiskgif_next_frame);

static ov_obj_t gifio_ondiskgif_deinit(ov_obj_t self_in) {
    common_hal_gifio_ondiskgif_deinit(ov_obj_to_ptr<gifio_ondiskgif_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(gifio_ondiskgif_deinit_obj, gifio_ondiskgif_deinit);

// Returns the same object, so the name bound by a with statement is the player itself.
static ov_obj_t gifio_ondiskgif_enter(ov_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(gifio_ondiskgif_enter_obj, gifio_ondiskgif_enter);
// The exception arguments are dropped and None is returned, so deinit runs on the way out and an
// exception still propagates.
static ov_obj_t gifio_ondiskgif_exit(size_t, const ov_obj_t *args) { return gifio_ondiskgif_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gifio_ondiskgif_exit_obj, 1, 4, gifio_ondiskgif_exit);

static const ov_rom_map_elem_t gifio_ondiskgif_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_width), OV_ROM_PTR(&gifio_ondiskgif_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_height), OV_ROM_PTR(&gifio_ondiskgif_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_bitmap), OV_ROM_PTR(&gifio_ondiskgif_bitmap_obj)},
    {OV_ROM_QSTR(OV_QSTR_palette), OV_ROM_PTR(&gifio_ondiskgif_palette_obj)},
    {OV_ROM_QSTR(OV_QSTR_frame_count), OV_ROM_PTR(&gifio_ondiskgif_frame_count_obj)},
    {OV_ROM_QSTR(OV_QSTR_duration), OV_ROM_PTR(&gifio_ondiskgif_duration_obj)},
    {OV_ROM_QSTR(OV_QSTR_min_delay), OV_ROM_PTR(&gifio_ondiskgif_min_delay_obj)},
    {OV_ROM_QSTR(OV_QSTR_max_delay), OV_ROM_PTR(&gifio_ondiskgif_max_delay_obj)},
    {OV_ROM_QSTR(OV_QSTR_next_frame), OV_ROM_PTR(&gifio_ondiskgif_next_frame_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&gifio_ondiskgif_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&gifio_ondiskgif_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&gifio_ondiskgif_exit_obj)},
};
static OV_DEFINE_CONST_DICT(gifio_ondiskgif_locals, gifio_ondiskgif_locals_table);

// The descriptor flag goes with the property entries in the table: it lets an attribute read call
// the getter instead of handing out the property object. GifWriter has only methods and passes 0.
OV_DEFINE_CONST_OBJ_TYPE(gifio_ondiskgif_type, OV_QSTR_OnDiskGif, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         gifio_ondiskgif_make_new, locals_dict, (ov_obj_dict_t *)&gifio_ondiskgif_locals);
