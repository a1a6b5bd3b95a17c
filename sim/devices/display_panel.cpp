// The wire side shared by the panel models: framing, reset and counters.
#include "sim/devices/display_panel.h"

#include <atomic>

namespace {

// Atomic because each panel loads it under its own lock, and no single lock covers both a load and
// set_frame_listener().
std::atomic<void (*)()> g_frame_listener{nullptr};

} // namespace

DisplayPanel::DisplayPanel(int width, int height) : width_(width), height_(height) {}

void DisplayPanel::set_frame_listener(void (*fn)()) { g_frame_listener.store(fn); }

void DisplayPanel::end_run() {
    if (!run_has_data_) return;
    // Cleared before counting, so a run already ended by a command is not counted again when chip
    // select rises or a stop arrives.
    run_has_data_ = false;
    counters_.frames++;
    if (auto fn = g_frame_listener.load()) fn();
}

void DisplayPanel::deliver(bool is_data, uint8_t byte) {
    // Callers have already added the byte to counters_.bytes, so bytes sent during reset appear
    // there but not under commands or data.
    if (in_reset_) return;
    if (is_data) {
        counters_.data_bytes++;
        data(byte);
    } else {
        counters_.commands++;
        command(byte);
    }
}

void DisplayPanel::spi_byte(int dc, uint8_t byte) {
    std::lock_guard<std::mutex> g(mu_);
    counters_.bytes++;
    if (dc >= 0) {
        deliver(dc != 0, byte);
        return;
    }
    // Bytes 0x95, 0x80 make 16 bits, 0x9580. The top nine are 0x12b, so D/C is 1 and the byte is
    // 0x2b; seven bits stay for the next word. At most eight bits are ever left over, so a call
    // delivers at most one word.
    bits_ = (bits_ << 8) | byte;
    nbits_ += 8;
    while (nbits_ >= 9) {
        nbits_ -= 9;
        uint32_t word = (bits_ >> nbits_) & 0x1ff;
        deliver((word & 0x100) != 0, (uint8_t)word);
    }
    bits_ &= (1u << nbits_) - 1;
}

void DisplayPanel::chip_select_high() {
    std::lock_guard<std::mutex> g(mu_);
    bits_ = 0;
    nbits_ = 0;
    end_run();
}

void DisplayPanel::i2c_start() {
    // A repeated start renews the framing but does not end the run; only i2c_stop() does that
    // here.
    std::lock_guard<std::mutex> g(mu_);
    expect_control_ = true;
}

void DisplayPanel::i2c_write(uint8_t byte) {
    std::lock_guard<std::mutex> g(mu_);
    counters_.bytes++;
    if (expect_control_) {
        // After 0x40 everything up to the next start or stop is data; after 0x80 one command byte
        // follows, then another control byte.
        continuation_ = (byte & 0x80) != 0;
        i2c_data_ = (byte & 0x40) != 0;
        expect_control_ = false;
        return;
    }
    deliver(i2c_data_, byte);
    if (continuation_) expect_control_ = true;
}

uint8_t DisplayPanel::i2c_read() {
    std::lock_guard<std::mutex> g(mu_);
    return status();
}

void DisplayPanel::i2c_stop() {
    std::lock_guard<std::mutex> g(mu_);
    expect_control_ = true;
    end_run();
}

void DisplayPanel::set_reset(bool asserted) {
    std::lock_guard<std::mutex> g(mu_);
    // Only the change to asserted resets, so repeating the level counts nothing. The run ends
    // first, so bytes already stored still count as a frame.
    if (asserted && !in_reset_) {
        end_run();
        bits_ = 0;
        nbits_ = 0;
        counters_.resets++;
        reset_state();
    }
    in_reset_ = asserted;
}

PanelImage DisplayPanel::image() {
    std::lock_guard<std::mutex> g(mu_);
    PanelImage img;
    img.width = width_;
    img.height = height_;
    img.rgb.assign((size_t)width_ * height_ * 3, 0);
    render(&img);
    return img;
}

bool DisplayPanel::try_image(PanelImage *out) {
    std::unique_lock<std::mutex> g(mu_, std::try_to_lock);
    // On failure *out is left untouched.
    if (!g.owns_lock()) return false;
    out->width = width_;
    out->height = height_;
    out->rgb.assign((size_t)width_ * height_ * 3, 0);
    render(out);
    return true;
}

DisplayPanel::Counters DisplayPanel::counters() {
    std::lock_guard<std::mutex> g(mu_);
    return counters_;
}

DisplayPanel::State DisplayPanel::state() {
    std::lock_guard<std::mutex> g(mu_);
    State s;
    s.emplace_back("in_reset", in_reset_ ? 1 : 0);
    state_locked(&s);
    return s;
}
