// audiofilters.Filter.
#include "shared-module/audiofilters/Filter.h"

#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/audiofilters/effect.h"

// Gives Python the filter effect, as a thin layer over the shared module. Construction parses and
// checks the arguments, then passes the filter object and the mix on to the construct function,
// which also receives the audio format. Afterwards the filter property goes through its own setter
// in the shared module, while mix uses the common block property. An omitted mix becomes 1.0 here.
static ov_obj_t or_float(ov_obj_t o, float dflt) { return o == OV_NO_OBJECT ? ov_obj_new_float(dflt) : o; }

static ov_obj_t audiofilters_filter_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                             const ov_obj_t *all_args) {
    // ARG_format marks where the shared format arguments begin. They occupy args[2] to args[6], so
    // a new argument must go before them in both the enum and the table.
    enum { ARG_filter, ARG_mix, ARG_format };
    // An omitted filter is None, a ROM constant that can sit in this table; mix has to wait for a
    // float made at run time.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_filter, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_mix, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        AUDIOFILTERS_EFFECT_ARGS,
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    audiofilters_effect_format_t f = audiofilters_effect_validate_format(&args[ARG_format]);
    auto *self = ov_obj_malloc(audiofilters_filter_obj_t, &audiofilters_filter_type);
    // Unlike Distortion, no field is set here: the filter and mix objects go to the construct
    // function as they came from the caller.
    common_hal_audiofilters_filter_construct(self, args[ARG_filter].u_obj, or_float(args[ARG_mix].u_obj, 1.0f),
                                             f.buffer_size, f.bits_per_sample, f.samples_signed, f.channel_count,
                                             f.sample_rate);
    return ov_obj_from_ptr(self);
}

// Returns the object held in the filter field without converting it.
static ov_obj_t audiofilters_filter_get_filter(ov_obj_t self_in) {
    audiofilters_effect_checked(self_in);
    return ov_obj_to_ptr<audiofilters_filter_obj_t>(self_in)->filter;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiofilters_filter_get_filter_obj, audiofilters_filter_get_filter);
// The deinit check comes first, so a dead effect raises before the new filter is looked at.
// Handling of the value is left entirely to the shared module.
static ov_obj_t audiofilters_filter_set_filter(ov_obj_t self_in, ov_obj_t value) {
    audiofilters_effect_checked(self_in);
    common_hal_audiofilters_filter_set_filter(ov_obj_to_ptr<audiofilters_filter_obj_t>(self_in), value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(audiofilters_filter_set_filter_obj, audiofilters_filter_set_filter);
static const ov_obj_property_t audiofilters_filter_filter_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&audiofilters_filter_get_filter_obj), OV_ROM_PTR(&audiofilters_filter_set_filter_obj), OV_ROM_NONE}};

AUDIOFILTERS_BLOCK_PROPERTY(audiofilters_filter, audiofilters_filter_obj_t, mix);

static const ov_rom_map_elem_t audiofilters_filter_locals_table[] = {
    AUDIOFILTERS_EFFECT_FIELDS,
    {OV_ROM_QSTR(OV_QSTR_filter), OV_ROM_PTR(&audiofilters_filter_filter_obj)},
    {OV_ROM_QSTR(OV_QSTR_mix), OV_ROM_PTR(&audiofilters_filter_mix_obj)},
};
static OV_DEFINE_CONST_DICT(audiofilters_filter_locals, audiofilters_filter_locals_table);

// Makes the filter usable as an audio source, so effects can be chained by playing one through
// another.
static const audiosample_p_t audiofilters_filter_proto = {
    OV_QSTR_protocol_audiosample, audiofilters_filter_reset_buffer, audiofilters_filter_get_buffer};

OV_DEFINE_CONST_OBJ_TYPE(audiofilters_filter_type, OV_QSTR_Filter, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         audiofilters_filter_make_new, protocol, &audiofilters_filter_proto, locals_dict,
                         (ov_obj_dict_t *)&audiofilters_filter_locals);
