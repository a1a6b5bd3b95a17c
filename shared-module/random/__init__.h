// Module random's portable layer: the 32-bit generator and the unbiased
// range draw.
//
// Invariant: the generator's state is global static memory, touched only
// from the interpreter thread; a `pad` equal to RANDOM_UNSEEDED means "take
// a fresh seed from the random source before the next output".
#pragma once

#include <cstdint>

#include "py/obj.h"

constexpr uint32_t RANDOM_UNSEEDED = 0xEDA4BABA;

// One 32-bit output of the generator.
uint32_t common_hal_random_next();
// Restarts the generator from pad = seed (RANDOM_UNSEEDED: from the random source).
void common_hal_random_seed(uint32_t seed);
// Uniform in 0 .. count-1, for 1 <= count <= 2**32: outputs masked to the
// bits of count are drawn until one falls below count.
uint32_t common_hal_random_below(uint64_t count);
// Uniform in [0, 1) with 23 random bits.
ov_float_t common_hal_random_float();
