// A board UART as the Linux user sees it: a pty linked by name in the state
// directory.  The USB data channel and the board's UART on D0/D1 both use it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sim/zephyr/device.h"

struct PtyPort {
    const struct device *dev; // the UART the pty is joined to
    const char *link;         // the link's name in the state directory
    const char *what;         // for messages ("the data channel")
    const char *log_prefix;   // the log line's start ("usb: data channel")
    size_t packet;            // most bytes handed to the UART at once
    bool paced;               // wait for the driver's RTS before each packet (USB flow control)
    uint32_t byte_us;         // else the wire's time per byte, 0 for none
    int master = -1;
    std::atomic<bool> stalled{false}; // a write timed out and nobody has drained the pty since
    int slave = -1;
};

// Opens the pty, joins it to the UART and links it (once); false with a
// message on stderr when it cannot.
bool sim_pty_port_open(PtyPort *port, const char *state_dir);
