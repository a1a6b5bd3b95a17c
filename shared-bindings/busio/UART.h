// busio.UART: the board's UART as a Python object.  It has no methods on
// this port: the console and the serial channels use the port layer.
#pragma once

#include "ports/zephyr-tw/common-hal/busio/UART.h"
#include "py/obj.h"

extern const ov_obj_type_t busio_uart_type;
