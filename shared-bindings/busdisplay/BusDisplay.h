// busdisplay.BusDisplay: the Python face of the bus display in the
// display slot.
#pragma once

#include "py/obj.h"
#include "shared-module/busdisplay/BusDisplay.h"

extern const ov_obj_type_t busdisplay_busdisplay_type;
