// The I2C controller stand-in: checks the message list as the kernel's
// drivers do, then hands it to the bus model at the configured speed.
#include "sim/zephyr/i2c.h"

#include <string.h>

#include "sim/devices/i2c_bus.h"
#include "sim/zephyr/errno.h"

namespace {

// Shared by the three public calls. Until i2c_configure replaces it, transfers run at 100 kHz.
uint32_t g_config = I2C_SPEED_SET(I2C_SPEED_STANDARD) | I2C_MODE_CONTROLLER;

bool is_board_i2c(const struct device *dev) {
    return dev != nullptr && strcmp(dev->name, "i2c@9000") == 0 && device_is_ready(dev);
}

// For example, a speed field of 2 is stored as 4, reads back as 2 and gives 400000. Any code not
// listed, 0 included, gives 100000.
uint32_t frequency_of(uint32_t config) {
    switch (I2C_SPEED_GET(config)) {
        case I2C_SPEED_FAST: return 400000;
        case I2C_SPEED_FAST_PLUS: return 1000000;
        default: return 100000;
    }
}

} // namespace

int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (!is_board_i2c(dev)) return -Z_ENODEV;
    // Eight is the size of the array below, so this limit keeps the loop inside it.
    if (num_msgs == 0 || msgs == nullptr || num_msgs > 8) return -Z_EINVAL;
    I2cBusMessage m[8];
    // Every message is checked before the bus model is called, so a bad last message means none
    // are sent.
    for (unsigned i = 0; i < num_msgs; ++i) {
        if ((msgs[i].flags & I2C_MSG_ADDR_10_BITS) != 0) return -Z_ENOTSUP;
        if (msgs[i].len > 0 && msgs[i].buf == nullptr) return -Z_EINVAL;
        m[i] = I2cBusMessage{msgs[i].buf, msgs[i].len, (msgs[i].flags & I2C_MSG_RW_MASK) == I2C_MSG_READ};
    }
    int rc = sim_board_i2c().transfer(frequency_of(g_config), addr, m, num_msgs);
    return rc == 0 ? 0 : -Z_EIO;
}

int i2c_configure(const struct device *dev, uint32_t dev_config) {
    if (!is_board_i2c(dev)) return -Z_ENODEV;
    // Stored as given; a new speed applies from the next transfer.
    g_config = dev_config;
    return 0;
}

int i2c_get_config(const struct device *dev, uint32_t *dev_config) {
    // On this error the caller's variable is left untouched.
    if (!is_board_i2c(dev)) return -Z_ENODEV;
    *dev_config = g_config;
    return 0;
}
