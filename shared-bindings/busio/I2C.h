// busio.I2C: the Python face of the board's I2C controller.  Objects are
// made only by the board (busio.I2C() says to use the board's bus).
#pragma once

#include "ports/zephyr-tw/common-hal/busio/I2C.h"
#include "py/obj.h"

extern const ov_obj_type_t busio_i2c_type;
