// Band sizing for the refresh: every band fits the fixed buffer, holds at
// least one packing unit, and the bands cover the rectangle, including the
// wide panels where a whole row or byte column is larger than the buffer.
#include <gtest/gtest.h>

#include "shared-module/displayio/band.h"

namespace {

struct BandCase {
    const char *what;
    uint8_t depth;
    bool share_row;
    int16_t width, height;
    bool sh1107;
    uint16_t rows, columns; // expected, 0 = only the invariants
};

TEST(DisplayioBand, BandsFitTheBufferAndCoverTheArea) {
    const BandCase cases[] = {
        {"240x135 565", 16, true, 240, 135, false, 1, 240},
        {"128x64 mono pages", 1, false, 128, 64, false, 32, 128},
        {"small area, one band", 16, true, 16, 16, false, 16, 16},
        {"320x240 565", 16, true, 320, 240, false, 1, 256},
        {"600 wide mono pages", 1, false, 600, 64, false, 8, 512},
        {"4096 wide mono rows", 1, true, 4096, 3, false, 1, 4096},
        {"8000 wide mono rows", 1, true, 8000, 3, false, 0, 0},
        {"2-bit pages", 2, false, 700, 33, false, 0, 0},
        {"24-bit", 24, true, 320, 240, false, 0, 0},
        {"32-bit", 32, true, 200, 3, false, 0, 0},
        {"sh1107 pages", 1, false, 128, 128, true, 8, 128},
        {"one pixel", 16, true, 1, 1, false, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        _displayio_colorspace_t cs{};
        cs.depth = c.depth;
        cs.pixels_in_byte_share_row = c.share_row;
        displayio_area_t area = {0, 0, c.width, c.height, nullptr};
        displayio_band_plan_t plan;
        displayio_band_plan(&cs, &area, c.sh1107, &plan);
        EXPECT_LE(plan.buffer_words, DISPLAYIO_BAND_BUFFER_WORDS);
        EXPECT_GE(plan.rows, 1);
        EXPECT_GE(plan.columns, 1);
        EXPECT_GE((uint32_t)plan.rows * plan.bands, (uint32_t)c.height);
        EXPECT_GE((uint32_t)plan.columns * plan.strips, (uint32_t)c.width);
        if (c.depth < 8 && !c.share_row && plan.rows < c.height) {
            EXPECT_EQ(plan.rows % (8 / c.depth), 0);
        }
        if (c.depth < 8 && c.share_row && plan.columns < c.width) {
            EXPECT_EQ(plan.columns % (8 / c.depth), 0);
        }
        EXPECT_GE(plan.mask_words * 32, (uint32_t)plan.rows * plan.columns);
        if (c.rows != 0) {
            EXPECT_EQ(plan.rows, c.rows);
            EXPECT_EQ(plan.columns, c.columns);
        }
    }
}

} // namespace
