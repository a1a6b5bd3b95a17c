// Module rotaryio: quadrature rotary encoders.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

// Builds the constant table through which Python finds the IncrementalEncoder type, and registers
// it as the module rotaryio.
static const ov_rom_map_elem_t rotaryio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_rotaryio)},
    {OV_ROM_QSTR(OV_QSTR_IncrementalEncoder), OV_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
static OV_DEFINE_CONST_DICT(rotaryio_module_globals, rotaryio_module_globals_table);

// A const object at namespace scope has internal linkage in C++ unless it is first declared
// extern.
extern const ov_obj_module_t rotaryio_module;
const ov_obj_module_t rotaryio_module = {{&ov_type_module}, (ov_obj_dict_t *)&rotaryio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_rotaryio, rotaryio_module);
