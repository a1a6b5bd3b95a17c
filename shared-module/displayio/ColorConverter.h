// The colour converter record: a pixel in one of the input colour spaces
// to the display's native value, with one transparent input and a
// one-entry cache of the last conversion.
//
// Invariant: the cache is keyed by colour-space pointer and input value and
// is neither read nor written while dithering.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

// Input colour spaces, values of displayio.Colorspace.
enum displayio_colorspace_t : uint8_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
};

// One above any 24-bit colour: no transparent input.
constexpr uint32_t DISPLAYIO_NO_TRANSPARENT_COLOR = 0x1000000;

struct displayio_colorconverter_t {
    ov_obj_base_t base;
    bool dither;
    displayio_colorspace_t input_colorspace;
    _displayio_colorspace_t output_colorspace; // for the Python convert(): plain RGB565
    uint32_t transparent_color;                // DISPLAYIO_NO_TRANSPARENT_COLOR when none
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
};

// An input value in the given colour space to RGB888.
uint32_t displayio_colorconverter_to_rgb888(displayio_colorspace_t input_colorspace, uint32_t pixel);

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self);
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self);
