// Fuzz target: arbitrary byte streams into the panel models, as commands,
// data, raw 9-bit SPI bytes and raw I2C bytes (control bytes included),
// with chip-select rises, resets and reads in between.
//
// Invariants checked: nothing reads or writes outside the panel RAM (the
// sanitizers see to that); the image always has the panel's size; a panel
// that is off or asleep shows black; frames never outnumber the bytes that
// could have made them.
//
// Input: byte 0 picks the model and framing (bits 0-1: TFT with a D/C
// line, TFT with 9-bit words, OLED on I2C, OLED on SPI) and the size (bits
// 2-7); then operations: 00nnnnnn a command byte follows (n ignored), 01nnnnnn
// n+1 data bytes follow, 10nnnnnn n+1 raw bytes follow (9-bit SPI words
// or I2C writes), 11nnnnnn an event (n mod 7: chip select high, reset
// asserted, reset released, I2C start, I2C stop, I2C read, image check).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sim/devices/ssd1306_panel.h"
#include "sim/devices/tft_panel.h"

namespace {

void check_image(DisplayPanel &p) {
    PanelImage img = p.image();
    if (img.width != p.width() || img.height != p.height() || img.rgb.size() != (size_t)img.width * img.height * 3) {
        fprintf(stderr, "image of the wrong size\n");
        abort();
    }
    bool dark = true;
    for (uint8_t b : img.rgb) dark = dark && b == 0;
    for (auto &[k, v] : p.state()) {
        bool shows_nothing = (k == "asleep" && v == 1) || (k == "display_on" && v == 0);
        if (shows_nothing && !dark) {
            fprintf(stderr, "a dark panel shows pixels (%s)\n", k.c_str());
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] & 3, shape = data[0] >> 2;
    std::unique_ptr<DisplayPanel> panel;
    if (kind < 2) {
        static const int sizes[][4] = {{240, 135, 0, 0},   {240, 240, 0, 80}, {320, 240, 0, 0}, {8, 4, 232, 316},
                                       {240, 135, 40, 53}, {1, 1, 0, 0},      {240, 320, 0, 0}, {135, 240, 52, 40}};
        const int *s = sizes[shape % 8];
        panel = std::make_unique<TftPanel>(s[0], s[1], s[2], s[3]);
    } else {
        static const int sizes[][2] = {{128, 64}, {128, 32}, {64, 48}, {1, 1}};
        panel = std::make_unique<Ssd1306Panel>(sizes[shape % 4][0], sizes[shape % 4][1]);
    }
    const bool i2c = kind == 2, nine_bit = kind == 1;
    size_t bytes_in = 0;
    for (size_t i = 1; i < size;) {
        uint8_t op = data[i++];
        int n = (op & 0x3f) + 1;
        switch (op >> 6) {
            case 0:
            case 1:
                for (int k = 0; k < (op >> 6 == 0 ? 1 : n) && i < size; ++k, ++i, ++bytes_in) {
                    if (i2c) {
                        panel->i2c_start();
                        panel->i2c_write(op >> 6 == 0 ? 0x00 : 0x40);
                        panel->i2c_write(data[i]);
                    } else {
                        panel->spi_byte(nine_bit ? -1 : op >> 6, data[i]);
                    }
                }
                break;
            case 2:
                for (int k = 0; k < n && i < size; ++k, ++i, ++bytes_in) {
                    if (i2c)
                        panel->i2c_write(data[i]);
                    else
                        panel->spi_byte(nine_bit ? -1 : (data[i] & 1), data[i]);
                }
                break;
            default:
                switch ((op & 0x3f) % 7) {
                    case 0: panel->chip_select_high(); break;
                    case 1: panel->set_reset(true); break;
                    case 2: panel->set_reset(false); break;
                    case 3: panel->i2c_start(); break;
                    case 4: panel->i2c_stop(); break;
                    case 5: (void)panel->i2c_read(); break;
                    default: check_image(*panel); break;
                }
        }
    }
    check_image(*panel);
    DisplayPanel::Counters c = panel->counters();
    if (c.frames > c.data_bytes || c.data_bytes + c.commands > c.bytes || c.bytes < bytes_in) {
        fprintf(stderr, "counters out of step\n");
        abort();
    }
    return 0;
}
