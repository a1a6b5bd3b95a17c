// The EEPROM's byte protocol and write cycle.
#include "sim/devices/eeprom_24c.h"

#include "sim/devices/gpio_model.h"

// Both size and page must be powers of two, because addresses are wrapped with size - 1 and page -
// 1 as masks.
Eeprom24c::Eeprom24c(uint32_t size, uint32_t page) : mem_(size, 0xff), page_(page) {}

bool Eeprom24c::busy() { return GpioModel::now_us() < busy_until_us_; }

bool Eeprom24c::start(bool read) {
    if (busy()) return false;
    writing_ = !read;
    // A read start keeps addr_, so a read can follow a write that sent only the address.
    if (!read) {
        addr_bytes_ = 2;
        pending_.clear();
    }
    return true;
}

bool Eeprom24c::write(uint8_t byte) {
    if (addr_bytes_ > 0) {
        addr_ = ((addr_ << 8) | byte) & (uint32_t)(mem_.size() - 1);
        addr_bytes_--;
        return true;
    }
    // Within the page: the low address bits wrap, the page stays.
    uint32_t base = addr_ & ~(page_ - 1);
    pending_.emplace_back(addr_, byte);
    // With 32-byte pages, 0x3f is followed by 0x20, not 0x40.
    addr_ = base | ((addr_ + 1) & (page_ - 1));
    return true;
}

uint8_t Eeprom24c::read(bool) {
    uint8_t b = mem_[addr_];
    addr_ = (addr_ + 1) & (uint32_t)(mem_.size() - 1);
    return b;
}

void Eeprom24c::stop() {
    // An address-only write leaves pending_ empty and starts no write cycle, so the read after it
    // is not refused as busy.
    if (writing_ && !pending_.empty()) {
        for (auto &[a, b] : pending_) mem_[a] = b;
        pending_.clear();
        busy_until_us_ = GpioModel::now_us() + write_cycle_us;
    }
    writing_ = false;
}

std::string Eeprom24c::describe() { return "eeprom24c" + std::to_string(mem_.size() * 8 / 1024); }
