// i2cdisplaybus.I2CDisplayBus: the Python face of the I2C display bus in
// the display-bus slot.
#pragma once

#include "py/obj.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

extern const ov_obj_type_t i2cdisplaybus_i2cdisplaybus_type;
