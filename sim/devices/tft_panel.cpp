// The DCS-command TFT controller: commands, parameters, pixel decoding and
// the glass.
#include "sim/devices/tft_panel.h"

#include <cstdio>

namespace {

// Used by both fits() and the constructor, so they agree on orientation. Upright wins when both
// ways fit: 240x240 at offset 0,0 is upright, 320x240 is sideways.
bool upright_fits(int width, int height, int x0, int y0) {
    return x0 + width <= TftPanel::kRamWidth && y0 + height <= TftPanel::kRamHeight;
}

enum : uint8_t {
    kSwReset = 0x01,
    kSleepIn = 0x10,
    kSleepOut = 0x11,
    kInvOff = 0x20,
    kInvOn = 0x21,
    kDispOff = 0x28,
    kDispOn = 0x29,
    kColumnSet = 0x2a,
    kRowSet = 0x2b,
    kMemWrite = 0x2c,
    kMadctl = 0x36,
    kColmod = 0x3a,
    kMemWriteContinue = 0x3c,
};
// Bits of madctl_, applied in write_pixel() as pixels arrive: mirror rows, mirror columns,
// exchange the axes, swap red and blue.
constexpr uint8_t kMY = 0x80, kMX = 0x40, kMV = 0x20, kBGR = 0x08;

} // namespace

bool TftPanel::fits(int width, int height, int x0, int y0, std::string *why) {
    if (width < 1 || height < 1 || x0 < 0 || y0 < 0) {
        *why = "the size must be at least 1x1 and the offsets not negative";
        return false;
    }
    if (!upright_fits(width, height, x0, y0) && !(x0 + width <= kRamHeight && y0 + height <= kRamWidth)) {
        *why = "the panel must fit the controller's 240x320 memory (or 320x240 on its side) from its offsets";
        return false;
    }
    return true;
}

// The arguments must have passed fits(), since shown() indexes ram_ without a check. The
// orientation is settled here once and does not follow madctl_.
TftPanel::TftPanel(int width, int height, int x0, int y0)
    : DisplayPanel(width, height),
      x0_(x0),
      y0_(y0),
      sideways_(!upright_fits(width, height, x0, y0)),
      ram_((size_t)kRamWidth * kRamHeight, 0) {
    reset_state();
}

std::string TftPanel::describe() const {
    char buf[48];
    // One nonzero offset is enough to print both, as in "tft:240x240,x=0,y=80".
    if (x0_ != 0 || y0_ != 0)
        snprintf(buf, sizeof buf, "tft:%dx%d,x=%d,y=%d", width(), height(), x0_, y0_);
    else
        snprintf(buf, sizeof buf, "tft:%dx%d", width(), height());
    return buf;
}

// The state after a hardware or software reset; the frame memory keeps
// what it held, as the chips' does.
void TftPanel::reset_state() {
    cmd_ = 0;
    nparams_ = 0;
    writing_ = false;
    npix_ = 0;
    xs_ = 0;
    xe_ = kRamWidth - 1;
    ys_ = 0;
    ye_ = kRamHeight - 1;
    col_ = row_ = 0;
    madctl_ = 0;
    // The low three bits are 6, which data() decodes as three bytes a pixel until the host sends
    // another format.
    colmod_ = 0x66;
    // The host has to send both sleep out and display on before render() draws anything.
    asleep_ = true;
    display_on_ = false;
    inverted_ = false;
}

void TftPanel::command(uint8_t byte) {
    end_run();
    // Every command ends a memory write and drops a half-received pixel. The data bytes that
    // follow are parameters unless this command is one of the two memory writes.
    cmd_ = byte;
    nparams_ = 0;
    writing_ = false;
    npix_ = 0;
    switch (byte) {
        case kSwReset:
            count_reset();
            reset_state();
            break;
        case kSleepIn: asleep_ = true; break;
        case kSleepOut: asleep_ = false; break;
        case kInvOff: inverted_ = false; break;
        case kInvOn: inverted_ = true; break;
        case kDispOff: display_on_ = false; break;
        case kDispOn: display_on_ = true; break;
        case kMemWrite:
            col_ = xs_;
            row_ = ys_;
            writing_ = true;
            break;
        // Unlike kMemWrite, this leaves col_ and row_ where the last pixel put them, so an
        // interrupted write can go on.
        case kMemWriteContinue: writing_ = true; break;
        default: break;
    }
}

void TftPanel::data(uint8_t byte) {
    if (!writing_) {
        parameter(byte);
        return;
    }
    ram_written();
    // npix_ cannot pass 3: each format clears it by the third byte, and changing colmod_ takes a
    // command, which clears it too.
    pix_[npix_++] = byte;
    // Only the low three bits choose the format, so 0x55 and 0x05 both mean two bytes a pixel.
    switch (colmod_ & 0x07) {
        case 0x5: // RRRRRGGG GGGBBBBB
            if (npix_ == 2) {
                // Green straddles the bytes: 0x07 0xe0 gives 7 << 3 | 7 = 63, full green, with red
                // and blue 0.
                npix_ = 0;
                write_pixel(panel_expand5(pix_[0] >> 3), panel_expand6(((pix_[0] & 7) << 3) | (pix_[1] >> 5)),
                            panel_expand5(pix_[1] & 0x1f));
            }
            break;
        case 0x3: // RRRRGGGG BBBBRRRR GGGGBBBB: two pixels
            // The first pixel is complete after two bytes, but npix_ stays at 2 because the low
            // half of pix_[1] is the second pixel's red. An odd last pixel is therefore still
            // written.
            if (npix_ == 2) {
                write_pixel(panel_expand4(pix_[0] >> 4), panel_expand4(pix_[0] & 15), panel_expand4(pix_[1] >> 4));
            } else if (npix_ == 3) {
                npix_ = 0;
                write_pixel(panel_expand4(pix_[1] & 15), panel_expand4(pix_[2] >> 4), panel_expand4(pix_[2] & 15));
            }
            break;
        default: // three bytes, the top six bits of each
            if (npix_ == 3) {
                npix_ = 0;
                write_pixel(panel_expand6(pix_[0] >> 2), panel_expand6(pix_[1] >> 2), panel_expand6(pix_[2] >> 2));
            }
            break;
    }
}

void TftPanel::parameter(uint8_t byte) {
    // Extra bytes are counted but not stored. Counting on makes the == tests below true once per
    // command.
    if (nparams_ < (int)sizeof params_) params_[nparams_] = byte;
    nparams_++;
    switch (cmd_) {
        case kColumnSet:
        case kRowSet:
            // The window changes only when all four bytes are in; a command cut short leaves the
            // old one. 0x00 0x28 0x01 0x17 sets 40 to 279. Values are not checked against the
            // memory, and the pointer waits for kMemWrite.
            if (nparams_ == 4) {
                uint32_t start = (uint32_t)(params_[0] << 8 | params_[1]),
                         end = (uint32_t)(params_[2] << 8 | params_[3]);
                if (cmd_ == kColumnSet) {
                    xs_ = start;
                    xe_ = end;
                } else {
                    ys_ = start;
                    ye_ = end;
                }
            }
            break;
        case kMadctl:
            if (nparams_ == 1) madctl_ = byte;
            break;
        case kColmod:
            if (nparams_ == 1) colmod_ = byte;
            break;
        default: break;
    }
}

void TftPanel::write_pixel(uint8_t r, uint8_t g, uint8_t b) {
    uint32_t x = col_, y = row_;
    if (madctl_ & kMV) {
        x = row_;
        y = col_;
    }
    // Tested after the exchange of axes and before mirroring, where an x past the edge would wrap
    // round in unsigned arithmetic. A pixel outside is dropped, but the pointer still moves on.
    bool inside = x < kRamWidth && y < kRamHeight;
    if (inside) {
        // Mirroring acts on memory axes, after the exchange: with kMV and kMX set, column 10, row
        // 20 becomes x = 20, then 239 - 20 = 219, and y = 10.
        if (madctl_ & kMX) x = kRamWidth - 1 - x;
        if (madctl_ & kMY) y = kRamHeight - 1 - y;
        // Swapped before storing, so ram_ holds red in bits 16-23 in either order, and a later
        // change of madctl_ does not recolour old pixels.
        if (madctl_ & kBGR) {
            uint8_t t = r;
            r = b;
            b = t;
        }
        ram_[(size_t)y * kRamWidth + x] = (uint32_t)r << 16 | (uint32_t)g << 8 | b;
    }
    // Window registers past the end of the memory still count as they do on
    // the chip: the pointer walks the window whatever it covers.
    if (++col_ > xe_ || col_ > 0xffff) {
        // A window of columns 10-11 and rows 5-6 takes four pixels, then starts over at 10,5. With
        // an end below its start, each pixel lands on xs_ and moves down a row.
        col_ = xs_;
        if (++row_ > ye_ || row_ > 0xffff) row_ = ys_;
    }
}

uint32_t TftPanel::shown(int px, int py) const {
    int x = x0_ + px, y = y0_ + py;
    // On a sideways glass at offset 0,0, pixel 300,10 reads memory x = 10, y = 300, which is where
    // write_pixel() puts column 300, row 10 with kMV alone.
    if (sideways_) {
        int t = x;
        x = y;
        y = t;
    }
    return ram_[(size_t)y * kRamWidth + x];
}

void TftPanel::render(PanelImage *out) {
    // Returning leaves the image untouched, so it must arrive black.
    if (asleep_ || !display_on_) return; // black
    uint8_t *p = out->rgb.data();
    for (int py = 0; py < height(); ++py)
        for (int px = 0; px < width(); ++px) {
            uint32_t v = shown(px, py);
            // The complement also sets the unused top byte, but only the low 24 bits are copied
            // out: 0xff0000 becomes 0x00ffff. ram_ itself is not changed.
            if (inverted_) v = ~v;
            *p++ = (uint8_t)(v >> 16);
            *p++ = (uint8_t)(v >> 8);
            *p++ = (uint8_t)v;
        }
}

void TftPanel::state_locked(State *out) {
    out->emplace_back("asleep", asleep_);
    out->emplace_back("display_on", display_on_);
    out->emplace_back("inverted", inverted_);
    out->emplace_back("madctl", madctl_);
    out->emplace_back("colmod", colmod_);
    // The window is reported as the host set it, so it may reach past the memory.
    out->emplace_back("column_start", (long)xs_);
    out->emplace_back("column_end", (long)xe_);
    out->emplace_back("row_start", (long)ys_);
    out->emplace_back("row_end", (long)ye_);
}
