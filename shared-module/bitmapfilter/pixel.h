// Channel arithmetic shared by the filters: unpacking and packing the
// byte-exchanged RGB565 pixel, luminance, and the float-to-fixed rounding.
//
// Invariant: every helper is pure integer work except bitmapfilter_round,
// which saturates, so no input float can reach an undefined conversion.
#pragma once

#include <cmath>
#include <cstdint>

#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"

static inline uint32_t bitmapfilter_r5(uint32_t v) { return (v >> 3) & 31; }
static inline uint32_t bitmapfilter_g6(uint32_t v) { return ((v & 7) << 3) | ((v >> 13) & 7); }
static inline uint32_t bitmapfilter_b5(uint32_t v) { return (v >> 8) & 31; }

// r, g, b already within 5, 6 and 5 bits.
static inline uint16_t bitmapfilter_pack(uint32_t r, uint32_t g, uint32_t b) {
    uint32_t p = r << 11 | g << 5 | b;
    return (uint16_t)(((p >> 8) & 0xFF) | ((p & 0xFF) << 8));
}

static inline uint16_t bitmapfilter_swap(uint32_t p) { return (uint16_t)(((p >> 8) & 0xFF) | ((p & 0xFF) << 8)); }

static inline int32_t bitmapfilter_luma(uint32_t v) {
    uint32_t r5 = bitmapfilter_r5(v), g6 = bitmapfilter_g6(v), b5 = bitmapfilter_b5(v);
    uint32_t r8 = r5 << 3 | r5 >> 2, g8 = g6 << 2 | g6 >> 4, b8 = b5 << 3 | b5 >> 2;
    return (int32_t)((38 * r8 + 75 * g8 + 15 * b8) >> 7);
}

static inline int64_t bitmapfilter_clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// roundf, then to a 32-bit integer; NaN gives 0 and out-of-range values
// saturate instead of being undefined.
static inline int32_t bitmapfilter_round(float f) {
    float r = roundf(f);
    if (r != r) {
        return 0;
    }
    if (r >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (r < -2147483648.0f) {
        return INT32_MIN;
    }
    return (int32_t)r;
}

static inline const uint16_t *bitmapfilter_row(const displayio_bitmap_t *bitmap, int y) {
    return (const uint16_t *)(bitmap->data + (size_t)y * bitmap->stride);
}

static inline bool bitmapfilter_protected(displayio_bitmap_t *mask, int x, int y) {
    return mask != nullptr && common_hal_displayio_bitmap_get_pixel(mask, (int16_t)x, (int16_t)y) != 0;
}

// A live bitmap of 16 bits per value, else the matching error.
void bitmapfilter_check(displayio_bitmap_t *bitmap);
// The check and the dirty mark every filter makes before its first write;
// marking raises "Read-only" for a bitmap over read-only storage.
void bitmapfilter_prepare(displayio_bitmap_t *bitmap);
