// audiofreeverb.Freeverb.
#include "shared-module/audiofreeverb/Freeverb.h"

#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/audiofilters/effect.h"

// Gives Python the reverb effect, reusing the effect methods, format arguments and block
// properties of audiofilters. The constructor applies the shared format check and then a stricter
// one of its own, fills the three block slots and hands the format to the shared module. After
// that, property writes replace slots under the audio lock while the protocol functions deliver
// samples. Omitted float arguments become new default floats here.
static ov_obj_t or_float(ov_obj_t o, float dflt) { return o == OV_NO_OBJECT ? ov_obj_new_float(dflt) : o; }

static ov_obj_t audiofreeverb_freeverb_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                                const ov_obj_t *all_args) {
    // Three arguments precede the shared ones, so the format values are read from args[3] to
    // args[7].
    enum { ARG_roomsize, ARG_damp, ARG_mix, ARG_format };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_roomsize, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_damp, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_mix, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        AUDIOFILTERS_EFFECT_ARGS,
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    audiofilters_effect_format_t f = audiofilters_effect_validate_format(&args[ARG_format]);
    // The shared check accepts unsigned and 8-bit formats, but this effect does not. For example,
    // bits_per_sample=8 passes the call above and raises below; the default of signed 16-bit
    // passes both.
    if (!f.samples_signed) {
        ov_raise_ValueError("samples_signed must be true");
    }
    if (f.bits_per_sample != 16) {
        ov_raise_ValueError("bits_per_sample must be 16");
    }
    // Allocation waits until the format has been accepted, so a refused format creates no effect
    // object.
    auto *self = ov_obj_malloc(audiofreeverb_freeverb_obj_t, &audiofreeverb_freeverb_type);
    // Floats are immutable, so the slots can share one object until each gets its own value.
    self->roomsize.obj = self->damp.obj = self->mix.obj = ov_obj_new_float(0.5f);
    synthio_block_assign_slot(or_float(args[ARG_roomsize].u_obj, 0.5f), &self->roomsize, OV_QSTR_roomsize);
    synthio_block_assign_slot(or_float(args[ARG_damp].u_obj, 0.5f), &self->damp, OV_QSTR_damp);
    synthio_block_assign_slot(or_float(args[ARG_mix].u_obj, 0.5f), &self->mix, OV_QSTR_mix);
    common_hal_audiofreeverb_freeverb_construct(self, f.buffer_size, f.bits_per_sample, f.samples_signed,
                                                f.channel_count, f.sample_rate);
    return ov_obj_from_ptr(self);
}

// The generated property objects are the ones named in the locals table, and each name must match
// a slot field of the struct.
AUDIOFILTERS_BLOCK_PROPERTY(audiofreeverb_freeverb, audiofreeverb_freeverb_obj_t, roomsize);
AUDIOFILTERS_BLOCK_PROPERTY(audiofreeverb_freeverb, audiofreeverb_freeverb_obj_t, damp);
AUDIOFILTERS_BLOCK_PROPERTY(audiofreeverb_freeverb, audiofreeverb_freeverb_obj_t, mix);

static const ov_rom_map_elem_t audiofreeverb_freeverb_locals_table[] = {
    AUDIOFILTERS_EFFECT_FIELDS,
    {OV_ROM_QSTR(OV_QSTR_roomsize), OV_ROM_PTR(&audiofreeverb_freeverb_roomsize_obj)},
    {OV_ROM_QSTR(OV_QSTR_damp), OV_ROM_PTR(&audiofreeverb_freeverb_damp_obj)},
    {OV_ROM_QSTR(OV_QSTR_mix), OV_ROM_PTR(&audiofreeverb_freeverb_mix_obj)},
};
static OV_DEFINE_CONST_DICT(audiofreeverb_freeverb_locals, audiofreeverb_freeverb_locals_table);

// Lets the reverb be played or chained like other audio sources.
static const audiosample_p_t audiofreeverb_freeverb_proto = {
    OV_QSTR_protocol_audiosample, audiofreeverb_freeverb_reset_buffer, audiofreeverb_freeverb_get_buffer};

OV_DEFINE_CONST_OBJ_TYPE(audiofreeverb_freeverb_type, OV_QSTR_Freeverb, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         audiofreeverb_freeverb_make_new, protocol, &audiofreeverb_freeverb_proto, locals_dict,
                         (ov_obj_dict_t *)&audiofreeverb_freeverb_locals);
