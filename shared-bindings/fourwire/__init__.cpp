// Module fourwire: the SPI display bus.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/fourwire/FourWire.h"

// Builds the fourwire module from a constant table with the FourWire type as its one public class,
// and registers it for import.
static const ov_rom_map_elem_t fourwire_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_fourwire)},
    {OV_ROM_QSTR(OV_QSTR_FourWire), OV_ROM_PTR(&fourwire_fourwire_type)},
};
static OV_DEFINE_CONST_DICT(fourwire_module_globals, fourwire_module_globals_table);

// Without extern here, the const definition would stay private to this source file.
extern const ov_obj_module_t fourwire_module;
const ov_obj_module_t fourwire_module = {{&ov_type_module}, (ov_obj_dict_t *)&fourwire_module_globals};
OV_REGISTER_MODULE(OV_QSTR_fourwire, fourwire_module);
