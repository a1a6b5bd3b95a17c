// Module digitalio: one GPIO line as an object.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

// Gathers DigitalInOut and the three enumerations its arguments and properties use into the
// constant globals of the Python module digitalio, and registers the module.
static const ov_rom_map_elem_t digitalio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_digitalio)},
    {OV_ROM_QSTR(OV_QSTR_DigitalInOut), OV_ROM_PTR(&digitalio_digitalinout_type)},
    {OV_ROM_QSTR(OV_QSTR_Direction), OV_ROM_PTR(&digitalio_direction_type)},
    {OV_ROM_QSTR(OV_QSTR_DriveMode), OV_ROM_PTR(&digitalio_drive_mode_type)},
    {OV_ROM_QSTR(OV_QSTR_Pull), OV_ROM_PTR(&digitalio_pull_type)},
};
static OV_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

// Without this declaration the const definition below would have internal linkage, as C++ gives
// namespace-scope constants, and could not be referenced from another translation unit.
extern const ov_obj_module_t digitalio_module;
const ov_obj_module_t digitalio_module = {{&ov_type_module}, (ov_obj_dict_t *)&digitalio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_digitalio, digitalio_module);
