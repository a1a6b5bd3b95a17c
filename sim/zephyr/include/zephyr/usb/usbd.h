// The board kernel's <zephyr/usb/usbd.h> as the simulator provides it.
#pragma once
#include "sim/zephyr/usbd.h"
