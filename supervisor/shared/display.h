// The console screen on a display: the read-only group a display shows
// when a program shows nothing of its own (displayio.TARNWICK_TERMINAL),
// and the layout hooks the display cores call when a display is built,
// rotated, handed over at the end of a run or released.
//
// Invariant: the group and everything in it live outside the interpreter
// heap, so a display can keep showing it between program runs.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"

// The console screen's root group (static, read-only).
extern displayio_group_t supervisor_terminal_group_obj;
displayio_group_t *supervisor_terminal_group();
// Lays the console screen out for a panel of that size; nothing when it is
// already laid out.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
void supervisor_stop_terminal();
bool supervisor_terminal_started();
