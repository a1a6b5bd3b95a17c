// Module velmora_bus_device: bus peripherals that lock, configure and
// select themselves, in the submodules i2c_device and spi_device.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"

extern const ov_obj_type_t velmora_bus_device_i2cdevice_type;
extern const ov_obj_type_t velmora_bus_device_spidevice_type;
extern const ov_obj_module_t velmora_bus_device_i2c_device_module;
extern const ov_obj_module_t velmora_bus_device_spi_device_module;
