// rotaryio.IncrementalEncoder: the Python face of a quadrature encoder.
#pragma once

#include "ports/zephyr-tw/common-hal/rotaryio/IncrementalEncoder.h"
#include "py/obj.h"

extern const ov_obj_type_t rotaryio_incrementalencoder_type;
