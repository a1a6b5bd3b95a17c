// The per-pixel colour filters: colour matrix, solarisation, channel
// curves and false colour.  Each reads one pixel and writes it back in
// place; tables come finished from the binding, so the loops only look up.
//
// Matrix sums are 64-bit: a weight near the 32-bit limit times a channel
// value would overflow a 32-bit sum.
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-module/bitmapfilter/pixel.h"

// Applies fun(old) to every pixel the mask leaves free.
template <typename F>
static void each_pixel(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, F fun) {
    bitmapfilter_prepare(bitmap);
    for (int y = 0; y < bitmap->height; y++) {
        const uint16_t *row = bitmapfilter_row(bitmap, y);
        for (int x = 0; x < bitmap->width; x++) {
            if (!bitmapfilter_protected(mask, x, y)) {
                displayio_bitmap_write_pixel(bitmap, (int16_t)x, (int16_t)y, fun(row[x]));
            }
        }
    }
}

void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const float weights[12]) {
    // Green read into a 5-bit channel halves, 5-bit into green doubles.
    static const float scales[12] = {65536,  32768,   65536, 2031585, 131072, 65536,
                                     131072, 4128705, 65536, 32768,   65536,  2031585};
    int64_t w[12];
    for (int i = 0; i < 12; i++) {
        w[i] = bitmapfilter_round(weights[i] * scales[i]);
    }
    each_pixel(bitmap, mask, [&](uint32_t v) {
        int64_t r5 = bitmapfilter_r5(v), g6 = bitmapfilter_g6(v), b5 = bitmapfilter_b5(v);
        int64_t r = (w[0] * r5 + w[1] * g6 + w[2] * b5 + w[3]) >> 16;
        int64_t g = (w[4] * r5 + w[5] * g6 + w[6] * b5 + w[7]) >> 16;
        int64_t b = (w[8] * r5 + w[9] * g6 + w[10] * b5 + w[11]) >> 16;
        return bitmapfilter_pack((uint32_t)bitmapfilter_clamp(r, 0, 31), (uint32_t)bitmapfilter_clamp(g, 0, 63),
                                 (uint32_t)bitmapfilter_clamp(b, 0, 31));
    });
}

static uint32_t clamp255(int32_t v) { return (uint32_t)bitmapfilter_clamp(v, 0, 255); }

void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, float threshold) {
    int64_t t = bitmapfilter_round(threshold * 256.0f);
    each_pixel(bitmap, mask, [&](uint32_t v) -> uint16_t {
        int32_t y = bitmapfilter_luma(v);
        if (y <= t) {
            return (uint16_t)v;
        }
        uint32_t r5 = bitmapfilter_r5(v), g6 = bitmapfilter_g6(v), b5 = bitmapfilter_b5(v);
        int32_t r8 = (int32_t)(r5 << 3 | r5 >> 2), g8 = (int32_t)(g6 << 2 | g6 >> 4), b8 = (int32_t)(b5 << 3 | b5 >> 2);
        int32_t y2 = (int32_t)bitmapfilter_clamp(2 * t - y, 0, 255);
        int32_t u = (64 * b8 - 21 * r8 - 43 * g8) >> 7;
        int32_t w = (64 * r8 - 10 * b8 - 54 * g8) >> 7;
        uint32_t r = clamp255(y2 + ((91881 * w) >> 16));
        uint32_t g = clamp255(y2 - ((46802 * w + 22554 * u) >> 16));
        uint32_t b = clamp255(y2 + ((116130 * u) >> 16));
        return bitmapfilter_swap((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
    });
}

void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table) {
    each_pixel(bitmap, mask, [&](uint32_t v) {
        return bitmapfilter_pack(table->r[bitmapfilter_r5(v)] & 31, table->g[bitmapfilter_g6(v)] & 63,
                                 table->b[bitmapfilter_b5(v)] & 31);
    });
}

void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t palette_colors[256]) {
    each_pixel(bitmap, mask, [&](uint32_t v) { return bitmapfilter_swap(palette_colors[bitmapfilter_luma(v)]); });
}
