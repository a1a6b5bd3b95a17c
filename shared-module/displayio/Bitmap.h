// The bitmap record: a packed 2-D array of small unsigned values with one
// dirty rectangle for the refresh.
//
// Layout: rows are `stride` 32-bit words apart.  Values under 8 bits are
// packed 1 << x_shift to a byte (the largest power of two that fits), the
// first pixel in the most significant bits; 8, 16 and 32-bit values take one
// native unit each.  Invariant: stride covers exactly the bytes a row's
// pixels occupy rounded up to a word, so no row reaches into the next.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_bitmap_t {
    ov_obj_base_t base;
    uint16_t width, height;      // size in pixels
    uint32_t *data;              // pixel storage; null once deinitialised
    uint16_t stride;             // words per row
    uint8_t bits_per_value;      // 1-8, 16 or 32
    uint8_t x_shift;             // log2 of pixels per byte (0 from 8 bits up)
    uint32_t x_mask;             // (1 << x_shift) - 1
    displayio_area_t dirty_area; // changed since the last refresh; x1 == x2 when clean
    uint32_t bitmask;            // the largest value
    bool read_only;              // over a read-only buffer: never dirty, refuses writes
    bool data_alloc;             // data is ours to free
};

// Words per row for a bitmap of this width and depth.
uint16_t displayio_bitmap_stride(uint32_t width, uint32_t bits_per_value);

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
