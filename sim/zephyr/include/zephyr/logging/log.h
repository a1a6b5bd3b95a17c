// The board kernel's <zephyr/logging/log.h> as the simulator provides it.
#pragma once
#include "sim/zephyr/logging.h"
