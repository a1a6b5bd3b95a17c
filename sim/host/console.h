// The console as the Linux user sees it: the terminal this process runs in
// (raw mode when it is a tty, plain pipes otherwise), attached to the
// board's console UART.
#pragma once

#include "sim/zephyr/device.h"

// The board's console channel device ("Tarnwick Console").
const struct device *sim_console_device();
// Start passing bytes between the terminal and the console UART.
void sim_console_start();
// Put the terminal back as it was (also done at exit).
void sim_console_restore();
