// A register-file I2C target: 256 8-bit registers behind a register
// pointer.  A write's first byte sets the pointer, later bytes are stored
// at it; a read returns bytes from it; both advance it after every byte,
// wrapping from 0xFF to 0x00.  The pointer survives a stop, so a plain
// read continues where the last access ended.
//
// Faults for tests: nak_after (data bytes acknowledged per write before it
// NAKs, -1 never) and stretch_us (clock held before every byte).
#pragma once

#include <atomic>

#include "sim/devices/i2c_bus.h"

class I2cRegisterFile : public I2cTarget {
  public:
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read(bool last) override;
    uint32_t stretch_us() override { return stretch_us_; }
    std::string describe() override { return "i2creg"; }

    uint8_t peek(uint8_t reg) const { return regs_[reg]; }
    void poke(uint8_t reg, uint8_t value) { regs_[reg] = value; }
    std::atomic<int> nak_after{-1};
    std::atomic<uint32_t> stretch_us_{0};

  private:
    uint8_t regs_[256] = {};
    uint8_t ptr_ = 0;
    bool first_ = false;
    int written_ = 0;
};
