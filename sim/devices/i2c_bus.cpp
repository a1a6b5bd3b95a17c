// The I2C bus: a transaction is the controller's messages run against the
// one target at the address, with the bus time of every bit counted.
#include "sim/devices/i2c_bus.h"

#include <errno.h>

bool I2cBus::attach(uint16_t addr, std::unique_ptr<I2cTarget> target) {
    std::lock_guard<std::mutex> g(mu_);
    // An occupied address is refused, and the rejected target is destroyed with the unique_ptr
    // parameter.
    if (addr > 0x7f || targets_[addr]) return false;
    targets_[addr] = std::move(target);
    return true;
}

bool I2cBus::detach(uint16_t addr) {
    std::lock_guard<std::mutex> g(mu_);
    if (addr > 0x7f || !targets_[addr]) return false;
    targets_[addr].reset();
    return true;
}

int I2cBus::transfer(uint32_t frequency, uint16_t addr, I2cBusMessage *msgs, unsigned n) {
    // Held for the whole transaction, so transfers never interleave and detach() cannot destroy a
    // target in use. Targets and the observer run under it and must not call back into the bus.
    std::lock_guard<std::mutex> g(mu_);
    if (frequency == 0) frequency = 100000;
    // At 100 kHz a bit takes 10000 ns. Writing two bytes costs 10 + 18 + 1 = 29 bits, or 290000 ns
    // plus any stretching.
    const uint64_t bit_ns = 1000000000ull / frequency;
    counters_.transactions++;
    I2cTarget *t = addr <= 0x7f ? targets_[addr].get() : nullptr;
    int result = 0, nak_msg = -1, nak_byte = -1;
    uint64_t bits = 0;
    for (unsigned m = 0; m < n && result == 0; ++m) {
        bits += 1 + 9; // (repeated) start, address byte and its ACK
        if (t == nullptr || !t->start(msgs[m].read)) {
            result = -EIO;
            counters_.naks++;
            nak_msg = (int)m;
            break;
        }
        for (uint32_t i = 0; i < msgs[m].len; ++i) {
            uint32_t hold = t->stretch_us();
            // A hold over the limit ends the transfer as a timeout, not a NAK: the NAK counter and
            // indexes stay as they are, and the hold is not added to the bus time.
            if (hold > kStretchLimitUs) {
                result = -ETIMEDOUT;
                break;
            }
            counters_.bus_time_ns += (uint64_t)hold * 1000;
            bits += 9;
            // Counted before the target answers, so a refused byte is included.
            counters_.bytes++;
            if (msgs[m].read) {
                msgs[m].buf[i] = t->read(i + 1 == msgs[m].len);
            } else if (!t->write(msgs[m].buf[i])) {
                result = -EIO;
                counters_.naks++;
                nak_msg = (int)m;
                nak_byte = (int)i;
                break;
            }
        }
    }
    bits += 1; // stop
    // Called even when start() was refused, so a target's stop() must cope with a transaction it
    // never accepted.
    if (t != nullptr) t->stop();
    counters_.bus_time_ns += bits * bit_ns;
    // nak_msg of -1 means no NAK; a message index with nak_byte of -1 means the address itself was
    // refused.
    if (observer_ != nullptr) observer_->i2c_transaction(frequency, addr, msgs, n, nak_msg, nak_byte);
    return result;
}

I2cBus::Counters I2cBus::counters() {
    std::lock_guard<std::mutex> g(mu_);
    return counters_;
}

std::string I2cBus::list() {
    std::lock_guard<std::mutex> g(mu_);
    std::string s;
    for (int a = 0; a < 128; ++a) {
        if (!targets_[a]) continue;
        char buf[16];
        snprintf(buf, sizeof buf, "0x%02x:", a);
        if (!s.empty()) s += ' ';
        // Gives entries such as "0x50:eeprom24c32", separated by spaces in address order.
        s += buf + targets_[a]->describe();
    }
    return s;
}

void I2cBus::set_observer(I2cObserver *o) {
    std::lock_guard<std::mutex> g(mu_);
    observer_ = o;
}

I2cBus &sim_board_i2c() {
    static I2cBus *bus = new I2cBus;
    return *bus;
}
