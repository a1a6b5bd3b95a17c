// The console screen: everything written to the serial console is also
// drawn on the attached display, by a terminal over static tile grids in a
// read-only group (displayio.TARNWICK_TERMINAL): the scroll area, a 12 x 12
// logo and the status bar.
//
// Invariant: nothing here lives on the interpreter heap, so the screen
// keeps working between runs; the cells and an on-disk font's cache are on
// the outer heap exactly while the screen is started; while it is stopped
// the terminal has no grids (it takes writes and shows nothing) and the
// group's text grids show one hidden cell of static storage.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/terminalio/Terminal.h"

extern terminalio_terminal_obj_t supervisor_terminal;
// The console screen's root group (static, read-only): what a display
// shows when a program shows nothing of its own.
extern displayio_group_t supervisor_terminal_group_obj;
displayio_group_t *supervisor_terminal_group();

// Lays the screen out for a display of this size (nothing when started);
// the display cores call these when a display is built, rotated, handed
// over at the end of a run or released.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
void supervisor_stop_terminal();
bool supervisor_terminal_started();
// Console bytes for the screen: the count taken (always length).
uint32_t supervisor_terminal_write(const char *text, uint32_t length);

// The scale the screen uses: the settings value when it is a whole number
// the layout can hold (1-127, room for the logo, one status cell and two
// rows), else 2, or 1 when the display is at most 120 glyphs wide (or 2
// does not fit).  Exposed for tests.
uint16_t supervisor_terminal_scale(uint16_t width_px, uint16_t height_px, uint16_t glyph_w, uint16_t glyph_h,
                                   bool has_setting, int32_t setting);
