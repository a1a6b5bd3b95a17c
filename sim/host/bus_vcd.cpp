// The bus capture: observers on both bus models that write VCD.
#include "sim/host/bus_vcd.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "sim/devices/gpio_model.h"
#include "sim/devices/i2c_bus.h"
#include "sim/devices/spi_bus.h"

namespace {

// Turns each transaction reported by a bus into the pin edges that would have carried it, since
// the observers receive only addresses, bytes and a clock rate. Inside a transaction, begin picks
// the time step, wait moves the time on and set writes a level change under the current time. open
// has to run first: it writes the declarations and the starting levels that set compares against.
constexpr int kScl = 32 + 3, kSda = 32 + 2, kSck = 32 + 15, kMosi = 32 + 13, kMiso = 32 + 14;

class BusVcd : public I2cObserver, public SpiObserver {
  public:
    bool open(const char *path) {
        f_ = fopen(path, "w");
        if (f_ == nullptr) return false;
        fprintf(f_, "$timescale 1 ns $end\n$scope module board $end\n");
        // The bus pins are declared first, which puts them ahead of the rest; the next loop skips
        // them because a pin must be declared only once.
        for (int pin : {kScl, kSda, kSck, kMosi, kMiso}) declare(pin);
        for (int p = 0; p < GpioModel::kPins; ++p)
            if (p != kScl && p != kSda && p != kSck && p != kMosi && p != kMiso) declare(p);
        fprintf(f_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
        for (int p = 0; p < GpioModel::kPins; ++p) {
            // Idle levels: the I2C lines rest high, so the first start condition shows as a real
            // fall of SDA.
            level_[p] = (p == kSck || p == kMosi) ? 0 : 1;
            fprintf(f_, "%d%s\n", level_[p], id(p).c_str());
        }
        fprintf(f_, "$end\n");
        fflush(f_);
        return true;
    }

    // nak_msg is the index of the refused message and matches none when all were acknowledged; a
    // negative nak_byte means its address byte was refused.
    void i2c_transaction(uint32_t frequency, uint16_t addr, const I2cBusMessage *msgs, unsigned n, int nak_msg,
                         int nak_byte) override {
        begin(frequency);
        // Start: SDA falls while SCL is high.
        set(kSda, 0);
        wait(1);
        for (unsigned m = 0; m < n; ++m) {
            // SCL is still high after the previous byte, so it goes low before SDA is released; a
            // rise with SCL high would read as a stop.
            if (m > 0) { // repeated start
                set(kScl, 0);
                wait(1);
                set(kSda, 1);
                wait(1);
                set(kScl, 1);
                wait(1);
                set(kSda, 0);
                wait(1);
            }
            bool nak_here = (int)m == nak_msg;
            // The read flag is the lowest bit: address 0x50 goes out as 0xA1 for a read and 0xA0
            // for a write.
            byte((uint8_t)(addr << 1 | (msgs[m].read ? 1 : 0)), nak_here && nak_byte < 0 ? 1 : 0);
            if (nak_here && nak_byte < 0) break;
            for (uint32_t i = 0; i < msgs[m].len; ++i) {
                // A read's last byte is not acknowledged by the controller; a write's NAKed byte ends it.
                bool nak = msgs[m].read ? i + 1 == msgs[m].len : nak_here && (int)i == nak_byte;
                byte(msgs[m].buf[i], nak ? 1 : 0);
                if (nak && !msgs[m].read) break;
            }
            if (nak_here) break;
        }
        // Stop: SDA rises while SCL is high.
        set(kScl, 0);
        set(kSda, 0);
        wait(1);
        set(kScl, 1);
        wait(1);
        set(kSda, 1);
        wait(2);
        stamp();
        fflush(f_);
    }

    void spi_transfer(uint32_t frequency, uint16_t, int cs_pin, const uint8_t *mosi, const uint8_t *miso,
                      size_t len) override {
        begin(frequency * 2); // half bit periods
        if (cs_pin >= 0) {
            // Chip select stays low after a transfer, so successive transfers on one pin look like
            // a single selection; it rises when another pin, or none, is used.
            if (cs_ != cs_pin && cs_ >= 0) set(cs_, 1);
            set(cs_pin, 0);
            cs_ = cs_pin;
            wait(1);
        } else if (cs_ >= 0) {
            set(cs_, 1);
            cs_ = -1;
        }
        // Most significant bit first, with data changing while SCK is low and steady at its rising
        // edge. Both buffers must hold len bytes.
        for (size_t i = 0; i < len; ++i)
            for (int b = 7; b >= 0; --b) {
                set(kMosi, (mosi[i] >> b) & 1);
                set(kMiso, (miso[i] >> b) & 1);
                wait(1);
                set(kSck, 1);
                wait(1);
                set(kSck, 0);
            }
        wait(1);
        stamp();
        fflush(f_);
    }

  private:
    void declare(int p) { fprintf(f_, "$var wire 1 %s %s $end\n", id(p).c_str(), sim_gpio_pin_name(p)); }
    static std::string id(int p) {
        std::string s;
        // One printable character from '!' to 'z' for pins below 90, two above: pin 35 is D, pin
        // 95 is &".
        s += (char)('!' + p % 90);
        if (p >= 90) s += (char)('!' + p / 90);
        return s;
    }
    void begin(uint32_t frequency) {
        // Half a clock period in nanoseconds: 400000 Hz gives 1250. Zero would divide by zero, so
        // it takes 5000.
        half_ns_ = frequency == 0 ? 5000 : 500000000ull / frequency;
        uint64_t now = (uint64_t)GpioModel::now_us() * 1000;
        // The drawn edges can run past the simulator's clock; the next transaction then starts
        // where the last one ended, as VCD times must not go backwards.
        if (now > t_) t_ = now;
        written_t_ = UINT64_MAX;
    }
    void wait(int halves) { t_ += half_ns_ * (uint64_t)halves; }
    // The end of a transaction as a time of its own, so a decoder sees the last change settle.
    void stamp() {
        if (written_t_ != t_) {
            fprintf(f_, "#%llu\n", (unsigned long long)t_);
            written_t_ = t_;
        }
    }
    void set(int pin, int level) {
        // Unchanged levels write nothing, so callers may set a pin without checking it.
        if (level_[pin] == level) return;
        if (written_t_ != t_) {
            fprintf(f_, "#%llu\n", (unsigned long long)t_);
            written_t_ = t_;
        }
        level_[pin] = level;
        fprintf(f_, "%d%s\n", level, id(pin).c_str());
    }
    // Eight data bits and the acknowledge bit (0 ACK, 1 NAK), SCL pulsed for each.
    void byte(uint8_t value, int ack) {
        // b runs from 8 for the top data bit down to 1, and 0 is the acknowledge. SDA moves only
        // while SCL is low, or it would read as a start or stop.
        for (int b = 8; b >= 0; --b) {
            set(kScl, 0);
            wait(1);
            set(kSda, b == 0 ? ack : (value >> (b - 1)) & 1);
            wait(1);
            set(kScl, 1);
            wait(2);
        }
    }

    FILE *f_ = nullptr;
    uint64_t t_ = 0, written_t_ = UINT64_MAX, half_ns_ = 5000;
    int level_[GpioModel::kPins];
    int cs_ = -1;
};

} // namespace

bool sim_bus_vcd_start(const char *path) {
    // Never deleted, because both buses call it for the rest of the run.
    static BusVcd *vcd = new BusVcd;
    if (!vcd->open(path)) {
        perror(path);
        return false;
    }
    sim_board_i2c().set_observer(vcd);
    sim_board_spi().set_observer(vcd);
    return true;
}
