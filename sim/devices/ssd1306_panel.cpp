// The SSD1306-type OLED controller: command parsing, RAM addressing modes
// and the glass.
#include "sim/devices/ssd1306_panel.h"

#include <cstdio>

namespace {

// How many parameter bytes a command takes.
int parameters_of(uint8_t c) {
    // command() relies on these counts to tell parameters from commands. If 0x81 were not listed,
    // the 0xaf in the pair 0x81 0xaf would turn the display on instead of setting the contrast.
    switch (c) {
        case 0x20: // addressing mode
        case 0x81: // contrast
        case 0x8d: // charge pump
        case 0xa8: // multiplex ratio
        case 0xd3: // display offset
        case 0xd5: // clock
        case 0xd6: // zoom
        case 0xd9: // pre-charge
        case 0xda: // COM pins
        case 0xdb: // VCOMH
            return 1;
        case 0x21: // column address
        case 0x22: // page address
        case 0xa3: // vertical scroll area
            return 2;
        case 0x29: // vertical and horizontal scroll set-up
        case 0x2a: return 5;
        case 0x26: // horizontal scroll set-up
        // Six is the largest count and fills params_; a longer command would need a bigger array,
        // as command() stores parameters without a bounds check.
        case 0x27: return 6;
        default: return 0;
    }
}

} // namespace

bool Ssd1306Panel::fits(int width, int height, std::string *why) {
    // Both sizes must pass here before a panel is built, because lit() indexes the RAM from px and
    // py unchecked. *why is written only on failure.
    if (width < 1 || width > kColumns || height < 1 || height > kPages * 8) {
        *why = "an ssd1306 panel is 1 to 128 wide and 1 to 64 high";
        return false;
    }
    return true;
}

Ssd1306Panel::Ssd1306Panel(int width, int height) : DisplayPanel(width, height) { reset_state(); }

std::string Ssd1306Panel::describe() const {
    char buf[32];
    snprintf(buf, sizeof buf, "ssd1306:%dx%d", width(), height());
    return buf;
}

// The controller's reset state; the display RAM keeps its contents.
void Ssd1306Panel::reset_state() {
    cmd_ = 0;
    nparams_ = wanted_ = 0;
    mode_ = 2;
    col_ = page_ = 0;
    col_start_ = 0;
    col_end_ = kColumns - 1;
    page_start_ = 0;
    page_end_ = kPages - 1;
    start_line_ = offset_ = 0;
    mux_ = 64;
    contrast_ = 0x7f;
    seg_remap_ = com_remap_ = inverse_ = entire_on_ = display_on_ = false;
}

void Ssd1306Panel::command(uint8_t byte) {
    end_run();
    // While parameters are owed, a byte is stored whatever its value. finish_command() runs on the
    // last one and sets wanted_ back to 0, so the following byte starts a new command.
    if (nparams_ < wanted_) {
        params_[nparams_++] = byte;
        if (nparams_ == wanted_) finish_command();
        return;
    }
    start_command(byte);
}

void Ssd1306Panel::start_command(uint8_t c) {
    cmd_ = c;
    nparams_ = 0;
    wanted_ = parameters_of(c);
    // cmd_ stays set for finish_command(), which acts once the parameters are in.
    if (wanted_ > 0) return;
    if (c <= 0x0f) {
        // Each half of the column leaves the other alone: with col_ at 0x35, 0x0a gives 0x3a and
        // then 0x12 gives 0x2a. The three-bit high part keeps the column at 127 or less.
        col_ = (col_ & 0x70) | c;
    } else if (c <= 0x1f) {
        col_ = ((c & 0x07) << 4) | (col_ & 0x0f);
    } else if (c >= 0x40 && c <= 0x7f) {
        start_line_ = c & 0x3f;
    } else if (c >= 0xb0 && c <= 0xb7) {
        page_ = c & 0x07;
    } else {
        switch (c) {
            case 0xa0:
            case 0xa1: seg_remap_ = c & 1; break;
            case 0xa4:
            case 0xa5: entire_on_ = c & 1; break;
            case 0xa6:
            case 0xa7: inverse_ = c & 1; break;
            case 0xae:
            case 0xaf: display_on_ = c & 1; break;
            case 0xc0:
            case 0xc8: com_remap_ = c == 0xc8; break;
            default: break;
        }
    }
}

void Ssd1306Panel::finish_command() {
    // b belongs to the current command only when it takes two parameters; otherwise it is left
    // over from an earlier one.
    const uint8_t a = params_[0], b = params_[1];
    switch (cmd_) {
        case 0x20:
            // Mode 3 is ignored and the previous mode stays.
            if ((a & 3) != 3) mode_ = a & 3;
            break;
        case 0x21:
            // The masks bound both ends, but an end below its start is accepted; data() copes with
            // that. The pointer moves to the start at once.
            col_start_ = a & 0x7f;
            col_end_ = b & 0x7f;
            col_ = col_start_;
            break;
        case 0x22:
            page_start_ = a & 0x07;
            page_end_ = b & 0x07;
            page_ = page_start_;
            break;
        case 0x81: contrast_ = a; break;
        case 0xa8:
            // The parameter is the row count less one: 0x1f gives 32 rows. Values under 15 leave
            // the old ratio in place.
            if ((a & 0x3f) >= 15) mux_ = (a & 0x3f) + 1;
            break;
        case 0xd3: offset_ = a & 0x3f; break;
        default: break;
    }
    wanted_ = nparams_ = 0;
}

void Ssd1306Panel::data(uint8_t byte) {
    ram_written();
    ram_[page_][col_] = byte;
    // An end before its start leaves the pointer where the wrap puts it.
    switch (mode_) {
        // With columns 10-12 and pages 2-3, bytes fill page 2 columns 10, 11, 12, then page 3,
        // then start again at page 2. Testing with >= also catches a pointer already past the end,
        // so it cannot run off the RAM.
        case 0:
            if (col_ >= col_end_) {
                col_ = col_start_;
                page_ = page_ >= page_end_ ? page_start_ : page_ + 1;
            } else {
                col_++;
            }
            break;
        // The same walk with the axes exchanged: pages run first, and the column moves on when
        // they wrap.
        case 1:
            if (page_ >= page_end_) {
                page_ = page_start_;
                col_ = col_ >= col_end_ ? col_start_ : col_ + 1;
            } else {
                page_++;
            }
            break;
        // Page mode ignores the window's end and stays on its page; after column 127 it returns to
        // the last start set by 0x21, or 0 after a reset.
        default: col_ = col_ >= kColumns - 1 ? col_start_ : col_ + 1; break;
    }
}

uint8_t Ssd1306Panel::status() { return display_on_ ? 0x00 : 0x40; }

bool Ssd1306Panel::lit(int px, int py) const {
    // This test comes first, so rows past the ratio stay dark even when inverse or entire-on is
    // set. It also keeps com from going negative below.
    if (py >= mux_) return false;
    int com = com_remap_ ? py : mux_ - 1 - py;
    int row = (start_line_ + offset_ + com) & 63;
    int column = seg_remap_ ? px : kColumns - 1 - px;
    bool on = entire_on_ || ((ram_[row >> 3][column] >> (row & 7)) & 1) != 0;
    return on != inverse_;
}

void Ssd1306Panel::render(PanelImage *out) {
    // Dark pixels are not written here or in the loop, so the image must arrive black and hold
    // three bytes for each pixel.
    if (!display_on_) return; // black
    uint8_t *p = out->rgb.data();
    for (int py = 0; py < height(); ++py)
        for (int px = 0; px < width(); ++px, p += 3)
            if (lit(px, py)) p[0] = p[1] = p[2] = 0xff;
}

void Ssd1306Panel::state_locked(State *out) {
    out->emplace_back("display_on", display_on_);
    out->emplace_back("inverse", inverse_);
    out->emplace_back("entire_on", entire_on_);
    out->emplace_back("contrast", contrast_);
    out->emplace_back("addressing_mode", mode_);
    out->emplace_back("segment_remap", seg_remap_);
    out->emplace_back("com_remap", com_remap_);
    out->emplace_back("multiplex", mux_);
    out->emplace_back("start_line", start_line_);
    out->emplace_back("display_offset", offset_);
}
