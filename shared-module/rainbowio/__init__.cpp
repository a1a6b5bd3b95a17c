// The colour wheel: the position modulo 256 picks a third of the wheel
// (red-green, green-blue, blue-red) and the offset into it fades one
// component out and the next in, three steps of colour per step of
// position.
#include "shared-module/rainbowio/__init__.h"

#include <cmath>

uint32_t common_hal_rainbowio_colorwheel(ov_float_t pos) {
    // fmod is exact, and the remainder of a float is a float again.
    ov_float_t p = (ov_float_t)std::fmod((double)pos, 256.0);
    if (p < 0) {
        p += 256;
        if (p >= 256) {
            p = 0; // a tiny negative remainder rounds up to 256
        }
    }
    auto fade = [](ov_float_t offset) -> uint32_t {
        int v = (int)(3.0f * offset);
        return v > 255 ? 255u : (uint32_t)v;
    };
    if (p < 85) {
        uint32_t v = fade(p);
        return (255 - v) << 16 | v << 8;
    }
    if (p < 170) {
        uint32_t v = fade(p - 85);
        return (255 - v) << 8 | v;
    }
    uint32_t v = fade(p - 170);
    return v << 16 | (255 - v);
}
