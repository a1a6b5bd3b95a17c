// displayio.OnDiskBitmap: the file argument and the read-only properties.
//
// A FAT file opened in byte mode is the usual source; any other byte-mode
// stream that reads and seeks (a file of the host folder `tarnwick run`
// gives, an io.BytesIO) is taken as well.  Text-mode files are refused.
#include "shared-bindings/displayio/OnDiskBitmap.h"

#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Wraps an image stream as displayio.OnDiskBitmap. The constructor takes one positional argument,
// opens it if it is a path, checks that the stream is suitable and leaves the image itself to the
// native construct call. The properties are generated by one macro, each from a small function
// that fetches a native value as a Python object.
static ov_obj_t displayio_ondiskbitmap_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    ov_obj_t file = args[0];
    // The opened file replaces the argument, so a path and an open stream take the same route from
    // here on; mode rb keeps the file from being refused as text.
    if (ov_obj_is_str(file)) {
        ov_obj_t open_args[2] = {file, ov_obj_new_qstr(OV_QSTR_rb)};
        file = ov_vfs_open(2, open_args, nullptr);
    }
    const ov_stream_p_t *stream = ov_get_stream(file);
    // The null test must come first, since the later ones read through the pointer. Seeking goes
    // through ioctl, which is why it is required next to read. Refusing here means no bitmap
    // object is allocated for an unusable stream.
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        ov_raise_TypeError("file must be a file opened in byte mode");
    }
    auto *self = ov_obj_malloc(displayio_ondiskbitmap_t, &displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(self, file);
    return ov_obj_from_ptr(self);
}

// ODB_PROPERTY(width) needs width_value to be defined before it and produces the getter, its
// function object and displayio_ondiskbitmap_width_obj. The setter and deleter slots are empty,
// which makes the attribute read-only.
#define ODB_PROPERTY(name)                                                                                        \
    static ov_obj_t displayio_ondiskbitmap_get_##name(ov_obj_t self_in) {                                         \
        return name##_value((displayio_ondiskbitmap_t *)ov_obj_to_ptr(self_in));                                  \
    }                                                                                                             \
    static OV_DEFINE_CONST_FUN_OBJ_1(displayio_ondiskbitmap_get_##name##_obj, displayio_ondiskbitmap_get_##name); \
    static const ov_obj_property_t displayio_ondiskbitmap_##name##_obj = {                                        \
        {&ov_type_property}, {OV_ROM_PTR(&displayio_ondiskbitmap_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

static ov_obj_t width_value(displayio_ondiskbitmap_t *self) {
    return ov_obj_new_int(common_hal_displayio_ondiskbitmap_get_width(self));
}
static ov_obj_t height_value(displayio_ondiskbitmap_t *self) {
    return ov_obj_new_int(common_hal_displayio_ondiskbitmap_get_height(self));
}
// The shader is already a Python object, so unlike width and height it is returned without
// conversion.
static ov_obj_t pixel_shader_value(displayio_ondiskbitmap_t *self) {
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(self);
}
ODB_PROPERTY(width);
ODB_PROPERTY(height);
ODB_PROPERTY(pixel_shader);

static const ov_rom_map_elem_t displayio_ondiskbitmap_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_width), OV_ROM_PTR(&displayio_ondiskbitmap_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_height), OV_ROM_PTR(&displayio_ondiskbitmap_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_pixel_shader), OV_ROM_PTR(&displayio_ondiskbitmap_pixel_shader_obj)},
};
static OV_DEFINE_CONST_DICT(displayio_ondiskbitmap_locals_dict, displayio_ondiskbitmap_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(displayio_ondiskbitmap_type, OV_QSTR_OnDiskBitmap, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         displayio_ondiskbitmap_make_new, locals_dict,
                         (ov_obj_dict_t *)&displayio_ondiskbitmap_locals_dict);
