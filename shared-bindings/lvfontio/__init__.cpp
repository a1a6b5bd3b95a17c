// Module lvfontio: bitmap fonts read from files on a drive.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"

// Makes the module importable: the table holds its name and the OnDiskFont type, the dictionary
// wraps the table, and the registration on the last line ties the module object to the name
// lvfontio.
static const ov_rom_map_elem_t lvfontio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_lvfontio)},
    {OV_ROM_QSTR(OV_QSTR_OnDiskFont), OV_ROM_PTR(&lvfontio_ondiskfont_type)},
};
static OV_DEFINE_CONST_DICT(lvfontio_module_globals, lvfontio_module_globals_table);

extern const ov_obj_module_t lvfontio_module;
const ov_obj_module_t lvfontio_module = {{&ov_type_module}, (ov_obj_dict_t *)&lvfontio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_lvfontio, lvfontio_module);
