// The board's I2C bus as its targets see it: up to one target per 7-bit
// address, each a small state machine the controller drives byte by byte
// (start with the direction, data bytes each acknowledged or not, stop).
//
// Invariant: every call into a target happens with the bus lock held, so a
// target sees one transaction at a time, in order, whichever thread (the
// firmware's controller, the control socket) reaches it.  Bus time is
// counted from the clock rate and the bits on the wire, never slept.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

class I2cTarget {
  public:
    virtual ~I2cTarget() = default;
    // A start or repeated start addressed to this target; false is a NAK.
    virtual bool start(bool read) = 0;
    // One byte written; false is a NAK (the controller stops there).
    virtual bool write(uint8_t byte) = 0;
    // One byte read; last is true when the controller will not ACK it.
    virtual uint8_t read(bool last) = 0;
    virtual void stop() {}
    // How long the target holds the clock low before each byte.
    virtual uint32_t stretch_us() { return 0; }
    virtual std::string describe() = 0;
};

// One bus message as the controller hands it over.
struct I2cBusMessage {
    uint8_t *buf;
    uint32_t len;
    bool read;
};

// Receives each finished transaction (for the bus capture), with the bus
// lock held.  A NAK ended it at message nak_msg (-1: none), at its address
// byte (nak_byte -1) or at data byte nak_byte.
class I2cObserver {
  public:
    virtual ~I2cObserver() = default;
    virtual void i2c_transaction(uint32_t frequency, uint16_t addr, const I2cBusMessage *msgs, unsigned n, int nak_msg,
                                 int nak_byte) = 0;
};

class I2cBus {
  public:
    static constexpr uint32_t kStretchLimitUs = 25000; // longer holds end the transfer with an error

    struct Counters {
        uint64_t transactions, naks, bytes, bus_time_ns;
    };

    // False when the address is taken or not a 7-bit address.
    bool attach(uint16_t addr, std::unique_ptr<I2cTarget> target);
    bool detach(uint16_t addr);
    // Runs the messages as one transaction (a repeated start between
    // messages, a stop at the end): 0, -5 for a NAK of the address or a data
    // byte, -116 for a clock held longer than the limit.
    int transfer(uint32_t frequency, uint16_t addr, I2cBusMessage *msgs, unsigned n);
    Counters counters();
    std::string list();
    void set_observer(I2cObserver *o);
    // Runs f on the target at addr with the bus locked; false when there is none.
    template <class F>
    bool with_target(uint16_t addr, F f) {
        std::lock_guard<std::mutex> g(mu_);
        if (addr > 0x7f || !targets_[addr]) return false;
        f(targets_[addr].get());
        return true;
    }

  private:
    std::mutex mu_;
    std::unique_ptr<I2cTarget> targets_[128];
    Counters counters_ = {};
    I2cObserver *observer_ = nullptr;
};

// The board's one I2C bus ("i2c@9000").
I2cBus &sim_board_i2c();
