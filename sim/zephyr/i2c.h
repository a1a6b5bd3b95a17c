// The I2C controller interface with the board kernel's names, flags and
// semantics.  i2c_transfer runs the messages as one transaction on the
// bus ("i2c@9000" is the board's, forwarded to sim/devices/i2c_bus.h):
// a message with I2C_MSG_RESTART begins with a repeated start, the last
// one ends with a stop.  Returns 0; -EIO when a target does not
// acknowledge or holds the clock longer than the controller waits; -ENODEV
// for a device that is not an I2C controller; -EINVAL for an empty or
// malformed message list; -ENOTSUP for 10-bit addresses.
#pragma once

#include <stdint.h>

#include "sim/zephyr/device.h"

#define I2C_MSG_WRITE (0u << 0)
#define I2C_MSG_READ (1u << 0)
#define I2C_MSG_RW_MASK (1u << 0)
#define I2C_MSG_STOP (1u << 1)
#define I2C_MSG_RESTART (1u << 2)
#define I2C_MSG_ADDR_10_BITS (1u << 3)

#define I2C_SPEED_STANDARD 1u
#define I2C_SPEED_FAST 2u
#define I2C_SPEED_FAST_PLUS 3u
#define I2C_SPEED_SET(speed) (((speed) << 1) & 0xeu)
#define I2C_SPEED_GET(cfg) (((cfg)&0xeu) >> 1)
#define I2C_MODE_CONTROLLER (1u << 4)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
int i2c_configure(const struct device *dev, uint32_t dev_config);
int i2c_get_config(const struct device *dev, uint32_t *dev_config);
