// The terminal's byte decoder and drawing (see Terminal.h).
//
// Bytes are decoded one at a time, so a UTF-8 character or an escape
// sequence cut by the end of one write completes with the next.  The
// screen scrolls only when a line feed or a wrap leaves the last visible
// row: moving the cursor with ESC [ H never scrolls.  A glyph is looked up
// before the cell's old glyph is released, so a character the font lacks
// leaves the cell (and its cache slot) as they were.
#include "shared-bindings/terminalio/Terminal.h"

#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"

// Selects between the two font kinds, and so decides whether tiles are reference-counted cache
// slots or plain glyph indexes; the casts of self->font below depend on this test.
static bool on_disk(const terminalio_terminal_obj_t *self) {
    return ov_obj_is_type(self->font, &lvfontio_ondiskfont_type);
}

// The tile of a code point, -1 when the font has none; an on-disk glyph
// gains a reference for the cell that will show it.
static int32_t glyph_tile(terminalio_terminal_obj_t *self, uint32_t cp, bool *full) {
    *full = false;
    if (on_disk(self)) {
        return common_hal_lvfontio_ondiskfont_cache_glyph((lvfontio_ondiskfont_t *)self->font, cp, full);
    }
    // A built-in font never sets full, so its glyphs take one cell, and its no-glyph marker
    // becomes the same -1 that callers test for.
    uint16_t index = fontio_builtinfont_get_glyph_index((const fontio_builtinfont_t *)self->font, cp);
    return index == FONTIO_NO_GLYPH ? -1 : index;
}

// Gives back the reference held by the tile the cell shows now, so it has to run before store
// overwrites that tile; afterwards the old slot number is gone. With a built-in font there is
// nothing to count and the call does nothing.
static void release_cell(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x, uint16_t y) {
    if (on_disk(self)) {
        common_hal_lvfontio_ondiskfont_release_glyph((lvfontio_ondiskfont_t *)self->font,
                                                     common_hal_displayio_tilegrid_get_tile(grid, x, y));
    }
}

// A tile the grid's bitmap does not have (a grid over another bitmap) is
// not stored: the cell keeps what it showed.
static void store(displayio_tilegrid_t *grid, uint16_t x, uint16_t y, int32_t tile) {
    if (tile >= 0 && tile < grid->tiles_in_bitmap) {
        common_hal_displayio_tilegrid_set_tile(grid, x, y, (uint16_t)tile);
    }
}

// With an on-disk font each successful call takes one reference, so the result is good for one
// cell only. A font without a space falls back to tile 0.
static int32_t space_tile(terminalio_terminal_obj_t *self) {
    bool full;
    int32_t t = glyph_tile(self, ' ', &full);
    return t < 0 ? 0 : t;
}

// Spaces in cells [from_x, width) of a row.
static void blank(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t row, uint16_t from_x,
                  bool release) {
    for (uint16_t x = from_x; x < grid->width_in_tiles; x++) {
        // Looked up again for each cell instead of once per row, because each cell needs its own
        // reference. Taking it before the release also keeps the space glyph referenced when the
        // old cell was the last one showing it.
        int32_t t = space_tile(self);
        if (release) {
            release_cell(self, grid, x, row);
        }
        store(grid, x, row, t);
    }
}

// Moves down one row of the ring of cells and keeps the column. With 4 rows and top_left_y 1, the
// last visible row is (1 + 3) % 4 = 0. A feed from row 0 goes to row 1, moves the origin to row 2
// and blanks row 1, which was the top line and is now the bottom one. A feed from another row only
// moves the cursor.
static void line_feed(terminalio_terminal_obj_t *self) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t height = grid->height_in_tiles;
    uint16_t last_visible = (uint16_t)((grid->top_left_y + self->vt_scroll_end) % height);
    uint16_t old_row = self->cursor_y;
    self->cursor_y = (uint16_t)((self->cursor_y + 1) % height);
    // Compares the row being left, with last_visible taken before the origin moves; after
    // set_top_left the same formula would name the new bottom row.
    if (old_row == last_visible) {
        common_hal_displayio_tilegrid_set_top_left(grid, 0, (uint16_t)((self->cursor_y + 1) % height));
        blank(self, grid, self->cursor_y, 0, true);
    }
}

// Wraps as soon as the last column is filled, not when the next character arrives. In a 20-column
// area, drawing in column 19 leaves the cursor at column 0 of the next row, and scrolls if that
// was the bottom row. This keeps cursor_x below the width between calls.
static void advance(terminalio_terminal_obj_t *self) {
    if (++self->cursor_x >= self->scroll_area->width_in_tiles) {
        self->cursor_x = 0;
        line_feed(self);
    }
}

// Draws one glyph at the cursor and moves on by one cell, or two for a full-width glyph, whose
// right half is the tile after the left one. The glyph is looked up first, so its references are
// already held when the wraps below blank a row and release old cells.
static void draw_in_scroll_area(terminalio_terminal_obj_t *self, uint32_t cp) {
    displayio_tilegrid_t *grid = self->scroll_area;
    bool full;
    int32_t tile = glyph_tile(self, cp, &full);
    if (tile < 0) {
        return;
    }
    if (full && grid->width_in_tiles < 2) {
        // Two cells do not fit in a row of one: show the left half.
        full = false;
        if (on_disk(self)) {
            common_hal_lvfontio_ondiskfont_release_glyph((lvfontio_ondiskfont_t *)self->font, (uint32_t)tile + 1);
        }
    }
    // A full-width glyph is not split over two rows: the last column is filled with a space and
    // the glyph starts on the next row. At width 20 and column 19, the halves land in columns 0
    // and 1.
    if (full && self->cursor_x == grid->width_in_tiles - 1) {
        int32_t space = space_tile(self);
        release_cell(self, grid, self->cursor_x, self->cursor_y);
        store(grid, self->cursor_x, self->cursor_y, space);
        advance(self);
    }
    release_cell(self, grid, self->cursor_x, self->cursor_y);
    store(grid, self->cursor_x, self->cursor_y, tile);
    advance(self);
    if (full) {
        release_cell(self, grid, self->cursor_x, self->cursor_y);
        store(grid, self->cursor_x, self->cursor_y, tile + 1);
        advance(self);
    }
}

// Status-bar text: drawn until the bar's one row is full.
static void draw_in_status_bar(terminalio_terminal_obj_t *self, uint32_t cp) {
    displayio_tilegrid_t *bar = self->status_bar;
    if (bar == nullptr || self->status_y >= bar->height_in_tiles) {
        return;
    }
    // The position is back at 0,0 when a new title opens, so its first character wipes the old
    // title. Until then the old text stays visible.
    if (self->status_x == 0 && self->status_y == 0) {
        terminalio_terminal_clear_status_bar(self);
    }
    bool full;
    int32_t tile = glyph_tile(self, cp, &full);
    if (tile < 0) {
        return;
    }
    uint32_t cells = full ? 2 : 1;
    // Wraps to a further row if the bar has one. In a bar of one row, a full-width glyph in the
    // last column shows its left half, which moves status_y past the end, and the right half is
    // then returned instead of drawn.
    for (uint32_t k = 0; k < cells; k++) {
        if (self->status_y >= bar->height_in_tiles) {
            // The right half has no cell: give its reference back.
            if (on_disk(self)) {
                common_hal_lvfontio_ondiskfont_release_glyph((lvfontio_ondiskfont_t *)self->font, (uint32_t)tile + k);
            }
            continue;
        }
        release_cell(self, bar, self->status_x, self->status_y);
        store(bar, self->status_x, self->status_y, tile + (int32_t)k);
        if (++self->status_x >= bar->width_in_tiles) {
            self->status_x = 0;
            self->status_y++;
        }
    }
}

// Used both by the first character of a title and by a title that ends without having drawn one.
// Resetting the position lets the next character start at the left edge.
void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    displayio_tilegrid_t *bar = self->status_bar;
    if (bar != nullptr) {
        for (uint16_t y = 0; y < bar->height_in_tiles; y++) {
            blank(self, bar, y, 0, true);
        }
    }
    self->status_x = 0;
    self->status_y = 0;
}

// Carries out a finished ESC [ sequence; final is the character that ended it. A missing number
// arrives as 0, which the cursor moves read as 1. Unknown finals are ignored, so unsupported
// sequences leave the screen unchanged.
static void run_csi(terminalio_terminal_obj_t *self, uint32_t final) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t n = self->seq_n[0];
    switch (final) {
        case 'D': {
            uint16_t step = n == 0 ? 1 : n;
            // Stops at column 0 and does not go back to the row above: from column 3, a step of 5
            // gives 0.
            self->cursor_x = step > self->cursor_x ? 0 : (uint16_t)(self->cursor_x - step);
            break;
        }
        case 'H': {
            // Row and column count from 1 on the visible screen. They are limited to the grid,
            // then the row is turned into a cell row by adding the origin: with 4 rows and
            // top_left_y 3, ESC [ 2;5 H gives row (3 + 2 - 1) % 4 = 0 and column 4.
            uint32_t row = n == 0 ? 1 : n, col = self->seq_count > 1 && self->seq_n[1] != 0 ? self->seq_n[1] : 1;
            if (row > grid->height_in_tiles) {
                row = grid->height_in_tiles;
            }
            if (col > grid->width_in_tiles) {
                col = grid->width_in_tiles;
            }
            self->cursor_x = (uint16_t)(col - 1);
            self->cursor_y = (uint16_t)((grid->top_left_y + row - 1) % grid->height_in_tiles);
            break;
        }
        case 'J':
            if (n == 2) {
                // With the origin and the cursor both at row 0, the cursor is on the top visible
                // line, so the following text fills the screen downwards before it scrolls.
                common_hal_displayio_tilegrid_set_top_left(grid, 0, 0);
                self->cursor_x = 0;
                self->cursor_y = 0;
                for (uint16_t y = 0; y < grid->height_in_tiles; y++) {
                    blank(self, grid, y, 0, true);
                }
            }
            break;
        // Blanks from the cursor's own cell to the end of the row; the cursor stays where it is.
        case 'K': blank(self, grid, self->cursor_y, self->cursor_x, true); break;
        default: break;
    }
}

static void text_codepoint(terminalio_terminal_obj_t *self, uint32_t cp);

// Code points of the ESC ] sequence that turned out not to open a command
// are shown as text (only the ESC is dropped).
static void replay_osc_start(terminalio_terminal_obj_t *self) {
    // The length is copied and the state set to text before the characters are shown. The kept
    // bytes are ']' and digits only, so none of them can open another sequence.
    uint8_t len = self->seq_len;
    self->seq_len = 0;
    self->state = terminalio_state_t::text;
    for (uint8_t i = 0; i < len; i++) {
        text_codepoint(self, self->seq_bytes[i]);
    }
}

// Handles one code point outside a sequence. Backspace moves left without erasing and stops at
// column 0, a tab is four drawn spaces and not a jump to a tab stop, and a line feed keeps the
// column, so a new line at the left edge needs a carriage return too. Other codes below 32 are
// dropped.
static void text_codepoint(terminalio_terminal_obj_t *self, uint32_t cp) {
    switch (cp) {
        case 8:
            if (self->cursor_x > 0) {
                self->cursor_x--;
            }
            return;
        case 9:
            for (int i = 0; i < 4; i++) {
                draw_in_scroll_area(self, ' ');
            }
            return;
        case 10: line_feed(self); return;
        case 13: self->cursor_x = 0; return;
        case 27: self->state = terminalio_state_t::escape; return;
        default: break;
    }
    if (cp < 32) {
        return;
    }
    draw_in_scroll_area(self, cp);
}

// Takes one code point through the state machine. A code point that ends a state without belonging
// to it is handled again in the new state, by a nested call that goes one level deep.
static void feed(terminalio_terminal_obj_t *self, uint32_t cp) {
    switch (self->state) {
        case terminalio_state_t::text: text_codepoint(self, cp); return;
        case terminalio_state_t::escape:
            if (cp == '[') {
                self->state = terminalio_state_t::csi;
                self->seq_count = 1;
                self->seq_digits = 0;
                self->seq_n[0] = self->seq_n[1] = self->seq_n[2] = 0;
            } else if (cp == ']') {
                self->state = terminalio_state_t::osc_num;
                self->seq_n[0] = 0;
                self->seq_digits = 0;
                self->seq_bytes[0] = ']';
                self->seq_len = 1;
            } else {
                // The state is set first because text_codepoint may change it: a second ESC must
                // leave the decoder in the escape state, not in text.
                self->state = terminalio_state_t::text;
                text_codepoint(self, cp);
            }
            return;
        case terminalio_state_t::csi: {
            uint8_t i = (uint8_t)(self->seq_count - 1);
            // ESC [ 12;40 H collects 1 and 2 into 12, moves to the second number at ';', collects
            // 40 and runs on 'H'. A sixth digit or a third ';' falls through to run_csi as the
            // final character, matches no command there, and ends the sequence.
            if (cp >= '0' && cp <= '9' && self->seq_digits < TERMINALIO_MAX_DIGITS) {
                self->seq_n[i] = (uint16_t)(self->seq_n[i] * 10 + (cp - '0'));
                self->seq_digits++;
                return;
            }
            if (cp == ';' && self->seq_count < 3) {
                self->seq_count++;
                self->seq_digits = 0;
                return;
            }
            if (cp == '?' && self->seq_count == 1 && self->seq_digits == 0) {
                self->state = terminalio_state_t::csi_skip;
                return;
            }
            self->state = terminalio_state_t::text;
            run_csi(self, cp);
            return;
        }
        case terminalio_state_t::csi_skip:
            // Digits and ';' lie below 0x40, so in ESC [ ? 25 l the 2 and the 5 are dropped and
            // the 'l' ends the sequence.
            if (cp >= 0x40 && cp <= 0x7E) {
                self->state = terminalio_state_t::text;
            }
            return;
        case terminalio_state_t::osc_num:
            if (cp >= '0' && cp <= '9' && self->seq_digits < TERMINALIO_MAX_DIGITS) {
                self->seq_n[0] = (uint16_t)(self->seq_n[0] * 10 + (cp - '0'));
                self->seq_digits++;
                self->seq_bytes[self->seq_len++] = (uint8_t)cp;
                return;
            }
            // A missing number counts as command 0. Setting the status position to 0,0 is what
            // makes the first title character clear the bar.
            if (cp == ';') {
                self->state = terminalio_state_t::osc;
                self->seq_len = 0;
                self->in_osc_command = true;
                self->osc_command = self->seq_n[0];
                self->status_x = 0;
                self->status_y = 0;
                return;
            }
            // ESC ] 12x shows "]12x": the kept bytes are replayed, then the x is handled as text.
            replay_osc_start(self);
            feed(self, cp);
            return;
        case terminalio_state_t::osc:
            if (cp == 27) {
                self->state = terminalio_state_t::osc_escape;
                return;
            }
            // Text of commands other than 0 is swallowed up to the closing ESC \.
            if (self->osc_command == 0) {
                draw_in_status_bar(self, cp);
            }
            return;
        case terminalio_state_t::osc_escape:
            if (cp == '\\') {
                // An empty title clears the line it would have replaced.
                if (self->osc_command == 0 && self->status_x == 0 && self->status_y == 0) {
                    terminalio_terminal_clear_status_bar(self);
                }
                self->state = terminalio_state_t::text;
                self->in_osc_command = false;
                self->status_x = 0;
                self->status_y = 0;
                return;
            }
            // An ESC not followed by '\' is dropped and the command goes on; a further ESC returns
            // to this state and can still close it.
            self->state = terminalio_state_t::osc;
            feed(self, cp);
            return;
    }
}

// The font and both grids are stored before the blanking, which looks up the space glyph through
// them.
void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ov_obj_t font, displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = self->cursor_y = 0;
    self->status_x = self->status_y = 0;
    self->first_row = 0;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = (uint16_t)(scroll_area->height_in_tiles - 1);
    self->osc_command = 0;
    self->in_osc_command = false;
    self->state = terminalio_state_t::text;
    self->utf8_need = 0;
    self->utf8_cp = 0;
    self->seq_len = 0;
    for (uint16_t y = 0; y < scroll_area->height_in_tiles; y++) {
        // No release here: the cells do not hold references to this font's glyphs yet, so the
        // first fill only takes them.
        blank(self, scroll_area, y, 0, false);
    }
    if (status_bar != nullptr) {
        for (uint16_t y = 0; y < status_bar->height_in_tiles; y++) {
            blank(self, status_bar, y, 0, false);
        }
    }
    // Puts the cursor's row 0 at the bottom of the screen: with 4 rows the visible order is 1, 2,
    // 3, 0. The first line feed therefore scrolls, and text rises from the bottom line. The
    // remainder keeps the origin at 0 for a grid of one row.
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0, (uint16_t)(1 % scroll_area->height_in_tiles));
}

void terminalio_terminal_stop(terminalio_terminal_obj_t *self) {
    self->scroll_area = nullptr;
    self->status_bar = nullptr;
}

// Decodes UTF-8 and feeds whole code points. C3 A9 stores 3 from the lead byte, then (3 << 6) |
// 0x29 = 0xE9. The full length is returned even when the terminal is stopped, so callers see their
// data as taken.
uint32_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, uint32_t len) {
    for (uint32_t i = 0; i < len && self->scroll_area != nullptr; i++) {
        uint8_t b = data[i];
        if (self->utf8_need > 0) {
            if ((b & 0xC0) == 0x80) {
                self->utf8_cp = (self->utf8_cp << 6) | (b & 0x3F);
                if (--self->utf8_need == 0) {
                    feed(self, self->utf8_cp);
                }
                continue;
            }
            // A character cut short shows as the replacement character.
            self->utf8_need = 0;
            // The byte that broke the character off is not lost: it goes on to the tests below as
            // a new start, so C3 41 shows the replacement character and then 'A'.
            feed(self, 0xFFFD);
        }
        if (b < 0x80) {
            feed(self, b);
        } else if (b >= 0xC2 && b <= 0xDF) {
            self->utf8_need = 1;
            self->utf8_cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            self->utf8_need = 2;
            self->utf8_cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            self->utf8_need = 3;
            self->utf8_cp = b & 0x07;
        } else {
            // Reached by a continuation byte with no lead and by bytes that start no valid
            // character: C0, C1 and F5 to FF.
            feed(self, 0xFFFD);
        }
    }
    return len;
}

bool common_hal_terminalio_terminal_ready_to_write(terminalio_terminal_obj_t *self) {
    return self->scroll_area != nullptr;
}
