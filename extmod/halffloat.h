// IEEE 754 binary16 ("half") conversions for the struct module's `e` code.
// Invariant: unpacking is exact (every half is a float); packing rounds the
// float's fraction half up, saturates to infinity and keeps NaN a NaN.
#pragma once

#include <cstdint>

uint16_t ov_half_from_float(float f);
float ov_half_to_float(uint16_t h);
