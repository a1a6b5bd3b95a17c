// The board kernel's <zephyr/kernel.h> as the simulator provides it: the
// firmware includes only headers of this folder, never sim/ paths.
#pragma once
#include "sim/zephyr/kernel.h"
