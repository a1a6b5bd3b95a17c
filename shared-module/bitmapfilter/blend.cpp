// Two images combined through a 64 x 64 table of 6-bit results, and the
// table built from a Python function.
//
// Entries of a caller's buffer may be any byte; they saturate at 63 so a
// stray value cannot spill into the neighbouring channel.
#include "py/runtime.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-module/bitmapfilter/pixel.h"

// Samples a two-argument function over a 64 by 64 grid of inputs from 0 to 1 and stores the
// results as 0 to 63, so that blending costs one table read per channel instead of a call. The
// first argument selects the row and the second the column, and the blend reads its table in the
// same a * 64 + b order.
void shared_module_bitmapfilter_blend_precompute(ov_obj_t fun, uint8_t *lookup) {
    const float step = 1.0f / 63.0f;
    for (int i = 0; i < 64; i++) {
        ov_obj_t a = ov_obj_new_float((float)i * step);
        for (int j = 0; j < 64; j++) {
            float r = ov_obj_get_float(ov_call_function_2(fun, a, ov_obj_new_float((float)j * step)));
            uint8_t out;
            if (r < 0) {
                out = 0;
            } else if (r > 1) {
                out = 63;
            } else {
                // A result of 0.5 gives 31.5 and is stored as 32. NaN fails both comparisons above
                // and lands here, where the rounding turns it into 0.
                out = (uint8_t)bitmapfilter_round(63.0f * r);
            }
            lookup[i * 64 + j] = out;
        }
    }
}

// Repeats the lowest bit, so 0 stays 0, 17 becomes 35 and 31 becomes 63, the last table index.
// Shifting right by one gives the 5-bit value back.
static uint32_t widen5(uint32_t c) { return (c << 1) | (c & 1); }
static uint32_t entry(const uint8_t *t, uint32_t a, uint32_t b) {
    uint32_t v = t[a * 64 + b];
    return v > 63 ? 63 : v;
}

void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t *lookup) {
    if (dest->width != src1->width || dest->width != src2->width || dest->height != src1->height ||
        dest->height != src2->height || dest->bits_per_value != src1->bits_per_value ||
        dest->bits_per_value != src2->bits_per_value) {
        ov_raise_ValueError("bitmap size and depth must match");
    }
    // Both sources are checked before dest is marked dirty, so a rejected source leaves dest
    // unmarked.
    bitmapfilter_check(src1);
    bitmapfilter_check(src2);
    bitmapfilter_prepare(dest);
    for (int y = 0; y < dest->height; y++) {
        const uint16_t *row1 = bitmapfilter_row(src1, y), *row2 = bitmapfilter_row(src2, y);
        for (int x = 0; x < dest->width; x++) {
            uint32_t p1 = row1[x];
            // A protected pixel takes the first source's value; dest's old content is not kept.
            uint32_t out = p1;
            if (!bitmapfilter_protected(mask, x, y)) {
                uint32_t p2 = row2[x];
                uint32_t r = entry(lookup, widen5(bitmapfilter_r5(p1)), widen5(bitmapfilter_r5(p2))) >> 1;
                uint32_t g = entry(lookup, bitmapfilter_g6(p1), bitmapfilter_g6(p2));
                uint32_t b = entry(lookup, widen5(bitmapfilter_b5(p1)), widen5(bitmapfilter_b5(p2))) >> 1;
                out = bitmapfilter_pack(r, g, b);
            }
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, out);
        }
    }
}
