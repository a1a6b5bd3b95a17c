// The console as the Linux user sees it: either the terminal this process
// runs in (raw mode when it is a tty, plain pipes otherwise) or a pty that
// clients attach to, joined to the board's console UART.  Every key
// reaches the board (CTRL-C as byte 0x03) except the quit key: CTRL-] then
// q stops the simulator; CTRL-] then any other byte sends both bytes.
// Invariant: whatever was changed on the user's terminal is put back on
// every way out (normal exit, SIGTERM, the quit key).
#pragma once

#include "sim/zephyr/device.h"

enum class sim_console_kind { terminal, pty };

// The board's console channel device ("Tarnwick Console").
const struct device *sim_console_device();
// Start the console: the terminal, or a pty whose path is printed and linked
// as <state_dir>/console.  False (with a message on stderr) when the pty
// cannot be made.
bool sim_console_start(sim_console_kind kind, const char *state_dir);
// For a single program run (no board), before sim_console_start: standard
// error becomes the "Tarnwick Stderr" UART, the end of the host's input is
// the console's end of input, and with input_is_stream the input is passed
// unchanged and paced by the console's flow control instead of typed keys.
void sim_console_host_run(bool input_is_stream);
// Put the terminal back as it was (also done at exit).
void sim_console_restore();
