// The panel models fed byte streams as the buses deliver them: the TFT's
// memory access control (every MADCTL combination as a table), pixel
// formats with their bit replication, window clipping and wrapping,
// display states, the sideways and offset glass, frame counting and 9-bit
// framing; the OLED's addressing modes, remaps, I2C control bytes and
// display states.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "sim/devices/ssd1306_panel.h"
#include "sim/devices/tft_panel.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const Rgb &c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

Rgb at(const PanelImage &img, int x, int y) {
    const uint8_t *p = &img.rgb[((size_t)y * img.width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

int count_not_black(const PanelImage &img) {
    int n = 0;
    for (size_t i = 0; i < img.rgb.size(); i += 3) n += (img.rgb[i] | img.rgb[i + 1] | img.rgb[i + 2]) != 0;
    return n;
}

// A four-wire SPI host: command byte with D/C low, then its data with D/C high.
void send(DisplayPanel &p, uint8_t cmd, std::initializer_list<uint8_t> data = {}) {
    p.spi_byte(0, cmd);
    for (uint8_t b : data) p.spi_byte(1, b);
}

void send_data(DisplayPanel &p, const std::vector<uint8_t> &data) {
    for (uint8_t b : data) p.spi_byte(1, b);
}

void window(DisplayPanel &p, int x1, int x2, int y1, int y2) {
    send(p, 0x2a, {(uint8_t)(x1 >> 8), (uint8_t)x1, (uint8_t)(x2 >> 8), (uint8_t)x2});
    send(p, 0x2b, {(uint8_t)(y1 >> 8), (uint8_t)y1, (uint8_t)(y2 >> 8), (uint8_t)y2});
}

// Awake, on, 16-bit pixels.
void wake(DisplayPanel &p) {
    send(p, 0x11);
    send(p, 0x3a, {0x55});
    send(p, 0x29);
}

std::vector<uint8_t> px565(std::initializer_list<uint16_t> colours) {
    std::vector<uint8_t> out;
    for (uint16_t c : colours) {
        out.push_back((uint8_t)(c >> 8));
        out.push_back((uint8_t)c);
    }
    return out;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

TEST(TftPanel, MemoryAccessControlPlacesPixels) {
    // A 2x2 window at logical columns 1-2, rows 2-3 written red, green,
    // blue, white: where the first and the last pixel land in the frame
    // memory (the 240x320 glass shows it whole).
    struct Case {
        uint8_t madctl;
        int first_x, first_y, last_x, last_y;
    } cases[] = {
        {0x00, 1, 2, 2, 3}, {0x40, 238, 2, 237, 3}, {0x80, 1, 317, 2, 316}, {0xc0, 238, 317, 237, 316},
        {0x20, 2, 1, 3, 2}, {0x60, 237, 1, 236, 2}, {0xa0, 2, 318, 3, 317}, {0xe0, 237, 318, 236, 317},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.madctl);
        TftPanel p(240, 320, 0, 0);
        wake(p);
        send(p, 0x36, {c.madctl});
        window(p, 1, 2, 2, 3);
        send(p, 0x2c);
        send_data(p, px565({0xf800, 0x07e0, 0x001f, 0xffff}));
        PanelImage img = p.image();
        EXPECT_EQ(at(img, c.first_x, c.first_y), kRed);
        EXPECT_EQ(at(img, c.last_x, c.last_y), kWhite);
        EXPECT_EQ(count_not_black(img), 4);
    }
}

TEST(TftPanel, PixelFormatsReplicateBits) {
    struct Case {
        uint8_t colmod, madctl;
        std::vector<uint8_t> bytes;
        Rgb first, second;
    } cases[] = {
        // 565: r 0b10000, g 0b100001, b 0b00011; then the 0x0000/0xffff ends.
        {0x55, 0x00, {0x84, 0x23, 0xff, 0xff}, {0x84, 0x86, 0x18}, kWhite},
        {0x05, 0x08, {0x84, 0x23, 0x00, 0x1f}, {0x18, 0x86, 0x84}, kRed}, // BGR swaps red and blue
        // 666: the top six bits of each byte (the low two are ignored).
        {0x66, 0x00, {0x83, 0x42, 0xfd, 0x00, 0x00, 0x04}, {0x82, 0x41, 0xff}, {0, 0, 4 | 0}},
        {0x07, 0x00, {0xfc, 0xfc, 0xfc, 0x04, 0x08, 0x0c}, kWhite, {0x04, 0x08, 0x0c}},
        // 444: two pixels in three bytes.
        {0x53, 0x00, {0x1f, 0x8a, 0xbc}, {0x11, 0xff, 0x88}, {0xaa, 0xbb, 0xcc}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colmod);
        TftPanel p(240, 320, 0, 0);
        wake(p);
        send(p, 0x3a, {c.colmod});
        send(p, 0x36, {c.madctl});
        window(p, 0, 1, 0, 0);
        send(p, 0x2c);
        send_data(p, c.bytes);
        PanelImage img = p.image();
        EXPECT_EQ(at(img, 0, 0), c.first);
        EXPECT_EQ(at(img, 1, 0), c.second);
    }
}

TEST(TftPanel, WindowClipsAtTheMemoryAndWraps) {
    TftPanel p(240, 320, 0, 0);
    wake(p);
    // Columns 238-241: two of each row's four pixels are past the memory.
    window(p, 238, 241, 0, 1);
    send(p, 0x2c);
    send_data(p, px565({0xf800, 0xf800, 0xf800, 0xf800, 0x07e0, 0x07e0, 0x07e0, 0x07e0}));
    // Past the window's last row the pointer is back at its start.
    send_data(p, px565({0x001f}));
    PanelImage img = p.image();
    EXPECT_EQ(at(img, 238, 0), kBlue);
    EXPECT_EQ(at(img, 239, 0), kRed);
    EXPECT_EQ(at(img, 238, 1), kGreen);
    EXPECT_EQ(count_not_black(img), 4);
    // 0x3C continues where the write stopped; 0x2C starts again.
    send(p, 0x3c);
    send_data(p, px565({0xffff}));
    send(p, 0x2c);
    send_data(p, px565({0x07e0}));
    img = p.image();
    EXPECT_EQ(at(img, 239, 0), kWhite);
    EXPECT_EQ(at(img, 238, 0), kGreen);
    // Windows that end before they start, or lie wholly outside, harm nothing.
    window(p, 0xffff, 0, 0xfff0, 0xffff);
    send(p, 0x2c);
    send_data(p, std::vector<uint8_t>(4000, 0xff));
    EXPECT_EQ(count_not_black(p.image()), 4);
}

TEST(TftPanel, SleepDisplayOffInversionAndReset) {
    TftPanel p(4, 2, 0, 0);
    window(p, 0, 3, 0, 1);
    send(p, 0x3a, {0x55});
    send(p, 0x2c);
    send_data(p, px565({0xf800, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(count_not_black(p.image()), 0) << "asleep and off after power-up";
    send(p, 0x11);
    EXPECT_EQ(count_not_black(p.image()), 0) << "awake but off";
    send(p, 0x29);
    EXPECT_EQ(at(p.image(), 0, 0), kRed);
    send(p, 0x21);
    EXPECT_EQ(at(p.image(), 0, 0), (Rgb{0, 255, 255}));
    EXPECT_EQ(at(p.image(), 1, 0), kWhite);
    send(p, 0x20);
    send(p, 0x10);
    EXPECT_EQ(count_not_black(p.image()), 0);
    // A software reset puts it back to sleep and to 18-bit pixels; the
    // memory keeps what it held.
    send(p, 0x11);
    send(p, 0x01);
    send(p, 0x11);
    send(p, 0x29);
    EXPECT_EQ(at(p.image(), 0, 0), kRed);
    send(p, 0x2c);
    send_data(p, {0xfc, 0xfc, 0xfc});
    EXPECT_EQ(at(p.image(), 0, 0), kWhite);
    // While the reset line is held, bytes change nothing; its assertion
    // resets the controller (asleep again).
    p.set_reset(true);
    send(p, 0x11);
    send(p, 0x29);
    p.set_reset(false);
    EXPECT_EQ(count_not_black(p.image()), 0);
    EXPECT_EQ(p.counters().resets, 2u);
}

TEST(TftPanel, GlassOffsetsAndSidewaysMount) {
    // 240x135 at column 0, row 40: memory row 40 is the glass's top row.
    TftPanel offset(240, 135, 0, 40);
    wake(offset);
    window(offset, 5, 5, 40, 40);
    send(offset, 0x2c);
    send_data(offset, px565({0xf800}));
    EXPECT_EQ(at(offset.image(), 5, 0), kRed);
    // 320x240 is the memory on its side: with MV the logical address is the
    // glass's place; without MV, logical (10, 300) is the same cell.
    TftPanel side(320, 240, 0, 0);
    wake(side);
    send(side, 0x36, {0x20});
    window(side, 300, 300, 10, 10);
    send(side, 0x2c);
    send_data(side, px565({0xf800}));
    send(side, 0x36, {0x00});
    window(side, 10, 10, 300, 300);
    send(side, 0x2c);
    send_data(side, px565({0x07e0}));
    PanelImage img = side.image();
    EXPECT_EQ(at(img, 300, 10), kGreen) << "the same memory cell, written twice";
    EXPECT_EQ(count_not_black(img), 1);
    // 240x135 at (40, 53) cannot stand upright: it lies on its side too.
    TftPanel landscape(240, 135, 40, 53);
    wake(landscape);
    send(landscape, 0x36, {0x20});
    window(landscape, 45, 45, 53, 53);
    send(landscape, 0x2c);
    send_data(landscape, px565({0x001f}));
    EXPECT_EQ(at(landscape.image(), 5, 0), kBlue);
    std::string why;
    EXPECT_TRUE(TftPanel::fits(240, 135, 40, 53, &why));
    EXPECT_TRUE(TftPanel::fits(320, 240, 0, 0, &why));
    EXPECT_FALSE(TftPanel::fits(320, 320, 0, 0, &why));
    EXPECT_FALSE(TftPanel::fits(240, 320, 1, 0, &why));
    EXPECT_FALSE(TftPanel::fits(0, 10, 0, 0, &why));
}

TEST(TftPanel, FramesAreMemoryWriteRuns) {
    TftPanel p(8, 8, 0, 0);
    wake(p);
    send(p, 0x2c);
    p.chip_select_high(); // the command byte alone: nothing written yet
    EXPECT_EQ(p.counters().frames, 0u);
    send_data(p, px565({1, 2, 3}));
    p.chip_select_high();
    send_data(p, px565({4})); // still writing after chip select
    send(p, 0x00);            // a new command ends the run
    send(p, 0x00);
    p.chip_select_high();
    DisplayPanel::Counters c = p.counters();
    EXPECT_EQ(c.frames, 2u);
    EXPECT_EQ(c.data_bytes, 1u + 8u);
    EXPECT_EQ(c.commands, 3u + 3u);
}

// The packing of 9-bit words into bytes a three-wire host does: the D/C
// bit, then the byte, most significant bit first, zero-padded at the end.
std::vector<uint8_t> pack9(const std::vector<std::pair<int, uint8_t>> &words) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int n = 0;
    for (auto &[dc, b] : words) {
        acc = (acc << 9) | (uint32_t)(dc << 8) | b;
        n += 9;
        while (n >= 8) {
            n -= 8;
            out.push_back((uint8_t)(acc >> n));
        }
    }
    if (n > 0) out.push_back((uint8_t)(acc << (8 - n)));
    return out;
}

TEST(TftPanel, NineBitFramingWithoutDcLine) {
    TftPanel p(4, 1, 0, 0);
    std::vector<std::pair<int, uint8_t>> words = {{0, 0x11}, {0, 0x29}, {0, 0x3a}, {1, 0x55}, {0, 0x2a},
                                                  {1, 0},    {1, 1},    {1, 0},    {1, 2},    {0, 0x2c}};
    for (uint16_t c : {0xf800, 0x07e0}) {
        words.push_back({1, (uint8_t)(c >> 8)});
        words.push_back({1, (uint8_t)c});
    }
    // Sent in two transactions; the padding of the first is dropped at the
    // chip select, as the host pads each one.
    std::vector<std::pair<int, uint8_t>> first(words.begin(), words.begin() + 7),
        second(words.begin() + 7, words.end());
    for (uint8_t b : pack9(first)) p.spi_byte(-1, b);
    p.chip_select_high();
    for (uint8_t b : pack9(second)) p.spi_byte(-1, b);
    p.chip_select_high();
    PanelImage img = p.image();
    EXPECT_EQ(at(img, 1, 0), kRed);
    EXPECT_EQ(at(img, 2, 0), kGreen);
    EXPECT_EQ(p.counters().frames, 1u);
}

// The OLED over I2C as a display bus sends it: commands as 0x80 pairs,
// data after one 0x40 control byte.
void oled_commands(DisplayPanel &p, std::initializer_list<uint8_t> bytes) {
    p.i2c_start();
    for (uint8_t b : bytes) {
        p.i2c_write(0x80);
        p.i2c_write(b);
    }
    p.i2c_stop();
}

void oled_data(DisplayPanel &p, const std::vector<uint8_t> &bytes) {
    p.i2c_start();
    p.i2c_write(0x40);
    for (uint8_t b : bytes) p.i2c_write(b);
    p.i2c_stop();
}

bool on(const PanelImage &img, int x, int y) { return at(img, x, y) == kWhite; }

TEST(Ssd1306Panel, AddressingModes) {
    struct Case {
        const char *name;
        std::initializer_list<uint8_t> setup;
        // Where data bytes 0, 1 and 2 (each lighting its column's top row
        // of its page) land, as (column, page).
        int at[3][2];
    } cases[] = {
        // Page mode (the reset state): along the page, wrapping in it.
        {"page", {0xb2, 0x0e, 0x17}, {{126, 2}, {127, 2}, {0, 2}}},
        {"horizontal", {0x20, 0x00, 0x21, 10, 11, 0x22, 3, 4}, {{10, 3}, {11, 3}, {10, 4}}},
        {"vertical", {0x20, 0x01, 0x21, 10, 11, 0x22, 6, 7}, {{10, 6}, {10, 7}, {11, 6}}},
        {"horizontal wraps to the first page", {0x20, 0x00, 0x21, 0, 0, 0x22, 6, 7}, {{0, 6}, {0, 7}, {0, 6}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ssd1306Panel p(128, 64);
        oled_commands(p, {0xa1, 0xc8, 0xaf});
        oled_commands(p, c.setup);
        for (int i = 0; i < 3; ++i) {
            oled_data(p, {0x01});
            PanelImage img = p.image();
            EXPECT_TRUE(on(img, c.at[i][0], c.at[i][1] * 8)) << "byte " << i;
            EXPECT_EQ(count_not_black(img), i == 2 && c.at[2][0] == c.at[0][0] && c.at[2][1] == c.at[0][1] ? 2 : i + 1);
        }
    }
}

TEST(Ssd1306Panel, RemapsStartLineAndMultiplex) {
    struct Case {
        std::initializer_list<uint8_t> setup;
        int x, y; // where RAM column 3, row 9 shows
    } cases[] = {
        {{0xa1, 0xc8}, 3, 9},
        {{0xa0, 0xc8}, 124, 9},
        {{0xa1, 0xc0}, 3, 54},
        {{0xa0, 0xc0}, 124, 54},
        {{0xa1, 0xc8, 0x41}, 3, 8},
        {{0xa1, 0xc8, 0xd3, 4}, 3, 5},
        {{0xa1, 0xc0, 0xa8, 31}, 3, 22}, // 32 lines scanned upwards
    };
    for (const Case &c : cases) {
        Ssd1306Panel p(128, 64);
        oled_commands(p, {0xaf, 0x20, 0x00, 0x21, 3, 3, 0x22, 1, 1});
        oled_commands(p, c.setup);
        oled_data(p, {0x02}); // page 1, bit 1: row 9
        PanelImage img = p.image();
        EXPECT_TRUE(on(img, c.x, c.y)) << c.x << "," << c.y;
        EXPECT_EQ(count_not_black(img), 1);
    }
}

TEST(Ssd1306Panel, ControlBytesStatesAndSpi) {
    Ssd1306Panel p(128, 32);
    // Co = 0 with D/C# = 0: every following byte is a command, parameters too.
    p.i2c_start();
    for (uint8_t b : {0x00, 0xa1, 0xc8, 0xa8, 0x1f, 0x20, 0x00, 0xaf}) p.i2c_write(b);
    p.i2c_stop();
    EXPECT_EQ(p.i2c_read() & 0x40, 0) << "status: display on";
    // Co = 1 pairs may switch to data for one byte.
    p.i2c_start();
    for (uint8_t b : {0x80, 0x21, 0x80, 0x00, 0x80, 0x7f, 0xc0, 0xff, 0xc0, 0x81}) p.i2c_write(b);
    p.i2c_stop();
    PanelImage img = p.image();
    EXPECT_EQ(count_not_black(img), 8 + 2);
    EXPECT_TRUE(on(img, 1, 7));
    EXPECT_EQ(p.counters().frames, 1u);
    oled_commands(p, {0xa7});
    EXPECT_EQ(count_not_black(p.image()), 128 * 32 - 10);
    oled_commands(p, {0xa6, 0xa5});
    EXPECT_EQ(count_not_black(p.image()), 128 * 32);
    oled_commands(p, {0xae});
    EXPECT_EQ(count_not_black(p.image()), 0);
    EXPECT_EQ(p.i2c_read() & 0x40, 0x40);
    // A parameter is never read as a command: 0xAF as the contrast value.
    oled_commands(p, {0x81, 0xaf});
    EXPECT_EQ(count_not_black(p.image()), 0);
    // On SPI with a D/C line, and the reset line.
    send(p, 0xaf);
    send(p, 0xa4);
    EXPECT_EQ(count_not_black(p.image()), 10);
    p.set_reset(true);
    p.set_reset(false);
    EXPECT_EQ(count_not_black(p.image()), 0) << "off after a reset";
}

} // namespace
