// The USB data channel as the Linux user sees it: when boot.py enabled it,
// a pty linked as `data` in the state directory, joined to the board's
// "Tarnwick Data" UART.
#pragma once

#include "sim/zephyr/device.h"

// The board's data channel device (registered on first call).
const struct device *sim_data_channel_device();
// Opens the pty and links it (once); false with a message on stderr when it cannot.
bool sim_data_channel_open(const char *state_dir);
