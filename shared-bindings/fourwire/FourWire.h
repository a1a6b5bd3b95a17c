// fourwire.FourWire: the Python face of the SPI display bus in the
// display-bus slot.
#pragma once

#include "py/obj.h"
#include "shared-module/fourwire/FourWire.h"

extern const ov_obj_type_t fourwire_fourwire_type;
