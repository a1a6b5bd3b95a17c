// 24-bit colour to every native format the displays use, and the colour
// measures (luma, chroma, hue) the grayscale and e-paper codes are made of.
//
// Invariant: the conversion depends only on the colour space, the dither
// flag and (when dithering) the pixel's tile position, so callers may cache
// a result per colour space when not dithering.
#pragma once

#include <cstdint>

#include "shared-module/displayio/colorspace.h"

uint8_t displayio_colorconverter_compute_luma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t color_rgb888);
// Hue on a 0-239 circle, 40 per sixth; grey gives 0.
uint8_t displayio_colorconverter_compute_hue(uint32_t color_rgb888);
// Position noise for dithering, 0 to 255.
uint32_t displayio_colorconverter_noise(int32_t x, int32_t y);
// RGB565 of a colour, byte-swapped or not.
uint16_t displayio_colorconverter_compute_rgb565(uint32_t color_rgb888);

// Converts input->pixel (RGB888) to the native value in output->pixel;
// clears output->opaque for a format it has no conversion for.
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
