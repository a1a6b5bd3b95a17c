// Weighted blending of two bitmaps into a third, for L8 and the 565
// colour spaces, with an optional 8-bit mask weighting the second source.
//
// Products are taken in 64 bits: the Screen term multiplies two 16-bit
// weighted values.
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

// Mixes two sources into dest with weights in 1/256, so a factor of 0.5 becomes 128. For each
// pixel the skip values and the mask decide which sources take part: with neither, dest keeps its
// pixel; with one, that source is scaled by its own weight; with both, the weighted sum is divided
// by their combined coverage. L8 values go through as one channel, while 565 pixels are split into
// three 8-bit channels and packed again.
static uint32_t clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : (uint32_t)v; }

// One channel with both sources; false when the weights leave nothing.
static bool blend(int64_t f1, int64_t f2, int64_t s1, int64_t s2, bitmaptools_blendmode_t mode, uint32_t *out) {
    int64_t p1 = f1 * s1, p2 = f2 * s2;
    // With f1 = f2 = 128, s1 = 200 and s2 = 100, p1 is 25600 and p2 is 12800. The normal mode
    // gives n = 25600 and d = 192, so 133; Screen gives n = 33400, so 173.
    int64_t n = mode == BITMAPTOOLS_BLENDMODE_SCREEN ? p2 + p1 - p1 * p2 / 65536 : p2 + p1 * (256 - f2) / 256;
    int64_t d = f1 + f2 - f1 * f2 / 256;
    // Two zero weights make d zero, so this return also prevents a division by zero. It leaves
    // *out unwritten, and the caller must supply a value or skip the pixel.
    if (d <= 0) {
        return false;
    }
    *out = clamp255(n / d);
    return true;
}

static bool is_swapped(displayio_colorspace_t cs) {
    return cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

static uint32_t swap16(uint32_t p) { return ((p >> 8) & 0xFF) | ((p & 0xFF) << 8); }

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace, float factor1,
                                       float factor2, bitmaptools_blendmode_t blendmode, bitmaptools_skip_t skip1,
                                       bitmaptools_skip_t skip2, displayio_bitmap_t *mask) {
    displayio_area_t whole = {0, 0, (int16_t)dest->width, (int16_t)dest->height, nullptr};
    displayio_bitmap_set_dirty_area(dest, &whole);
    int64_t f1 = (int64_t)(factor1 * 256), f2_base = (int64_t)(factor2 * 256);
    bool l8 = colorspace == DISPLAYIO_COLORSPACE_L8;
    bool swapped = is_swapped(colorspace);
    for (int16_t y = 0; y < dest->height; y++) {
        for (int16_t x = 0; x < dest->width; x++) {
            uint32_t s1 = common_hal_displayio_bitmap_get_pixel(source1, x, y);
            uint32_t s2 = common_hal_displayio_bitmap_get_pixel(source2, x, y);
            int64_t f2 = f2_base;
            bool take2 = skip2.none || s2 != skip2.value;
            if (mask != nullptr) {
                uint32_t m = common_hal_displayio_bitmap_get_pixel(mask, x, y);
                // Adding 127 rounds the division: a base of 256 with m = 128 gives 129, and m =
                // 255 gives the full 256.
                f2 = (f2_base * m + 127) / 255;
                // A zero mask removes the second source instead of blending it at weight 0. With
                // f1 = 128 and s1 = 200 the pixel becomes 100, whereas the blend would divide the
                // weight out and give 200.
                take2 = take2 && m != 0;
            }
            bool take1 = skip1.none || s1 != skip1.value;
            if (!take1 && !take2) {
                continue;
            }
            if (l8) {
                uint32_t out;
                if (take1 && take2) {
                    if (!blend(f1, f2, s1, s2, blendmode, &out)) {
                        out = 0;
                    }
                } else {
                    out = take1 ? clamp255(f1 * s1 / 256) : clamp255(f2 * s2 / 256);
                }
                displayio_bitmap_write_pixel(dest, x, y, out);
                continue;
            }
            // The swap comes after the skip tests, so skip values are compared in the bitmap's
            // stored byte order.
            if (swapped) {
                s1 = swap16(s1);
                s2 = swap16(s2);
            }
            int64_t c1[3] = {(s1 >> 8) & 0xF8, (s1 >> 3) & 0xFC, (s1 << 3) & 0xF8};
            int64_t c2[3] = {(s2 >> 8) & 0xF8, (s2 >> 3) & 0xFC, (s2 << 3) & 0xF8};
            uint32_t out[3];
            bool keep = false;
            for (int k = 0; k < 3; k++) {
                if (take1 && take2) {
                    // Whether blend fails depends on the weights alone, so the three channels fail
                    // together and an unset out is never packed.
                    keep = keep || !blend(f1, f2, c1[k], c2[k], blendmode, &out[k]);
                } else {
                    out[k] = take1 ? clamp255(f1 * c1[k] / 256) : clamp255(f2 * c2[k] / 256);
                }
            }
            if (keep) {
                continue;
            }
            uint32_t p = (out[0] >> 3) << 11 | (out[1] >> 2) << 5 | (out[2] >> 3);
            displayio_bitmap_write_pixel(dest, x, y, swapped ? swap16(p) : p);
        }
    }
}
