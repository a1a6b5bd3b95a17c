// Module audiocore (RawSample, WaveFile) and the shared source properties.
#include "shared-bindings/audiocore/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/audiocore/RawSample.h"
#include "shared-module/audiocore/WaveFile.h"

// Supplies module audiocore and the properties that its sample types have in common. The getters
// and the one setter work on the shared base of a source, so they need not know the concrete type.
// Each goes through checked, which raises if the source has been released.
static audiosample_base_t *checked(ov_obj_t self_in) {
    audiosample_base_t *self = audiosample_base(self_in);
    audiosample_check_for_deinit(self);
    return self;
}

// The rate can be as high as 0x7FFFFFFF, so it goes through the general unsigned constructor,
// whereas the small fields further down use small integers.
static ov_obj_t audiosample_get_sample_rate(ov_obj_t self_in) {
    return ov_obj_new_int_from_uint(checked(self_in)->sample_rate);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiosample_get_sample_rate_obj, audiosample_get_sample_rate);
static ov_obj_t audiosample_set_sample_rate(ov_obj_t self_in, ov_obj_t value) {
    audiosample_base_t *self = checked(self_in);
    // The range check runs before the store, so a bad value raises and the old rate stays. The
    // limits equal those of the RawSample constructor, and the cast cannot lose anything because
    // the value is at least 1.
    self->sample_rate = (uint32_t)ov_arg_validate_int_range(ov_obj_get_int(value), 1, 0x7FFFFFFF, OV_QSTR_sample_rate);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(audiosample_set_sample_rate_obj, audiosample_set_sample_rate);
// The only shared property with a setter. It is not static, so that the tables of other files can
// refer to it.
const ov_obj_property_t audiosample_sample_rate_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&audiosample_get_sample_rate_obj), OV_ROM_PTR(&audiosample_set_sample_rate_obj), OV_ROM_NONE}};

static ov_obj_t audiosample_get_bits_per_sample(ov_obj_t self_in) {
    return ov_obj_new_small_int(checked(self_in)->bits_per_sample);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiosample_get_bits_per_sample_obj, audiosample_get_bits_per_sample);
// Read-only, like channel_count below: the setter slot is None, so the sample layout cannot be
// changed from Python through this property.
const ov_obj_property_t audiosample_bits_per_sample_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&audiosample_get_bits_per_sample_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t audiosample_get_channel_count(ov_obj_t self_in) {
    return ov_obj_new_small_int(checked(self_in)->channel_count);
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiosample_get_channel_count_obj, audiosample_get_channel_count);
const ov_obj_property_t audiosample_channel_count_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&audiosample_get_channel_count_obj), OV_ROM_NONE, OV_ROM_NONE}};

// Lists the module's two source types; the shared properties are attributes of sources, not of the
// module, so they do not appear here.
static const ov_rom_map_elem_t audiocore_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_audiocore)},
    {OV_ROM_QSTR(OV_QSTR_RawSample), OV_ROM_PTR(&audioio_rawsample_type)},
    {OV_ROM_QSTR(OV_QSTR_WaveFile), OV_ROM_PTR(&audioio_wavefile_type)},
};
static OV_DEFINE_CONST_DICT(audiocore_module_globals, audiocore_module_globals_table);

// Needed for external linkage of the const object defined next.
extern const ov_obj_module_t audiocore_module;
const ov_obj_module_t audiocore_module = {{&ov_type_module}, (ov_obj_dict_t *)&audiocore_module_globals};
OV_REGISTER_MODULE(OV_QSTR_audiocore, audiocore_module);
