// The character terminal record: a scroll area (a tile grid whose tiles are
// the font's glyphs), an optional one-row status bar, and the state of the
// byte decoder, which carries a partial UTF-8 character or escape sequence
// from one write to the next.
//
// Invariants: cursor_x < width and cursor_y < height of the scroll area
// (cursor_y is a row of the grid's cells, not a visible row); the visible
// rows start at the grid's top_left_y, so scrolling moves that origin and
// never the cells.  Every cell holds a glyph index of the font (on-disk
// fonts: a cache slot, with one reference per cell showing it).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"

// What the decoder is in the middle of.
enum class terminalio_state_t : uint8_t {
    text,      // plain characters
    escape,    // after ESC
    csi,       // after ESC [: numbers, ';' and a final character
    csi_skip,  // after ESC [ ?: everything up to the final letter is dropped
    osc_num,   // after ESC ]: the command number, up to ';'
    osc,       // inside an operating-system command
    osc_escape // ESC inside one: '\' ends it
};

// Digits a number of a sequence may have; a further digit ends the sequence.
constexpr uint8_t TERMINALIO_MAX_DIGITS = 5;

struct terminalio_terminal_obj_t {
    ov_obj_base_t base;
    ov_obj_t font;                     // a BuiltinFont or an OnDiskFont
    uint16_t cursor_x, cursor_y;       // in the scroll area
    displayio_tilegrid_t *scroll_area; // null once the terminal is stopped
    displayio_tilegrid_t *status_bar;  // or null
    uint16_t status_x, status_y;       // cursor in the status bar
    uint16_t first_row;
    uint16_t vt_scroll_top, vt_scroll_end;
    uint16_t osc_command; // number of the open operating-system command
    bool in_osc_command;
    // Decoder state across writes.
    terminalio_state_t state;
    uint8_t utf8_need;  // continuation bytes still expected
    uint32_t utf8_cp;   // the code point so far
    uint8_t seq_count;  // numbers of the CSI sequence started (0-3)
    uint8_t seq_digits; // digits of the current number
    uint16_t seq_n[3];  // its numbers
    uint8_t seq_len;    // bytes of an ESC ] sequence kept for replay
    uint8_t seq_bytes[TERMINALIO_MAX_DIGITS + 2];
};

void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);
// Detaches the grids: later writes are taken and ignored.
void terminalio_terminal_stop(terminalio_terminal_obj_t *self);
