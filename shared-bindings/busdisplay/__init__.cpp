// Module busdisplay: panels driven over a display bus.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/busdisplay/BusDisplay.h"

// Builds the module's globals as a constant table, the module name plus one class, then wraps it
// in a module object and registers that under the name busdisplay.
static const ov_rom_map_elem_t busdisplay_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_busdisplay)},
    {OV_ROM_QSTR(OV_QSTR_BusDisplay), OV_ROM_PTR(&busdisplay_busdisplay_type)},
};
static OV_DEFINE_CONST_DICT(busdisplay_module_globals, busdisplay_module_globals_table);

// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// gives it external linkage.
extern const ov_obj_module_t busdisplay_module;
const ov_obj_module_t busdisplay_module = {{&ov_type_module}, (ov_obj_dict_t *)&busdisplay_module_globals};
OV_REGISTER_MODULE(OV_QSTR_busdisplay, busdisplay_module);
