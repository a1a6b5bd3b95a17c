// The console as the supervisor sees it: output multiplexed to every
// console (display terminal, USB console channel, board hook), the
// console's input bytes, and the write-disable switches of the status line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/message.h"

void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
// The next received byte, 0xFF when there is none.
char serial_read();
void serial_write(const char *text);
// Every console gets the bytes; the count the display terminal accepted (or length).
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write_compressed(ov_rom_error_text_t message);
// Set the flag; the old value.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// Which ends of the console are plain byte streams (a host program's pipes
// or files) rather than a terminal.  Stream output keeps the program's line
// ends (no CR is added); stream input comes as sent, lines end at LF,
// nothing is echoed, and it can end.  The board's console is a terminal.
struct serial_stream_kinds_t {
    bool input;
    bool output;
    bool error;
};
void serial_set_streams(serial_stream_kinds_t kinds);
// Whether the console input has ended (its sender closed its side) and
// every byte of it was read.
bool serial_input_ended();
// Error text to the console's error channel where one exists (a host
// program's standard error), else to the consoles.
void serial_write_error_substring(const char *text, uint32_t length);

// Length of the text captured into boot_output so far.
extern size_t boot_output_len;
