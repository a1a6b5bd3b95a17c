// The board kernel's <zephyr/drivers/i2s.h> as the simulator provides it: the
// firmware includes only headers of this folder, never sim/ paths.
#pragma once
#include "sim/zephyr/i2s.h"
