// audiocore.WaveFile(file, buffer=None): a binary file object or a path.
#include "shared-module/audiocore/WaveFile.h"

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/audiocore/__init__.h"

// Creates an audio source that streams a wave file. The constructor accepts a path or an open
// binary file, makes sure that the player can read it from its own thread, takes an optional
// caller-supplied buffer and leaves the rest to the shared-module construct function. Playback
// then reaches the object through the protocol table at the end, not through the Python methods,
// which only cover lifetime and properties.
static ov_obj_t audioio_wavefile_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // Between one and two positional arguments and no keywords: `buffer` cannot be passed by name.
    ov_arg_check_num(n_args, n_kw, 1, 2, false);
    ov_obj_t file = args[0];
    // A path is opened here in "rb" mode, and from then on the result is treated like a file the
    // caller passed in, including all the checks below.
    if (ov_obj_is_str(file)) {
        ov_obj_t open_args[2] = {file, ov_obj_new_qstr(OV_QSTR_rb)};
        file = ov_vfs_open(2, open_args, nullptr);
    }
    const ov_stream_p_t *stream = ov_get_stream(file);
    // The null test must come first, since the others read through the pointer. Text streams are
    // refused, and both read and ioctl must be present.
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        ov_raise_TypeError("file must be a file opened in byte mode");
    }
    // The player's thread reads the file: it cannot call a Python block device.
    if (ov_vfs_fat_file_on_python_device(file)) {
        ov_raise_ValueError("WaveFile cannot stream from a block device written in Python");
    }
    // These values mean that no buffer was given. An explicit None as second argument leaves them
    // alone, the same as leaving it out.
    uint8_t *buffer = nullptr;
    size_t buffer_size = 0;
    ov_obj_t buffer_obj = ov_const_none;
    if (n_args >= 2 && args[1] != ov_const_none) {
        ov_buffer_info_t info;
        // Asks for write access, so a read-only object such as bytes raises.
        ov_get_buffer(args[1], &info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
        // The size counts bytes, and both limits are included: 8 and 1024 pass, 7 and 1025 raise.
        ov_arg_validate_length_range(info.len, 8, 1024, OV_QSTR_buffer);
        buffer = (uint8_t *)info.buf;
        buffer_size = info.len;
        buffer_obj = args[1];
    }
    // Reached only after the file and buffer have been accepted, so a refused argument leaves no
    // WaveFile object behind.
    auto *self = ov_obj_malloc(audioio_wavefile_obj_t, &audioio_wavefile_type);
    common_hal_audioio_wavefile_construct(self, file, buffer_obj, buffer, buffer_size);
    return ov_obj_from_ptr(self);
}

static ov_obj_t audioio_wavefile_deinit(ov_obj_t self_in) {
    common_hal_audioio_wavefile_deinit(ov_obj_to_ptr<audioio_wavefile_obj_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audioio_wavefile_deinit_obj, audioio_wavefile_deinit);

// Raises on a source that was already released; otherwise returns self for the `with` target.
static ov_obj_t audioio_wavefile_enter(ov_obj_t self_in) {
    audiosample_check_for_deinit(audiosample_base(self_in));
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audioio_wavefile_enter_obj, audioio_wavefile_enter);
// Only self is used of the one to four arguments. The block's exception, if there is one, is not
// suppressed, as the result is None.
static ov_obj_t audioio_wavefile_exit(size_t, const ov_obj_t *args) { return audioio_wavefile_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(audioio_wavefile_exit_obj, 1, 4, audioio_wavefile_exit);

static const ov_rom_map_elem_t audioio_wavefile_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&audioio_wavefile_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&audioio_wavefile_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&audioio_wavefile_exit_obj)},
    AUDIOSAMPLE_FIELDS,
};
static OV_DEFINE_CONST_DICT(audioio_wavefile_locals, audioio_wavefile_locals_table);

// Positional table: the reset function comes before the get-buffer function, as in RawSample, so a
// player can treat both sources alike.
static const audiosample_p_t audioio_wavefile_proto = {OV_QSTR_protocol_audiosample, audioio_wavefile_reset_buffer,
                                                       audioio_wavefile_get_buffer};

OV_DEFINE_CONST_OBJ_TYPE(audioio_wavefile_type, OV_QSTR_WaveFile, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         audioio_wavefile_make_new, protocol, &audioio_wavefile_proto, locals_dict,
                         (ov_obj_dict_t *)&audioio_wavefile_locals);
