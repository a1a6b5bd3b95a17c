// The palette record: index to 24-bit colour, per-entry transparency and a
// per-entry cache of the native value.
//
// Invariant: an entry's cache is valid only for the colour space (pointer
// and grayscale settings) stored beside it; changing the colour clears the
// pointer, so a stale native value is never drawn.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct _displayio_color_t {
    uint32_t rgb888;                                  // 0x000000-0xFFFFFF
    const _displayio_colorspace_t *cached_colorspace; // null: no cache
    uint32_t cached_color;                            // native value for that colour space
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    bool transparent; // draws nothing
};

struct displayio_palette_t {
    ov_obj_base_t base;
    _displayio_color_t *colors; // heap array of color_count entries
    uint32_t color_count;
    bool needs_refresh; // a colour or transparency changed since the last refresh
    bool dither;        // convert with dithering (bypasses the cache)
};

// The shader over a palette: input->pixel is the index.
bool displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
bool displayio_palette_needs_refresh(displayio_palette_t *self);
void displayio_palette_finish_refresh(displayio_palette_t *self);
