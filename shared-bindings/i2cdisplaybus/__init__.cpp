// Module i2cdisplaybus: the I2C display bus.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"

// Builds the i2cdisplaybus module, whose one entry besides its name is the I2CDisplayBus type.
static const ov_rom_map_elem_t i2cdisplaybus_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_i2cdisplaybus)},
    {OV_ROM_QSTR(OV_QSTR_I2CDisplayBus), OV_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
static OV_DEFINE_CONST_DICT(i2cdisplaybus_module_globals, i2cdisplaybus_module_globals_table);

// The extern declaration gives the const module object external linkage, which C++ would not do by
// default.
extern const ov_obj_module_t i2cdisplaybus_module;
const ov_obj_module_t i2cdisplaybus_module = {{&ov_type_module}, (ov_obj_dict_t *)&i2cdisplaybus_module_globals};
OV_REGISTER_MODULE(OV_QSTR_i2cdisplaybus, i2cdisplaybus_module);
