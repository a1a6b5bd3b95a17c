// The board kernel's <zephyr/drivers/disk.h> as the simulator provides it.
#pragma once
#include "sim/zephyr/disk_access.h"
