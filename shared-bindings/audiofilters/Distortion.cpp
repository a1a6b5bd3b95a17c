// audiofilters.Distortion and audiofilters.DistortionMode.
#include "shared-module/audiofilters/Distortion.h"

#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/audiofilters/effect.h"
#include "shared-bindings/util/enum.h"

// Gives Python the distortion effect and the constants that select its mode. The constructor
// parses keywords, checks the audio format, fills the object's fields and then calls the shared
// module's construct function, while the protocol entry points let a player pull samples from the
// finished object. Properties later read and write those same fields, with writes made under the
// audio lock. An omitted float argument arrives as OV_NO_OBJECT and is replaced here by a new
// default float; an explicit None is not replaced.
static ov_obj_t or_float(ov_obj_t o, float dflt) { return o == OV_NO_OBJECT ? ov_obj_new_float(dflt) : o; }

static ov_obj_t audiofilters_distortion_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                                 const ov_obj_t *all_args) {
    // These indices must follow the order of the table below. ARG_format is the position of the
    // first shared format argument, so with six arguments before it buffer_size lands in args[6]
    // and channel_count in args[10].
    enum { ARG_drive, ARG_pre_gain, ARG_post_gain, ARG_mode, ARG_soft_clip, ARG_mix, ARG_format };
    // The float arguments default to OV_NO_OBJECT because this table is constant, while a default
    // float object is made at run time.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_drive, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_pre_gain, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_post_gain, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_mode, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_soft_clip, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_mix, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        AUDIOFILTERS_EFFECT_ARGS,
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    audiofilters_effect_format_t f = audiofilters_effect_validate_format(&args[ARG_format]);
    // The mode is resolved before the effect is allocated, so an error raised here leaves no
    // half-built object behind.
    uint16_t mode = args[ARG_mode].u_obj == OV_NO_OBJECT
                        ? (uint16_t)DISTORTION_MODE_CLIP
                        : tw_enum_value(&audiofilters_distortion_mode_type, args[ARG_mode].u_obj, OV_QSTR_mode);
    auto *self = ov_obj_malloc(audiofilters_distortion_obj_t, &audiofilters_distortion_type);
    // All four slots first share one float object, so none is without an object while the
    // assignments below create floats or raise.
    self->drive.obj = self->pre_gain.obj = self->post_gain.obj = self->mix.obj = ov_obj_new_float(0.0f);
    // Each default is given again here as the value used for an omitted argument: the gains and
    // drive get 0.0, but mix gets 1.0.
    synthio_block_assign_slot(or_float(args[ARG_drive].u_obj, 0.0f), &self->drive, OV_QSTR_drive);
    synthio_block_assign_slot(or_float(args[ARG_pre_gain].u_obj, 0.0f), &self->pre_gain, OV_QSTR_pre_gain);
    synthio_block_assign_slot(or_float(args[ARG_post_gain].u_obj, 0.0f), &self->post_gain, OV_QSTR_post_gain);
    synthio_block_assign_slot(or_float(args[ARG_mix].u_obj, 1.0f), &self->mix, OV_QSTR_mix);
    self->mode = (audiofilters_distortion_mode)mode;
    self->soft_clip = args[ARG_soft_clip].u_bool;
    // Construction comes after the fields are filled and receives only the checked format values,
    // not the effect settings.
    common_hal_audiofilters_distortion_construct(self, f.buffer_size, f.bits_per_sample, f.samples_signed,
                                                 f.channel_count, f.sample_rate);
    return ov_obj_from_ptr(self);
}

// Checks for deinit before handing out the typed pointer. The mode and soft_clip accessors use it;
// the block properties make the same check inside their macro.
static audiofilters_distortion_obj_t *distortion(ov_obj_t self_in) {
    audiofilters_effect_checked(self_in);
    return ov_obj_to_ptr<audiofilters_distortion_obj_t>(self_in);
}

// Each of these lines defines a getter, a setter and a property object. The last argument must be
// both the field name and a known qstr: drive yields audiofilters_distortion_drive_obj, which the
// locals table below refers to.
AUDIOFILTERS_BLOCK_PROPERTY(audiofilters_distortion, audiofilters_distortion_obj_t, drive);
AUDIOFILTERS_BLOCK_PROPERTY(audiofilters_distortion, audiofilters_distortion_obj_t, pre_gain);
AUDIOFILTERS_BLOCK_PROPERTY(audiofilters_distortion, audiofilters_distortion_obj_t, post_gain);
AUDIOFILTERS_BLOCK_PROPERTY(audiofilters_distortion, audiofilters_distortion_obj_t, mix);

// The field holds the plain mode value, so reading looks it up in the DistortionMode type and
// gives the script a member instead of a number.
static ov_obj_t audiofilters_distortion_get_mode(ov_obj_t self_in) {
    return tw_enum_find(&audiofilters_distortion_mode_type, distortion(self_in)->mode);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiofilters_distortion_get_mode_obj, audiofilters_distortion_get_mode);
static ov_obj_t audiofilters_distortion_set_mode(ov_obj_t self_in, ov_obj_t value) {
    auto *self = distortion(self_in);
    // Conversion runs before the lock is taken, because an exception raised between lock and
    // unlock would skip the unlock.
    uint16_t mode = tw_enum_value(&audiofilters_distortion_mode_type, value, OV_QSTR_mode);
    audiosample_lock();
    self->mode = (audiofilters_distortion_mode)mode;
    audiosample_unlock();
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(audiofilters_distortion_set_mode_obj, audiofilters_distortion_set_mode);
static const ov_obj_property_t audiofilters_distortion_mode_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&audiofilters_distortion_get_mode_obj), OV_ROM_PTR(&audiofilters_distortion_set_mode_obj),
     OV_ROM_NONE}};

static ov_obj_t audiofilters_distortion_get_soft_clip(ov_obj_t self_in) {
    return ov_obj_new_bool(distortion(self_in)->soft_clip);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiofilters_distortion_get_soft_clip_obj, audiofilters_distortion_get_soft_clip);
static ov_obj_t audiofilters_distortion_set_soft_clip(ov_obj_t self_in, ov_obj_t value) {
    auto *self = distortion(self_in);
    // Any object is accepted by its Python truth value. That test can raise, so it is also
    // finished before locking.
    bool on = ov_obj_is_true(value);
    audiosample_lock();
    self->soft_clip = on;
    audiosample_unlock();
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(audiofilters_distortion_set_soft_clip_obj, audiofilters_distortion_set_soft_clip);
static const ov_obj_property_t audiofilters_distortion_soft_clip_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&audiofilters_distortion_get_soft_clip_obj), OV_ROM_PTR(&audiofilters_distortion_set_soft_clip_obj),
     OV_ROM_NONE}};

// The shared macro supplies the lifecycle, playback and sample-format rows; only the settings
// particular to this effect are written out.
static const ov_rom_map_elem_t audiofilters_distortion_locals_table[] = {
    AUDIOFILTERS_EFFECT_FIELDS,
    {OV_ROM_QSTR(OV_QSTR_drive), OV_ROM_PTR(&audiofilters_distortion_drive_obj)},
    {OV_ROM_QSTR(OV_QSTR_pre_gain), OV_ROM_PTR(&audiofilters_distortion_pre_gain_obj)},
    {OV_ROM_QSTR(OV_QSTR_post_gain), OV_ROM_PTR(&audiofilters_distortion_post_gain_obj)},
    {OV_ROM_QSTR(OV_QSTR_mode), OV_ROM_PTR(&audiofilters_distortion_mode_obj)},
    {OV_ROM_QSTR(OV_QSTR_soft_clip), OV_ROM_PTR(&audiofilters_distortion_soft_clip_obj)},
    {OV_ROM_QSTR(OV_QSTR_mix), OV_ROM_PTR(&audiofilters_distortion_mix_obj)},
};
static OV_DEFINE_CONST_DICT(audiofilters_distortion_locals, audiofilters_distortion_locals_table);

// With this protocol the effect is itself an audio source, so its output can feed whatever accepts
// one. The reset function comes before the get function, as the struct expects.
static const audiosample_p_t audiofilters_distortion_proto = {
    OV_QSTR_protocol_audiosample, audiofilters_distortion_reset_buffer, audiofilters_distortion_get_buffer};

// The descriptors flag belongs with the property objects in the locals table.
OV_DEFINE_CONST_OBJ_TYPE(audiofilters_distortion_type, OV_QSTR_Distortion, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         audiofilters_distortion_make_new, protocol, &audiofilters_distortion_proto, locals_dict,
                         (ov_obj_dict_t *)&audiofilters_distortion_locals);

// ---- DistortionMode ------------------------------------------------------------

static const tw_enum_obj_t mode_CLIP =
    TW_ENUM_MEMBER(audiofilters_distortion_mode_type, DISTORTION_MODE_CLIP, OV_QSTR_CLIP);
// Members are constant static objects, so nothing is allocated for them at run time.
static const tw_enum_obj_t mode_LOFI =
    TW_ENUM_MEMBER(audiofilters_distortion_mode_type, DISTORTION_MODE_LOFI, OV_QSTR_LOFI);
static const tw_enum_obj_t mode_OVERDRIVE =
    TW_ENUM_MEMBER(audiofilters_distortion_mode_type, DISTORTION_MODE_OVERDRIVE, OV_QSTR_OVERDRIVE);
static const tw_enum_obj_t mode_WAVESHAPE =
    TW_ENUM_MEMBER(audiofilters_distortion_mode_type, DISTORTION_MODE_WAVESHAPE, OV_QSTR_WAVESHAPE);

// A new mode needs a member object above and a row here before scripts can reach it as an
// attribute.
static const ov_rom_map_elem_t distortion_mode_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_CLIP), OV_ROM_PTR(&mode_CLIP)},
    {OV_ROM_QSTR(OV_QSTR_LOFI), OV_ROM_PTR(&mode_LOFI)},
    {OV_ROM_QSTR(OV_QSTR_OVERDRIVE), OV_ROM_PTR(&mode_OVERDRIVE)},
    {OV_ROM_QSTR(OV_QSTR_WAVESHAPE), OV_ROM_PTR(&mode_WAVESHAPE)},
};
static OV_DEFINE_CONST_DICT(distortion_mode_locals, distortion_mode_locals_table);

// The module name is passed along because the member's own data holds only its type, value and
// name.
static void distortion_mode_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_audiofilters, self);
}

// There is no make_new, so the type serves as a holder of constants and not as a constructor. Its
// table has no properties, hence the flags of 0.
OV_DEFINE_CONST_OBJ_TYPE(audiofilters_distortion_mode_type, OV_QSTR_DistortionMode, 0, print, distortion_mode_print,
                         locals_dict, (ov_obj_dict_t *)&distortion_mode_locals);
