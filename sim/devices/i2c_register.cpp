// The register file's byte protocol.
#include "sim/devices/i2c_register.h"

// Takes a write's first byte as the register pointer and stores the rest; the pointer byte counts
// against nak_after too, so 0 refuses even that.
bool I2cRegisterFile::start(bool read) {
    first_ = !read;
    written_ = 0;
    return true;
}

bool I2cRegisterFile::write(uint8_t byte) {
    int limit = nak_after.load();
    if (limit >= 0 && written_ >= limit) return false;
    written_++;
    if (first_) {
        ptr_ = byte;
        first_ = false;
    } else {
        regs_[ptr_++] = byte;
    }
    return true;
}

uint8_t I2cRegisterFile::read(bool) { return regs_[ptr_++]; }
