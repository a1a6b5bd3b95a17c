// The console as the supervisor sees it: output multiplexed to every
// console (display terminal, USB console channel, board hook), the
// console's input bytes, and the write-disable switches of the status line.
#pragma once

#include <cstddef>
#include <cstdint>

void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
// The next received byte, 0xFF when there is none.
char serial_read();
void serial_write(const char *text);
// Every console gets the bytes; the count the display terminal accepted (or length).
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write_compressed(const char *message);
// Set the flag; the old value.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// Length of the text captured into boot_output so far.
extern size_t boot_output_len;
