// Module rainbowio's portable layer: the colour wheel.
#pragma once

#include <cstdint>

#include "py/obj.h"

// 0xRRGGBB for a finite position: red to green to blue and back over each
// 256 steps; a negative position wraps like any other (-1 is 255).
uint32_t common_hal_rainbowio_colorwheel(ov_float_t pos);
