// The board kernel's <zephyr/bluetooth/bluetooth.h> as the simulator provides it: the
// firmware includes only headers of this folder, never sim/ paths.
#pragma once
#include "sim/zephyr/bluetooth.h"
