// Module velmora_bus_device and its two submodules.
#include "shared-bindings/velmora_bus_device/__init__.h"

#include "py/map.h"
#include "py/qstr.h"

static const ov_rom_map_elem_t velmora_bus_device_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_velmora_bus_device)},
    {OV_ROM_QSTR(OV_QSTR_i2c_device), OV_ROM_PTR(&velmora_bus_device_i2c_device_module)},
    {OV_ROM_QSTR(OV_QSTR_spi_device), OV_ROM_PTR(&velmora_bus_device_spi_device_module)},
};
static OV_DEFINE_CONST_DICT(velmora_bus_device_module_globals, velmora_bus_device_module_globals_table);

extern const ov_obj_module_t velmora_bus_device_module;
const ov_obj_module_t velmora_bus_device_module = {{&ov_type_module},
                                                   (ov_obj_dict_t *)&velmora_bus_device_module_globals};
OV_REGISTER_MODULE(OV_QSTR_velmora_bus_device, velmora_bus_device_module);
