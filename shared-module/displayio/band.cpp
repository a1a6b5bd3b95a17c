// Band sizing for the refresh (see band.h).
//
// A band normally spans the whole width and as many rows as the buffer
// holds.  A panel wider than the buffer (320 pixels at 16 bits needs 160
// words for one row) or a vertically packed one wider than the buffer's
// pixels divided by a byte column's height would give a band that overruns
// the buffer or has no rows; such rectangles are cut into strips as well.
#include "shared-module/displayio/band.h"

void displayio_band_plan(const _displayio_colorspace_t *cs, const displayio_area_t *area, bool sh1107,
                         displayio_band_plan_t *plan) {
    uint32_t width = displayio_area_width(area);
    uint32_t height = displayio_area_height(area);
    uint32_t pixels_per_word = cs->depth >= 32 ? 1 : 32u / cs->depth;
    uint32_t capacity = pixels_per_word * DISPLAYIO_BAND_BUFFER_WORDS;
    bool sub_byte = cs->depth < 8;
    uint32_t unit_rows = sub_byte && !cs->pixels_in_byte_share_row ? 8u / cs->depth : 1;
    uint32_t unit_cols = sub_byte && cs->pixels_in_byte_share_row ? 8u / cs->depth : 1;
    if (sh1107) {
        unit_rows = 8;
    }
    uint32_t rows, cols;
    if (!sh1107 && width * height <= capacity) {
        rows = height;
        cols = width;
    } else {
        cols = width;
        uint32_t widest = capacity / unit_rows / unit_cols * unit_cols;
        if (cols > widest) {
            cols = widest;
        }
        rows = sh1107 ? 8 : capacity / cols / unit_rows * unit_rows;
        if (rows > height && !sh1107) {
            rows = height;
        }
    }
    if (rows == 0) {
        rows = 1;
    }
    if (cols == 0) {
        cols = 1;
    }
    plan->rows = (uint16_t)rows;
    plan->columns = (uint16_t)cols;
    plan->bands = (uint16_t)((height + rows - 1) / rows);
    plan->strips = (uint16_t)((width + cols - 1) / cols);
    uint32_t pixels = rows * cols;
    plan->buffer_words = cs->depth == 24 ? (pixels * 3 + 3) / 4 : (pixels + pixels_per_word - 1) / pixels_per_word;
    plan->mask_words = pixels / 32 + 1;
}
