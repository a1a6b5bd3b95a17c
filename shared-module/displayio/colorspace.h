// The display's native pixel format and the pixel records every shader
// (palette, colour converter, bitmap-less grid) receives and fills.
//
// Invariant: callers set output->opaque to true before calling a shader; a
// shader only ever clears it, so "draws nothing" survives any later step.
#pragma once

#include <cstdint>

struct _displayio_colorspace_t {
    uint8_t depth;          // bits per native pixel: 1, 2, 4, 8, 16, 24 or 32
    uint8_t bytes_per_cell; // bytes that share one addressable cell
    uint8_t tricolor_hue;   // hue (0-239) of a tri-colour panel's third colour
    uint8_t fourcolor_hue;  // hue of a four-colour panel's fourth colour
    uint8_t grayscale_bit;  // right shift of the 8-bit luma: 8 - depth on grayscale panels
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row; // sub-byte pixels run along a row (else down a column)
    bool reverse_pixels_in_byte;   // first pixel in the low bits of a byte
    bool reverse_bytes_in_word;    // 16-bit values go high byte first
    bool dither;
};

struct displayio_input_pixel_t {
    uint32_t pixel;          // a bitmap value or a colour
    uint16_t x, y;           // display coordinates
    uint8_t tile;            // tile index
    uint16_t tile_x, tile_y; // position inside the tile's source; the dither seed
};

struct displayio_output_pixel_t {
    uint32_t pixel; // native value
    bool opaque;
};
