// The board's SPI bus as its targets see it: each target listens while its
// chip-select line (a GPIO pin of the board) is low, and answers every byte
// clocked in with one byte out; an unselected bus reads 0xFF (MISO is
// pulled up).
//
// Invariant: a transfer and every call into a target happen with the bus
// lock held; which targets are selected is read from the GPIO model at
// each transfer, so a chip select the firmware toggles between transfers
// is always seen.  Bus time is counted from the clock rate, never slept.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SpiTarget {
  public:
    virtual ~SpiTarget() = default;
    // One byte in on MOSI, the byte it drives on MISO at the same time.
    virtual uint8_t exchange(uint8_t mosi) = 0;
    // Chip select went high after the target was addressed.
    virtual void deselect() {}
    virtual std::string describe() = 0;
};

// Receives each transfer (for the bus capture), with the bus lock held.
class SpiObserver {
  public:
    virtual ~SpiObserver() = default;
    virtual void spi_transfer(uint32_t frequency, uint16_t operation, int cs_pin, const uint8_t *mosi,
                              const uint8_t *miso, size_t len) = 0;
};

class SpiBus {
  public:
    struct Counters {
        uint64_t transfers, bytes, bus_time_ns;
    };

    // False when another target already uses that chip-select pin.
    bool attach(int cs_pin, std::unique_ptr<SpiTarget> target);
    bool detach(int cs_pin);
    // Clocks len bytes: tx may be null (the fill byte 0x00 goes out), rx may
    // be null (what comes back is dropped).
    void transfer(uint32_t frequency, uint16_t operation, const uint8_t *tx, uint8_t *rx, size_t len);
    Counters counters();
    std::string list();
    void set_observer(SpiObserver *o);
    // The target on that chip select, for the control socket; call with the
    // bus locked through with_target.
    template <class F>
    bool with_target(int cs_pin, F f) {
        std::lock_guard<std::mutex> g(mu_);
        for (auto &e : targets_)
            if (e.cs_pin == cs_pin) {
                f(e.target.get());
                return true;
            }
        return false;
    }

  private:
    struct Entry {
        int cs_pin;
        std::unique_ptr<SpiTarget> target;
        bool was_selected;
    };
    std::mutex mu_;
    std::vector<Entry> targets_;
    Counters counters_ = {};
    SpiObserver *observer_ = nullptr;
};

// The board's one SPI bus ("spi@a000").
SpiBus &sim_board_spi();
