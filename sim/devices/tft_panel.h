// A TFT panel behind a DCS-command controller with a 240x320 frame memory:
// column and row address set (0x2A, 0x2B: start and end, big-endian, ends
// inclusive), memory write (0x2C from the window's start, 0x3C continuing),
// memory access control (0x36: MY 0x80, MX 0x40, MV 0x20, BGR 0x08),
// pixel format (0x3A: 0x5 16-bit 565, 0x6/0x7 18-bit 666 in three bytes,
// 0x3 12-bit 444 two pixels in three bytes), sleep in/out (0x10, 0x11),
// display off/on (0x28, 0x29), inversion off/on (0x20, 0x21), software
// reset (0x01).  Other commands are taken with their parameters and change
// nothing.
//
// Addressing: a logical (column, row) goes to frame memory (x, y) by
// exchanging the two when MV is set, then mirroring x (MX: 239 - x) and y
// (MY: 319 - y); the logical space is 240x320, 320x240 with MV.  After each
// pixel the column advances; past the window's end column it goes back to
// the start column on the next row, and past the end row to the start row.
// A pixel whose place is outside the frame memory is dropped.
//
// The glass: a panel of WxH at (COLSTART, ROWSTART) shows frame memory
// (COLSTART + px, ROWSTART + py) when that fits the 240x320 memory
// (mounted upright); otherwise it is the frame memory turned on its side,
// showing what logical (COLSTART + px, ROWSTART + py) addresses with MV
// set, so the usual landscape set-up (MADCTL with MV, offsets counted in
// the landscape addresses) shows upright.  Asleep or
// display-off, the glass is black; inversion inverts every channel.  BGR
// swaps red and blue as pixels are written.
//
// Invariant: the frame memory holds 24-bit colour made by bit replication
// from the wire's format; the window registers may hold any value, and
// only frame-memory indices that were bounds-checked are ever touched.
#pragma once

#include <string>
#include <vector>

#include "sim/devices/display_panel.h"

class TftPanel : public DisplayPanel {
  public:
    static constexpr int kRamWidth = 240, kRamHeight = 320;

    // Whether a WxH panel at (x0, y0) fits the frame memory, one way round
    // or the other; false with *why set.
    static bool fits(int width, int height, int x0, int y0, std::string *why);
    TftPanel(int width, int height, int x0, int y0);

    std::string describe() const override;

  protected:
    void command(uint8_t byte) override;
    void data(uint8_t byte) override;
    void reset_state() override;
    void render(PanelImage *out) override;
    void state_locked(State *out) override;

  private:
    void parameter(uint8_t byte);
    void write_pixel(uint8_t r, uint8_t g, uint8_t b);
    uint32_t shown(int px, int py) const;

    const int x0_, y0_;
    const bool sideways_;       // does not fit upright: mounted on its side
    std::vector<uint32_t> ram_; // 0x00RRGGBB, kRamWidth per row

    uint8_t cmd_ = 0; // the command whose parameters or pixels follow
    uint8_t params_[4] = {};
    int nparams_ = 0;
    bool writing_ = false; // in a memory write
    uint8_t pix_[3] = {};
    int npix_ = 0;
    uint32_t xs_ = 0, xe_ = 0, ys_ = 0, ye_ = 0; // the window, logical
    uint32_t col_ = 0, row_ = 0;                 // the write pointer, logical
    uint8_t madctl_ = 0, colmod_ = 0;
    bool asleep_ = true, display_on_ = false, inverted_ = false;
};
