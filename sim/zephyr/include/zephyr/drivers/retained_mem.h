// The board kernel's <zephyr/drivers/retained_mem.h> as the simulator provides it: the
// firmware includes only headers of this folder, never sim/ paths.
#pragma once
#include "sim/zephyr/retained_mem.h"
