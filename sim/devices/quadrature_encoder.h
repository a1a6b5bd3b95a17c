// A mechanical quadrature encoder wired to two board pins: turning it
// drives the two lines through the Gray sequence (A, B) = 00, 10, 11, 01
// forwards and the reverse backwards, four quarter steps per detent, from
// the outside through the GPIO model.  Contacts may bounce: every change
// of a line can be preceded by extra back-and-forth flips of that line.
//
// Invariant: the lines always show the encoder's state (after a turn the
// last transition has settled); a turn runs on the caller's thread, with
// the given pause between quarter steps, so the firmware's edge interrupts
// see each transition as it happens.
#pragma once

#include <stdint.h>

#include <mutex>

class QuadratureEncoder {
  public:
    QuadratureEncoder(int pin_a, int pin_b);
    ~QuadratureEncoder();
    // Turns by steps quarter steps (negative: backwards), pausing
    // interval_us between them, each change preceded by bounce extra flips.
    void turn(long quarter_steps, uint32_t interval_us, unsigned bounce);
    int state() const { return state_; } // A * 2 + B
    int pin_a() const { return pin_a_; }
    int pin_b() const { return pin_b_; }

  private:
    void show();
    std::mutex mu_;
    int pin_a_, pin_b_;
    int state_ = 0;
};
