// The encoder's Gray sequence on the two lines.
#include "sim/devices/quadrature_encoder.h"

#include <time.h>

#include "sim/devices/gpio_model.h"

namespace {

// Forward order of the states A * 2 + B.
constexpr int kForward[4] = {0, 2, 3, 1};

// Position of a state in kForward, e.g. state 3 is at index 2; turn() steps from there to a
// neighbour.
int index_of(int state) {
    for (int i = 0; i < 4; ++i)
        if (kForward[i] == state) return i;
    return 0;
}

void pause_us(uint32_t us) {
    if (us == 0) return;
    // Splits the time for nanosleep: 1500000 us becomes 1 s and 500000000 ns.
    struct timespec ts = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
}

} // namespace

QuadratureEncoder::QuadratureEncoder(int pin_a, int pin_b) : pin_a_(pin_a), pin_b_(pin_b) { show(); }

QuadratureEncoder::~QuadratureEncoder() {
    sim_board_gpio().drive_outside(pin_a_, -1);
    sim_board_gpio().drive_outside(pin_b_, -1);
}

void QuadratureEncoder::show() {
    sim_board_gpio().drive_outside(pin_a_, (state_ >> 1) & 1);
    sim_board_gpio().drive_outside(pin_b_, state_ & 1);
}

// Holds mu_ through the pauses as well, so a second turn waits until this one has finished and
// their steps never mix.
void QuadratureEncoder::turn(long quarter_steps, uint32_t interval_us, unsigned bounce) {
    std::lock_guard<std::mutex> g(mu_);
    int dir = quarter_steps < 0 ? -1 : 1;
    for (long n = 0; n < (quarter_steps < 0 ? -quarter_steps : quarter_steps); ++n) {
        // Adding 4 keeps the index from going negative: one step back from state 0 gives (0 - 1 +
        // 4) % 4 = 3, which is state 1.
        int next = kForward[(index_of(state_) + dir + 4) % 4];
        // Exactly one line changes; a bouncing contact flips it back and forth first.
        int line = ((next ^ state_) & 2) ? pin_a_ : pin_b_;
        int old_level = line == pin_a_ ? (state_ >> 1) & 1 : state_ & 1;
        // Each flip pair ends on the old level, so show() below still makes the real change:
        // bounce 2 gives five level changes in all.
        for (unsigned b = 0; b < bounce; ++b) {
            sim_board_gpio().drive_outside(line, !old_level);
            sim_board_gpio().drive_outside(line, old_level);
        }
        state_ = next;
        show();
        pause_us(interval_us);
    }
}
