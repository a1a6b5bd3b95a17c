// busio.SPI: the Python face of the board's SPI controller.  Objects are
// made only by the board (busio.SPI() says to use the board's bus).
#pragma once

#include "ports/zephyr-tw/common-hal/busio/SPI.h"
#include "py/obj.h"

extern const ov_obj_type_t busio_spi_type;
