// The board's UART behind a pty.  Its bytes cross at 115200 baud, the
// board's default line rate (ten bit times per byte), and what the program's
// receive buffer has no room for is lost, as on the wire.
#include "sim/host/board_uart.h"

#include "sim/host/pty_port.h"

bool sim_board_uart_open(const char *state_dir) {
    static PtyPort port = {device_get_binding("uart@8000"), "uart", "the UART", "uart: UART on", 16, false, 87};
    return port.dev != nullptr && sim_pty_port_open(&port, state_dir);
}
