// The console channel the port provides (the USB serial console on the board).
#pragma once

#include <cstddef>
#include <cstdint>

void port_serial_early_init();
bool port_serial_connected();
uint32_t port_serial_bytes_available();
int port_serial_read();   // next byte, waits for one
void port_serial_write(const char *text, size_t len);
