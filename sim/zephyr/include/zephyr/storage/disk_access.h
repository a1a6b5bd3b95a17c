// The board kernel's <zephyr/storage/disk_access.h> as the simulator provides it.
#pragma once
#include "sim/zephyr/disk_access.h"
