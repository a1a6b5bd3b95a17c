// The control lines of a display bus or display (data/command, chip
// select, reset, backlight): objects with the digital I/O protocol that
// must keep working after the program that gave them has ended.
//
// Invariant: a line is None or a protocol object; an owned line was made
// here on the outer heap and is freed only by displayio_bus_line_release;
// a line whose object is a DigitalInOut has its pin marked never-reset, so
// the pin reset at the end of a run leaves it driven.
#pragma once

#include "py/obj.h"
#include "py/qstr.h"

// None (for None), the object itself (for a protocol object) or a new
// DigitalInOut on the outer heap (for a free pin, *owned set); then
// switched to a push-pull output at value and marked never-reset.  Raises
// like digitalinout_protocol_from_pin, or ValueError "%q init failed".
ov_obj_t displayio_bus_line_make(ov_obj_t pin_or_line, qstr arg_name, bool value, bool *owned);
// Deinitialises and frees an owned line, forgets any line; *line becomes None.
void displayio_bus_line_release(ov_obj_t *line, bool *owned);
void displayio_bus_line_set(ov_obj_t line, bool value);
// A line on the interpreter heap becomes an owned copy on the outer heap
// (the heap object is left deinitialised without touching the pin).  False
// when the line cannot be copied: it is not a plain DigitalInOut, or the
// outer heap is full.
bool displayio_bus_line_move_off_heap(ov_obj_t *line, bool *owned);
// Marks a heap line object reachable.
void displayio_bus_line_collect(ov_obj_t line);
