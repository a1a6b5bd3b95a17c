// Error-diffusion dithering of an L8 or 565 bitmap to black and white.
//
// Three luminance rows are held, each padded by the algorithm's reach on
// both sides so that error spilling past an edge lands in padding.  Rows
// are walked in a serpentine.  Each finished row is written pixel by
// pixel through the destination's pixel writer, so a 1-bit destination
// gets its pixels in the order the bitmap stores them (packing 32 to a
// word, first in the most significant bit, would mirror every byte of
// the row on a little-endian chip).  The carried error starts at zero on
// every row: the next pixel of a new row is at the far end of the last.
#include "py/misc.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

struct dither_term_t {
    int8_t dx, dy;
    int16_t weight; // in 1/256
};

struct dither_table_t {
    int16_t next_pixel; // weight of the error carried to the next pixel of the row
    uint8_t reach;      // largest |dx|
    uint8_t count;
    dither_term_t terms[4];
};

static const dither_table_t atkinson = {32, 2, 4, {{2, 0, 32}, {-1, 1, 32}, {0, 1, 32}, {0, 2, 32}}};
static const dither_table_t floyd_stenberg = {112, 1, 3, {{-1, 1, 48}, {0, 1, 80}, {1, 1, 16}, {0, 0, 0}}};

static bool swapped_space(displayio_colorspace_t cs) {
    return cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}
static bool bgr_space(displayio_colorspace_t cs) {
    return cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

static int16_t luminance(displayio_bitmap_t *source, displayio_colorspace_t cs, int16_t x, int16_t y) {
    uint32_t p = common_hal_displayio_bitmap_get_pixel(source, x, y);
    if (cs == DISPLAYIO_COLORSPACE_L8) {
        return (int16_t)(p & 0xFF);
    }
    if (swapped_space(cs)) {
        p = ((p >> 8) & 0xFF) | ((p & 0xFF) << 8);
    }
    uint32_t r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, b = (p << 3) & 0xF8;
    if (bgr_space(cs)) {
        uint32_t t = r;
        r = b;
        b = t;
    }
    return (int16_t)((78 * r + 154 * g + 29 * b) >> 8);
}

void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm) {
    const dither_table_t *table = algorithm == BITMAPTOOLS_DITHER_FLOYD_STENBERG ? &floyd_stenberg : &atkinson;
    displayio_area_t whole = {0, 0, (int16_t)dest->width, (int16_t)dest->height, nullptr};
    displayio_bitmap_set_dirty_area(dest, &whole);
    int32_t width = source->width, height = source->height, reach = table->reach;
    int32_t padded = width + 2 * reach;
    int16_t *rows[3];
    int16_t *store = m_new(int16_t, 3 * (size_t)padded);
    for (int i = 0; i < 3; i++) {
        rows[i] = store + i * padded + reach; // rows[i][-reach .. width + reach)
    }
    auto load = [&](int16_t *row, int32_t y) {
        for (int32_t x = -reach; x < width + reach; x++) {
            row[x] = (x >= 0 && x < width && y < height) ? luminance(source, colorspace, (int16_t)x, (int16_t)y) : 0;
        }
    };
    load(rows[0], 0);
    load(rows[1], 1);
    load(rows[2], 2);
    uint32_t on = dest->bits_per_value == 1 ? 1 : 0xFFFF;
    for (int32_t y = 0; y < height; y++) {
        bool reverse = (y & 1) != 0;
        int32_t carried = 0;
        for (int32_t i = 0; i < width; i++) {
            int32_t x = reverse ? width - 1 - i : i;
            int32_t e = carried + rows[0][x];
            bool set = e > 127;
            int32_t a = set ? e - 255 : e;
            for (uint8_t t = 0; t < table->count; t++) {
                const dither_term_t &term = table->terms[t];
                int32_t tx = x + (reverse ? -term.dx : term.dx);
                rows[term.dy][tx] = (int16_t)(rows[term.dy][tx] + a * term.weight / 256);
            }
            carried = (int16_t)(a * table->next_pixel / 256);
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, set ? on : 0);
        }
        int16_t *done = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = done;
        load(rows[2], y + 3);
    }
    m_free(store);
}
