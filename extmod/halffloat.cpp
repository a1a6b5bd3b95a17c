// binary16 from and to binary32.  Packing takes the top 10 fraction bits
// and adds one when the next bit is set (round half up; a carry out of the
// fraction raises the exponent); exponents too large give infinity, too
// small a subnormal (rounded half up from the whole significand) or zero.
// Unpacking normalises subnormals and is exact.
#include "extmod/halffloat.h"

#include <cstring>

uint16_t ov_half_from_float(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    uint16_t sign = (uint16_t)((bits >> 16) & 0x8000);
    int e = (int)((bits >> 23) & 0xFF);
    uint32_t frac = bits & 0x7FFFFF;
    if (e == 0xFF) {
        if (frac == 0) {
            return sign | 0x7C00;
        }
        // Keep the top fraction bits; a NaN whose payload sits below them
        // still needs one bit set, or it would read back as infinity.
        uint16_t top = (uint16_t)(frac >> 13);
        return sign | 0x7C00 | (top != 0 ? top : 0x200);
    }
    if (e > 112) {
        uint32_t frac10 = (frac >> 13) + ((frac >> 12) & 1);
        int he = e - 112;
        if (frac10 == 0x400) {
            frac10 = 0;
            ++he;
        }
        if (he >= 31) {
            return sign | 0x7C00;
        }
        return sign | (uint16_t)(he << 10) | (uint16_t)frac10;
    }
    // Below the normal range: a subnormal half counts units of 2^-24, so the
    // full 24-bit significand is shifted and rounded once (rounding the
    // 10-bit fraction first and then again would be off by one unit).
    // Single-precision zeros and subnormals (e 0) are far below the
    // smallest half and become zero here too.
    if (e < 101) {
        return sign;
    }
    uint32_t full = (1u << 23) | frac;
    unsigned shift = (unsigned)(126 - e);
    uint32_t m = (full >> shift) + ((full >> (shift - 1)) & 1);
    return sign | (uint16_t)m;
}

float ov_half_to_float(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 0x1F;
    uint32_t frac = h & 0x3FF;
    uint32_t bits;
    if (e == 31) {
        bits = sign | 0x7F800000 | (frac << 13);
    } else if (e == 0) {
        if (frac == 0) {
            bits = sign;
        } else {
            // Normalise: shift the leading one up to the implicit bit.
            uint32_t fe = 113;
            while ((frac & 0x400) == 0) {
                frac <<= 1;
                --fe;
            }
            bits = sign | (fe << 23) | ((frac & 0x3FF) << 13);
        }
    } else {
        bits = sign | ((e + 112) << 23) | (frac << 13);
    }
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
