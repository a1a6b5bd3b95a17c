// A monochrome OLED behind an SSD1306-type controller: 128 columns by 8
// pages of 8 rows in its display RAM, a data byte being one column of a
// page (bit 0 the top row).  Commands (parameters follow as command
// bytes): memory addressing mode (0x20: 0 horizontal, 1 vertical, 2 page),
// column and page address (0x21, 0x22: start and end), the page-mode
// column (0x00-0x0F low nibble, 0x10-0x1F high nibble) and page
// (0xB0-0xB7), display start line (0x40-0x7F), contrast (0x81), segment
// remap (0xA0/0xA1), entire display on (0xA4/0xA5), normal/inverse
// (0xA6/0xA7), multiplex ratio (0xA8), display off/on (0xAE/0xAF), COM
// scan direction (0xC0/0xC8), display offset (0xD3).  The timing, charge
// pump, COM pin and scrolling commands are taken with their parameters
// and change nothing.
//
// The glass is mounted as the common modules are: upright with the
// segment remap (0xA1) and the remapped COM scan (0xC8).  Its column px
// shows RAM column px with the remap and 127 - px without; its row py is
// COM line py with the remapped scan and N - 1 - py without (N the
// multiplex ratio; rows past N stay dark); COM line i shows RAM row
// (start line + display offset + i) mod 64.  A pixel that is on is white;
// display off is black; inverse swaps on and off; entire display on lights
// every pixel.
//
// Invariant: the RAM pointer stays within 128 columns and 8 pages whatever
// the commands say; every command's parameters are taken before the next
// command starts, so a parameter is never read as a command.
#pragma once

#include <string>

#include "sim/devices/display_panel.h"

class Ssd1306Panel : public DisplayPanel {
  public:
    static constexpr int kColumns = 128, kPages = 8;

    static bool fits(int width, int height, std::string *why);
    Ssd1306Panel(int width, int height);

    std::string describe() const override;

  protected:
    void command(uint8_t byte) override;
    void data(uint8_t byte) override;
    void reset_state() override;
    void render(PanelImage *out) override;
    uint8_t status() override;
    void state_locked(State *out) override;

  private:
    void start_command(uint8_t byte);
    void finish_command();
    bool lit(int px, int py) const;

    uint8_t ram_[kPages][kColumns] = {};

    uint8_t cmd_ = 0;
    uint8_t params_[6] = {};
    int nparams_ = 0, wanted_ = 0; // parameters of cmd_ taken and expected

    int mode_ = 2; // 0 horizontal, 1 vertical, 2 page
    int col_ = 0, page_ = 0;
    int col_start_ = 0, col_end_ = kColumns - 1, page_start_ = 0, page_end_ = kPages - 1;
    int start_line_ = 0, offset_ = 0, mux_ = 64;
    int contrast_ = 0x7f;
    bool seg_remap_ = false, com_remap_ = false, inverse_ = false, entire_on_ = false, display_on_ = false;
};
