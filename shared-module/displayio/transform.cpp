// Saturating arithmetic of layer transforms (see transform.h).
#include "shared-module/displayio/transform.h"

// Narrows wide results to 16 bits by clamping, so 40000 becomes 32767 instead of wrapping
// negative.
int16_t displayio_saturate16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

int16_t displayio_scale_step(int32_t a, int32_t b) {
    // Multiplied in 64 bits, so the clamp sees the true product.
    int64_t p = (int64_t)a * b;
    if (p > DISPLAYIO_TRANSFORM_MAX) {
        p = DISPLAYIO_TRANSFORM_MAX;
    } else if (p < -DISPLAYIO_TRANSFORM_MAX) {
        p = -DISPLAYIO_TRANSFORM_MAX;
    }
    return (int16_t)p;
}
