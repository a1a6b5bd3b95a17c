// The transform from a layer's local pixels to panel pixels: panel x =
// x + dx * lx, panel y = y + dy * ly, with the local x axis along panel y
// when transposed.
//
// Invariant: dx, dy and scale are wide enough for every scale a group
// accepts, and products saturate instead of wrapping, so a large scale can
// never turn into 0 (a later division) or flip a sign.
#pragma once

#include <cstdint>

struct displayio_buffer_transform_t {
    int16_t x, y;                          // panel position of local (0, 0)
    int16_t dx, dy;                        // panel step per local pixel: magnitude = scale, sign = direction
    uint16_t scale;                        // accumulated scale, at least 1
    uint16_t width, height;                // carried, not used by the refresh
    bool mirror_x, mirror_y, transpose_xy; // orientation from the display rotation
};

// The largest accumulated scale or step.
constexpr int32_t DISPLAYIO_TRANSFORM_MAX = 32767;

// v clamped to the 16-bit signed range.
int16_t displayio_saturate16(int32_t v);
// a * b clamped to +-DISPLAYIO_TRANSFORM_MAX, never 0 unless a or b is.
int16_t displayio_scale_step(int32_t a, int32_t b);
