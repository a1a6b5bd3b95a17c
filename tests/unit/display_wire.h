// Recording devices for display tests: one on the simulated SPI bus that
// logs every byte with the level of the data/command line and the uptime
// it came at, one on the I2C bus that logs every write.  What they hold is
// what the panel would have seen on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/gpio_model.h"
#include "sim/devices/i2c_bus.h"
#include "sim/devices/spi_bus.h"
#include "sim/zephyr/kernel.h"

namespace display_wire {

// One controller command and the data bytes that followed it.
struct Command {
    uint8_t code;
    std::vector<uint8_t> data;
    int64_t uptime_ticks = 0; // when the command byte arrived
};

// Listens on chip select D10; samples the data/command line (D9) per byte.
struct SpiWire : SpiTarget {
    struct Byte {
        bool data;
        uint8_t value;
        int64_t uptime_ticks; // kernel ticks when it arrived
    };
    std::vector<Byte> bytes;
    int dc_pin = -1;
    uint8_t exchange(uint8_t mosi) override {
        bool data = dc_pin < 0 || sim_board_gpio().view(dc_pin).level == 1;
        bytes.push_back({data, mosi, k_uptime_ticks()});
        return 0xFF;
    }
    std::string describe() override { return "wire"; }

    std::vector<Command> commands() const {
        std::vector<Command> out;
        for (const Byte &b : bytes) {
            if (!b.data) {
                out.push_back({b.value, {}, b.uptime_ticks});
            } else if (!out.empty()) {
                out.back().data.push_back(b.value);
            }
        }
        return out;
    }
};

// Records every write addressed to it (a probe is an empty one).
struct I2cWire : I2cTarget {
    std::vector<std::vector<uint8_t>> writes;
    bool start(bool) override {
        writes.emplace_back();
        return true;
    }
    bool write(uint8_t byte) override {
        writes.back().push_back(byte);
        return true;
    }
    uint8_t read(bool) override { return 0xFF; }
    std::string describe() override { return "wire"; }
    std::vector<std::vector<uint8_t>> nonempty() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &w : writes) {
            if (!w.empty()) out.push_back(w);
        }
        return out;
    }
};

} // namespace display_wire
