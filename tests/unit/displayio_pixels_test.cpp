// Bitmap packing at every native depth and the colour conversions to every
// native format, below Python: the storage stays inside its rows, and the
// native codes are the ones the panels expect.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/convert_color.h"

namespace {

// A bitmap over caller storage with guard words after it.
struct GuardedBitmap {
    // Neither zero nor all ones, so a stray clear or a stray fill past the last row changes a
    // guard word.
    static constexpr uint32_t kGuard = 0xA5A5A5A5u;
    std::vector<uint32_t> words;
    displayio_bitmap_t bm{};
    size_t used = 0;
    GuardedBitmap(uint32_t w, uint32_t h, uint32_t bits) {
        // The stride is counted in 32-bit words, so the product is the exact number of words the
        // rows may touch: 33 pixels at 32 bits by 3 rows gives 99, and words 99 to 102 become
        // guards.
        used = (size_t)displayio_bitmap_stride(w, bits) * h;
        words.assign(used + 4, kGuard);
        std::fill(words.begin(), words.begin() + (long)used, 0u);
        // The bitmap draws straight into this vector, so words must not be resized once bm has
        // been built on it. The closing false makes the bitmap writable.
        common_hal_displayio_bitmap_construct_from_buffer(&bm, w, h, bits, words.data(), false);
    }
    // Looks only at the words after the last row. A write that strays from one row into the next
    // is caught by the pixel comparison instead.
    bool guards_intact() const {
        for (size_t i = used; i < words.size(); i++) {
            if (words[i] != kGuard) return false;
        }
        return true;
    }
};

TEST(DisplayioBitmap, EveryDepthKeepsPixelsApartAndInsideItsRows) {
    for (uint32_t bits : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 16u, 32u}) {
        SCOPED_TRACE(bits);
        const uint32_t w = 33, h = 3; // wide enough that a bit-counted stride overruns at 3, 5, 6, 7
        GuardedBitmap g(w, h, bits);
        uint32_t mask = g.bm.bitmask;
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                // The steps of 7 across and 3 down are odd, so direct neighbours differ even after
                // masking to one bit. At 2 bits the first row begins 1, 0, 3, 2.
                displayio_bitmap_write_pixel(&g.bm, (int16_t)x, (int16_t)y, (x * 7 + y * 3 + 1) & mask);
            }
        }
        // Reading back waits until every pixel is written. A check straight after each write would
        // miss a later write that spoils an earlier neighbour.
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                ASSERT_EQ(common_hal_displayio_bitmap_get_pixel(&g.bm, (int16_t)x, (int16_t)y),
                          (x * 7 + y * 3 + 1) & mask)
                    << x << "," << y;
            }
        }
        EXPECT_TRUE(g.guards_intact());
        // Filling is checked separately from single writes because it may work on whole words,
        // padding included, and must still stop at the last row.
        common_hal_displayio_bitmap_fill(&g.bm, mask);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                ASSERT_EQ(common_hal_displayio_bitmap_get_pixel(&g.bm, (int16_t)x, (int16_t)y), mask);
            }
        }
        EXPECT_TRUE(g.guards_intact());
        // Every stored pixel is nonzero after the fill, so a 0 here shows that the coordinate was
        // rejected and not read from a neighbour or from row padding.
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&g.bm, (int16_t)w, 0), 0u);
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&g.bm, -1, 0), 0u);
    }
}

TEST(DisplayioBitmap, FirstPixelIsTheHighBitsAndRowsArePaddedToWords) {
    GuardedBitmap g(9, 2, 1);
    EXPECT_EQ(g.bm.stride, 1);
    displayio_bitmap_write_pixel(&g.bm, 0, 0, 1);
    displayio_bitmap_write_pixel(&g.bm, 8, 1, 1);
    // Pixel 0 is the top bit of the first byte. Pixel 8 of row 1 opens the second byte of that
    // row, which a little-endian word holds in bits 8 to 15, hence the shift by 8 below.
    EXPECT_EQ(g.words[0], 0x80u);
    EXPECT_EQ(g.words[1], 0x80u << 8);
    GuardedBitmap three(4, 1, 3); // two pixels to a byte, first in bits 3-5
    displayio_bitmap_write_pixel(&three.bm, 0, 0, 5);
    // At two pixels to a byte, pixel 3 is the second one of byte 1. It takes the low bits 0-2
    // there, which gives 7 << 8 in the word.
    displayio_bitmap_write_pixel(&three.bm, 3, 0, 7);
    EXPECT_EQ(three.words[0], (5u << 3) | (7u << 8));
}

TEST(DisplayioBitmap, DirtyAreaUnionsAndClipsAndReadOnlyReportsNothing) {
    GuardedBitmap g(10, 10, 8);
    // Drops any dirty area left from construction, so that the area reported further down comes
    // from the two changes alone.
    displayio_bitmap_finish_refresh(&g.bm);
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(&g.bm, nullptr), nullptr);
    common_hal_displayio_bitmap_set_pixel(&g.bm, 2, 3, 1);
    displayio_area_t far = {12, 8, 5, 20, nullptr}; // reversed and partly outside
    // Put in order, x runs 5 to 12 and y runs 8 to 20; clipped to the bitmap that is 5 to 10 and 8
    // to 10. The union with pixel (2, 3) is then (2, 3) to (10, 10), with exclusive ends.
    displayio_bitmap_set_dirty_area(&g.bm, &far);
    displayio_area_t *a = displayio_bitmap_get_refresh_areas(&g.bm, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x1, 2);
    EXPECT_EQ(a->y1, 3);
    EXPECT_EQ(a->x2, 10);
    EXPECT_EQ(a->y2, 10);

    std::vector<uint32_t> data(4, 0);
    displayio_bitmap_t ro{};
    // No finish_refresh call comes before the check: a read-only bitmap has to report nothing from
    // the start.
    common_hal_displayio_bitmap_construct_from_buffer(&ro, 4, 4, 8, data.data(), true);
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(&ro, nullptr), nullptr);
}

struct Conversion {
    const char *what;
    _displayio_colorspace_t cs;
    uint32_t rgb;
    uint32_t native;
    bool opaque;
};

_displayio_colorspace_t space(uint8_t depth) {
    _displayio_colorspace_t cs{};
    cs.depth = depth;
    return cs;
}
_displayio_colorspace_t gray(uint8_t depth) {
    auto cs = space(depth);
    cs.grayscale = true;
    // The shift that leaves the top bits of an 8-bit luma: depth 1 shifts by 7, so 0x40 becomes 0
    // and 0xFF becomes 1; depth 4 shifts by 4, so 0x80 becomes 8.
    cs.grayscale_bit = (uint8_t)(8 - depth);
    return cs;
}
// Takes the colour space by value and returns the changed copy, so calls can be nested inside the
// table. The flag is picked through a pointer to member.
_displayio_colorspace_t with(_displayio_colorspace_t cs, bool _displayio_colorspace_t::*flag) {
    cs.*flag = true;
    return cs;
}
// Hues use the scale of compute_hue, where red is 0, green 80 and blue 160, so a full turn is 240.
// A tri hue of 235 is therefore only 5 away from red across the wrap.
_displayio_colorspace_t hues(_displayio_colorspace_t cs, uint8_t tri, uint8_t four) {
    cs.tricolor_hue = tri;
    cs.fourcolor_hue = four;
    return cs;
}

TEST(DisplayioConvert, EveryNativeFormat) {
    using C = _displayio_colorspace_t;
    // Channels keep their top bits. The mixed 565 row gives 2, 13 and 10, packed as 0x11AA. In the
    // rgbd row 0x80 and 0xFF reach half scale and 0x7F does not, giving 110 followed by a zero
    // bit.
    const Conversion cases[] = {
        {"565 white", space(16), 0xFFFFFF, 0xFFFF, true},
        {"565 red", space(16), 0xFF0000, 0xF800, true},
        {"565 red swapped", with(space(16), &C::reverse_bytes_in_word), 0xFF0000, 0x00F8, true},
        {"565 mixed", space(16), 0x123456, (0x12u >> 3) << 11 | (0x34u >> 2) << 5 | (0x56u >> 3), true},
        {"332", space(8), 0xE0C0C0, (7u << 5) | (6u << 2) | 3u, true},
        {"rgbd", space(4), 0x80FF7F, 0b1100, true},
        {"gray 1 white", gray(1), 0xFFFFFF, 1, true},
        {"gray 1 dark", gray(1), 0x404040, 0, true},
        {"gray 4 mid", gray(4), 0x808080, 0x80 >> 4, true},
        {"24 through", space(24), 0x123456, 0x123456, true},
        {"depth 2 colour", space(2), 0x123456, 0, false},
        {"six red", with(space(4), &C::sixcolor), 0xFF0000, 3, true},
        {"six green", with(space(4), &C::sixcolor), 0x00FF00, 6, true},
        {"six blue", with(space(4), &C::sixcolor), 0x0000FF, 5, true},
        {"six white", with(space(4), &C::sixcolor), 0xFFFFFF, 1, true},
        {"seven red", with(space(4), &C::sevencolor), 0xFF0000, 4, true},
        {"seven yellow", with(space(4), &C::sevencolor), 0xFFFF00, 5, true},
        {"seven blue", with(space(4), &C::sevencolor), 0x0000FF, 3, true},
        {"tri red on red", hues(with(space(1), &C::tricolor), 0, 0), 0xFF0000, 1, true},
        {"tri blue on red", hues(with(space(1), &C::tricolor), 0, 0), 0x0000FF, 0, true},
        {"tri red near wrap", hues(with(space(1), &C::tricolor), 235, 0), 0xFF0000, 1, true},
        {"four yellow", hues(with(space(2), &C::fourcolor), 0, 40), 0xFFFF00, 3, true},
        {"four red", hues(with(space(2), &C::fourcolor), 0, 40), 0xFF0000, 2, true},
        {"four grey", hues(with(space(2), &C::fourcolor), 0, 40), 0xFFFFFF, 1, true},
    };
    for (const auto &c : cases) {
        displayio_input_pixel_t in{};
        in.pixel = c.rgb;
        // Starts out opaque, so the row that expects false passes only if the converter clears the
        // flag itself. The pixel value is not compared for that row.
        displayio_output_pixel_t out{0, true};
        displayio_convert_color(&c.cs, false, &in, &out);
        EXPECT_EQ(out.opaque, c.opaque) << c.what;
        if (c.opaque) {
            EXPECT_EQ(out.pixel, c.native) << c.what;
        }
    }
}

TEST(DisplayioConvert, HueLumaAndDitherStayInRange) {
    EXPECT_EQ(displayio_colorconverter_compute_hue(0xFF0000), 0);
    EXPECT_EQ(displayio_colorconverter_compute_hue(0x00FF00), 80);
    EXPECT_EQ(displayio_colorconverter_compute_hue(0x0000FF), 160);
    EXPECT_EQ(displayio_colorconverter_compute_hue(0xFF00FF), 200);
    // Grey has no hue and reports 0, the same as red, so hue alone cannot tell the two apart.
    EXPECT_EQ(displayio_colorconverter_compute_hue(0x808080), 0);
    EXPECT_EQ(displayio_colorconverter_compute_luma(0xFFFFFF), 255);
    // Dithering a white pixel must saturate, never wrap to black.
    auto cs = space(16);
    // Walks a slanted line from (0, 0) to (63, 189), so both tile coordinates feed the noise.
    // White is the hardest input because each channel is already at its maximum.
    for (uint16_t x = 0; x < 64; x++) {
        displayio_input_pixel_t in{};
        in.pixel = 0xFFFFFF;
        in.tile_x = x;
        in.tile_y = (uint16_t)(x * 3);
        displayio_output_pixel_t out{0, true};
        displayio_convert_color(&cs, true, &in, &out);
        ASSERT_EQ(out.pixel, 0xFFFFu);
        ASSERT_LE(displayio_colorconverter_noise(x, x * 3), 255u);
    }
}

TEST(DisplayioConvert, InputColourSpacesToRgb888) {
    // Five-bit channels differ by format: RGB565 0xF800 widens to 0xF8 with zero low bits, while
    // 555 repeats its top bits, so 16 becomes 128 + 4 = 0x84 and 31 becomes 0xFF. The L8 row
    // carries an extra bit above the low byte, which must be ignored.
    struct {
        displayio_colorspace_t cs;
        uint32_t in, rgb;
    } cases[] = {
        {DISPLAYIO_COLORSPACE_RGB888, 0x123456, 0x123456},       {DISPLAYIO_COLORSPACE_RGB565, 0xF800, 0xF80000},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, 0x00F8, 0xF80000}, {DISPLAYIO_COLORSPACE_BGR565, 0x001F, 0xF80000},
        {DISPLAYIO_COLORSPACE_BGR565_SWAPPED, 0x1F00, 0xF80000}, {DISPLAYIO_COLORSPACE_RGB555, 0x7C00, 0xFF0000},
        {DISPLAYIO_COLORSPACE_RGB555_SWAPPED, 0x007C, 0xFF0000}, {DISPLAYIO_COLORSPACE_BGR555, 0x0010, 0x840000},
        {DISPLAYIO_COLORSPACE_BGR555_SWAPPED, 0x1000, 0x840000}, {DISPLAYIO_COLORSPACE_L8, 0x180, 0x808080},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(displayio_colorconverter_to_rgb888(c.cs, c.in), c.rgb) << (int)c.cs;
    }
}

} // namespace
