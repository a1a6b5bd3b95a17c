// What the console needs from the port and the board: the console channel's
// serial object (null while the channel is not started or is disabled), and
// the board hooks, which are empty on this board.
#pragma once

#include <cstddef>
#include <cstdint>

struct console_serial_t;

// The console channel's serial object; set by port_serial_init().
extern console_serial_t *usb_console;

void port_serial_early_init();
void port_serial_init();
// Writes to usb_console when it exists; the count it took.
uint32_t port_serial_write_substring(const char *text, uint32_t length);
// Whether the console channel is chosen (the usb_cdc module decides once it exists).
bool usb_cdc_console_enabled();
// usb_cdc's record of whether boot.py left the console channel on.
bool usb_cdc_console_chosen();
// Writes error text to a channel of its own when the port has one (a host
// program's standard error); false when it has none.
bool port_serial_error_write_substring(const char *text, uint32_t length);

// The serial object's operations, for the shared console code.
bool console_serial_connected(const console_serial_t *self);
uint32_t console_serial_rx_count(console_serial_t *self);
size_t console_serial_read(console_serial_t *self, uint8_t *buf, size_t len);
bool console_serial_input_ended(console_serial_t *self);

// Board hooks.
void board_serial_early_init();
void board_serial_init();
bool board_serial_connected();
uint32_t board_serial_bytes_available();
char board_serial_read();
void board_serial_write_substring(const char *text, uint32_t length);
