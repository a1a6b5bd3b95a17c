// Half-float conversions against an independent model: the table of every
// finite half value (built from the binary16 definition with ldexp), from
// which packing must pick the nearest entry, ties going away from zero,
// and values from 65520 up must give infinity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "extmod/halffloat.h"

namespace {

double half_value(uint16_t h) {
    int e = (h >> 10) & 0x1F;
    int f = h & 0x3FF;
    double mag = e == 0 ? std::ldexp(f, -24) : std::ldexp(1024 + f, e - 25);
    return (h & 0x8000) ? -mag : mag;
}

float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// The positive finite halves in increasing order (their bit patterns are).
std::vector<double> positive_halves() {
    std::vector<double> v;
    for (uint32_t h = 0; h <= 0x7BFF; ++h) {
        v.push_back(half_value((uint16_t)h));
    }
    return v;
}

uint16_t model_pack(const std::vector<double> &table, float f) {
    uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    double a = std::fabs((double)f);
    if (a >= 65520.0) {
        return sign | 0x7C00;
    }
    auto it = std::lower_bound(table.begin(), table.end(), a);
    size_t hi = (size_t)(it - table.begin());
    if (hi < table.size() && table[hi] == a) {
        return sign | (uint16_t)hi;
    }
    size_t lo = hi - 1;
    if (hi == table.size()) {
        return sign | (uint16_t)lo; // between the largest half and 65520
    }
    return sign | (uint16_t)(a - table[lo] < table[hi] - a ? lo : hi);
}

TEST(HalfFloat, EveryHalfReadsExactlyAndPacksBack) {
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        float f = ov_half_to_float((uint16_t)h);
        bool nan = ((h >> 10) & 0x1F) == 31 && (h & 0x3FF) != 0;
        if (nan) {
            ASSERT_TRUE(std::isnan(f)) << std::hex << h;
            uint16_t back = ov_half_from_float(f);
            ASSERT_TRUE(((back >> 10) & 0x1F) == 31 && (back & 0x3FF) != 0) << std::hex << h;
            continue;
        }
        if (((h >> 10) & 0x1F) == 31) {
            ASSERT_TRUE(std::isinf(f)) << std::hex << h;
        } else {
            ASSERT_EQ((double)f, half_value((uint16_t)h)) << std::hex << h;
        }
        ASSERT_EQ(ov_half_from_float(f), h) << std::hex << h;
    }
}

TEST(HalfFloat, TiesBetweenNeighboursGoAwayFromZero) {
    std::vector<double> table = positive_halves();
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        float mid = (float)((table[i] + table[i + 1]) / 2); // 12 significant bits: exact
        ASSERT_EQ(ov_half_from_float(mid), (uint16_t)(i + 1)) << i;
        ASSERT_EQ(ov_half_from_float(-mid), (uint16_t)(0x8000 | (i + 1))) << i;
    }
    EXPECT_EQ(ov_half_from_float(65520.0f), 0x7C00);
    EXPECT_EQ(ov_half_from_float(std::nextafter(65520.0f, 0.0f)), 0x7BFF);
}

TEST(HalfFloat, SampledSinglesPackToTheNearestHalf) {
    std::vector<double> table = positive_halves();
    // A stride prime to every power of two reaches all exponents and all
    // fraction bit positions, subnormal singles included.
    for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += 997) {
        float f = bits_float((uint32_t)b);
        if (std::isnan(f)) {
            ASSERT_TRUE(std::isnan(ov_half_to_float(ov_half_from_float(f)))) << std::hex << b;
            continue;
        }
        ASSERT_EQ(ov_half_from_float(f), model_pack(table, f)) << std::hex << b;
    }
}

TEST(HalfFloat, NanWithOnlyLowPayloadBitsStaysNan) {
    uint16_t h = ov_half_from_float(bits_float(0x7F800001));
    EXPECT_EQ(h & 0x7C00, 0x7C00);
    EXPECT_NE(h & 0x3FF, 0);
}

} // namespace
