// The console as the supervisor sees it: output to every console and the
// first byte of input.
#pragma once

#include <cstddef>
#include <cstdint>

void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
char serial_read();
void serial_write(const char *text);
void serial_write_substring(const char *text, uint32_t length);
void serial_write_compressed(const char *text);  // a message (plain text until messages are compressed)
