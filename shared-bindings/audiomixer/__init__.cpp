// Module audiomixer: Mixer (its voices are MixerVoice objects).
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-module/audiomixer/Mixer.h"

// Publishes the Mixer and MixerVoice types to Python as module audiomixer: the table feeds a
// constant dict, the dict becomes the module's globals, and the last line registers the module
// object under its name.
static const ov_rom_map_elem_t audiomixer_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_audiomixer)},
    {OV_ROM_QSTR(OV_QSTR_Mixer), OV_ROM_PTR(&audiomixer_mixer_type)},
    {OV_ROM_QSTR(OV_QSTR_MixerVoice), OV_ROM_PTR(&audiomixer_mixervoice_type)},
};
static OV_DEFINE_CONST_DICT(audiomixer_module_globals, audiomixer_module_globals_table);

extern const ov_obj_module_t audiomixer_module;
const ov_obj_module_t audiomixer_module = {{&ov_type_module}, (ov_obj_dict_t *)&audiomixer_module_globals};
OV_REGISTER_MODULE(OV_QSTR_audiomixer, audiomixer_module);
