// The generator behind module random: four words of state stepped by
// additions, rotations and XORs, one 32-bit output per step.  The range
// draw works in 64-bit unsigned arithmetic, so counts up to 2**32 (the
// widest range of two machine-word bounds) get a mask and terminate.
#include "shared-module/random/__init__.h"

#include <cstring>

#include "shared-module/os/__init__.h"
#include "supervisor/shared/tick.h"

static uint32_t pad = RANDOM_UNSEEDED;
static uint32_t n = 69;
static uint32_t d = 233;
static uint8_t dat = 0;

static uint32_t rotl(uint32_t x, unsigned k) { return (x << k) | (x >> (32 - k)); }

void common_hal_random_seed(uint32_t seed) {
    pad = seed;
    n = 69;
    d = 233;
    dat = 0;
}

uint32_t common_hal_random_next() {
    if (pad == RANDOM_UNSEEDED) {
        uint8_t bytes[4];
        if (common_hal_os_urandom(bytes, sizeof bytes)) {
            memcpy(&pad, bytes, sizeof pad);
        } else {
            pad = supervisor_ticks_ms32();
        }
    }
    uint32_t a = d * n + dat + pad;
    pad = rotl(a, 3);
    n = pad | 2;
    d ^= rotl(a, 2);
    dat = (uint8_t)(dat ^ (d >> 8) ^ pad ^ 1);
    return pad ^ (pad >> 18) ^ (d << 5) ^ ((uint32_t)dat << 1);
}

uint32_t common_hal_random_below(uint64_t count) {
    uint64_t mask = 1;
    while ((count & mask) < count) {
        mask = (mask << 1) | 1;
    }
    for (;;) {
        uint64_t r = common_hal_random_next() & mask;
        if (r < count) {
            return (uint32_t)r;
        }
    }
}

ov_float_t common_hal_random_float() {
    uint32_t bits = 0x3F800000u | (common_hal_random_next() & 0x7FFFFFu);
    float f;
    memcpy(&f, &bits, sizeof f);
    return (ov_float_t)(f - 1.0f);
}
