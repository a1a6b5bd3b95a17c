// audiocore.RawSample(buffer, *, channel_count=1, sample_rate=8000, single_buffer=True).
#include "shared-module/audiocore/RawSample.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"

// Wraps a Python buffer of samples as an audio source. The constructor works out sample width and
// signedness from the buffer's typecode, checks the layout and hands the memory to the
// shared-module code without copying it here. The finished type also carries a protocol table with
// reset and get-buffer functions, through which audio code can pull data without going through
// Python methods. Leaving a `with` block calls deinit, and entering one demands a live object.
static ov_obj_t audioio_rawsample_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ov_obj_t *all_args) {
    enum { ARG_buffer, ARG_channel_count, ARG_sample_rate, ARG_single_buffer };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_channel_count, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_sample_rate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 8000}},
        {OV_QSTR_single_buffer, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Mono or stereo only; the narrow range also makes the later cast to uint8_t lossless.
    ov_int_t channel_count = ov_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, OV_QSTR_channel_count);
    // The upper bound is the largest signed 32-bit value and the lower bound rules out a zero
    // rate. Both ends fit uint32_t.
    ov_int_t sample_rate = ov_arg_validate_int_range(args[ARG_sample_rate].u_int, 1, 0x7FFFFFFF, OV_QSTR_sample_rate);
    ov_buffer_info_t info;
    ov_get_buffer(args[ARG_buffer].u_obj, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    // The defaults describe unsigned 8-bit data, so the 'B' and bytearray cases have nothing to
    // set.
    uint8_t bytes_per_sample = 1;
    bool is_signed = false;
    // The element type decides the format: 'b' and 'h' are signed, 'B' and 'H' unsigned, and the
    // 'h' pair takes two bytes per sample. Other typecodes, floats for instance, are refused
    // instead of being reinterpreted.
    switch (info.typecode) {
        case 'b': is_signed = true; break;
        case 'B':
        case BYTEARRAY_TYPECODE: break;
        case 'h':
            is_signed = true;
            bytes_per_sample = 2;
            break;
        case 'H': bytes_per_sample = 2; break;
        default:
            ov_raise_ValueError_varg("%q must be a bytearray or array of type 'h', 'H', 'b', or 'B'", OV_QSTR_buffer);
    }
    bool single_buffer = args[ARG_single_buffer].u_bool;
    // With single_buffer false the data must split into two equal halves of whole frames. For
    // 16-bit stereo the divisor is 2 * 2 * 2 = 8: 24 bytes pass as two halves of three frames,
    // while 20 leave 4 over and raise. A single buffer skips this test.
    if (!single_buffer && info.len % (2 * channel_count * bytes_per_sample) != 0) {
        ov_raise_ValueError_varg("Length of %q must be an even multiple of channel_count * type_size", OV_QSTR_buffer);
    }
    auto *self = ov_obj_malloc(audioio_rawsample_obj_t, &audioio_rawsample_type);
    // Both the Python object and the raw address inside it are passed on. The length is in bytes,
    // not samples or frames.
    common_hal_audioio_rawsample_construct(self, args[ARG_buffer].u_obj, (uint8_t *)info.buf, (uint32_t)info.len,
                                           bytes_per_sample, is_signed, (uint8_t)channel_count, (uint32_t)sample_rate,
                                           single_buffer);
    return ov_obj_from_ptr(self);
}

static ov_obj_t audioio_rawsample_deinit(ov_obj_t self_in) {
    common_hal_audioio_rawsample_deinit(ov_obj_to_ptr<audioio_rawsample_obj_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audioio_rawsample_deinit_obj, audioio_rawsample_deinit);

// Uses the check common to audio sources, on the base part of the object, and returns self for the
// `as` target.
static ov_obj_t audioio_rawsample_enter(ov_obj_t self_in) {
    audiosample_check_for_deinit(audiosample_base(self_in));
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audioio_rawsample_enter_obj, audioio_rawsample_enter);
// Takes self and up to three exception arguments; its None result lets an exception from the block
// carry on.
static ov_obj_t audioio_rawsample_exit(size_t, const ov_obj_t *args) { return audioio_rawsample_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(audioio_rawsample_exit_obj, 1, 4, audioio_rawsample_exit);

static const ov_rom_map_elem_t audioio_rawsample_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&audioio_rawsample_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&audioio_rawsample_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&audioio_rawsample_exit_obj)},
    AUDIOSAMPLE_FIELDS,
};
static OV_DEFINE_CONST_DICT(audioio_rawsample_locals, audioio_rawsample_locals_table);

// The initialisers are positional: protocol name, reset function, get-buffer function. Swapping
// the last two would break whoever calls through the table.
static const audiosample_p_t audioio_rawsample_proto = {OV_QSTR_protocol_audiosample, audioio_rawsample_reset_buffer,
                                                        audioio_rawsample_get_buffer};

OV_DEFINE_CONST_OBJ_TYPE(audioio_rawsample_type, OV_QSTR_RawSample, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         audioio_rawsample_make_new, protocol, &audioio_rawsample_proto, locals_dict,
                         (ov_obj_dict_t *)&audioio_rawsample_locals);
