// A 24C-family serial EEPROM (24C32: 4096 bytes, 32-byte pages, a two-byte
// big-endian word address).  A write's first two bytes set the address;
// data bytes go to a page buffer that wraps within the page, as the chip's
// does; the stop starts the write cycle, during which the chip NAKs its
// address (the controller polls for the end).  Reads run on from the
// address across pages and wrap at the end of the memory.
//
// The write cycle lasts write_cycle_us of board uptime (5 ms on the chip).
// Contents live only as long as the board process.
#pragma once

#include <stdint.h>

#include <vector>

#include "sim/devices/i2c_bus.h"

class Eeprom24c : public I2cTarget {
  public:
    Eeprom24c(uint32_t size, uint32_t page);
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read(bool last) override;
    void stop() override;
    std::string describe() override;

    uint32_t write_cycle_us = 5000;
    uint8_t peek(uint32_t addr) const { return mem_[addr % mem_.size()]; }

  private:
    bool busy();
    std::vector<uint8_t> mem_;
    uint32_t page_;
    uint32_t addr_ = 0;
    int addr_bytes_ = 0; // address bytes still expected in this write
    bool writing_ = false;
    std::vector<std::pair<uint32_t, uint8_t>> pending_;
    int64_t busy_until_us_ = 0;
};
