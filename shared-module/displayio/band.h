// How a refresh cuts a rectangle into bands that fit the fixed pixel
// buffer: rows per band, and columns per band when even one packing unit
// of rows is wider than the buffer.
//
// Invariant: every band holds at least one packing unit (a byte column on
// vertically packed panels, one row otherwise), its pixels fit in
// DISPLAYIO_BAND_BUFFER_WORDS words, and the bands cover the rectangle.
#pragma once

#include <cstdint>

#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

constexpr uint32_t DISPLAYIO_BAND_BUFFER_WORDS = 128;

struct displayio_band_plan_t {
    uint16_t rows;         // rows per band (the last band may have fewer)
    uint16_t columns;      // columns per band (the last strip may have fewer)
    uint16_t bands;        // bands down the rectangle
    uint16_t strips;       // strips across it; 1 unless a unit of rows is too wide
    uint32_t buffer_words; // words of pixel buffer one full band needs
    uint32_t mask_words;   // words of coverage mask one full band needs
};

// The plan for an already clipped, non-empty rectangle.  With
// sh1107_addressing the bands are the controller's 8-row pages.
void displayio_band_plan(const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                         bool sh1107_addressing, displayio_band_plan_t *plan);
