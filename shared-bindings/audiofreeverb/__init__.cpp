// Module audiofreeverb: Freeverb.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-module/audiofreeverb/Freeverb.h"

// Builds and registers the audiofreeverb module, whose one public type is Freeverb.
static const ov_rom_map_elem_t audiofreeverb_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_audiofreeverb)},
    {OV_ROM_QSTR(OV_QSTR_Freeverb), OV_ROM_PTR(&audiofreeverb_freeverb_type)},
};
static OV_DEFINE_CONST_DICT(audiofreeverb_module_globals, audiofreeverb_module_globals_table);

// Without this declaration the const definition below would have internal linkage in C++.
extern const ov_obj_module_t audiofreeverb_module;
const ov_obj_module_t audiofreeverb_module = {{&ov_type_module}, (ov_obj_dict_t *)&audiofreeverb_module_globals};
OV_REGISTER_MODULE(OV_QSTR_audiofreeverb, audiofreeverb_module);
