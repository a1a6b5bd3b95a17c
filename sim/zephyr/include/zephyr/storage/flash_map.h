// The board kernel's <zephyr/storage/flash_map.h> as the simulator provides it: the
// firmware includes only headers of this folder, never sim/ paths.
#pragma once
#include "sim/zephyr/flash_map.h"
