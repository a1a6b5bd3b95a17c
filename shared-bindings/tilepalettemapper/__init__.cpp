// Module tilepalettemapper: per-tile colour mapping for a TileGrid.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

// Makes the mapper type reachable from Python by registering a constant globals table that holds
// the module's name and the type.
static const ov_rom_map_elem_t tilepalettemapper_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_tilepalettemapper)},
    {OV_ROM_QSTR(OV_QSTR_TilePaletteMapper), OV_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
static OV_DEFINE_CONST_DICT(tilepalettemapper_module_globals, tilepalettemapper_module_globals_table);

// Without this declaration the const definition below would have internal linkage, since C++ gives
// that to constants at namespace scope.
extern const ov_obj_module_t tilepalettemapper_module;
const ov_obj_module_t tilepalettemapper_module = {{&ov_type_module},
                                                  (ov_obj_dict_t *)&tilepalettemapper_module_globals};
OV_REGISTER_MODULE(OV_QSTR_tilepalettemapper, tilepalettemapper_module);
