// Module audiofilters: Filter, Distortion and DistortionMode.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-module/audiofilters/Distortion.h"
#include "shared-module/audiofilters/Filter.h"

// Builds the audiofilters module from a constant table of names, then registers it under its qstr.
static const ov_rom_map_elem_t audiofilters_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_audiofilters)},
    {OV_ROM_QSTR(OV_QSTR_Distortion), OV_ROM_PTR(&audiofilters_distortion_type)},
    {OV_ROM_QSTR(OV_QSTR_DistortionMode), OV_ROM_PTR(&audiofilters_distortion_mode_type)},
    {OV_ROM_QSTR(OV_QSTR_Filter), OV_ROM_PTR(&audiofilters_filter_type)},
};
static OV_DEFINE_CONST_DICT(audiofilters_module_globals, audiofilters_module_globals_table);

// In C++ a const object at namespace scope has internal linkage by default; this earlier extern
// declaration gives the definition below external linkage.
extern const ov_obj_module_t audiofilters_module;
const ov_obj_module_t audiofilters_module = {{&ov_type_module}, (ov_obj_dict_t *)&audiofilters_module_globals};
OV_REGISTER_MODULE(OV_QSTR_audiofilters, audiofilters_module);
