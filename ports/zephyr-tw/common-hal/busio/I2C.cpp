// The I2C controller's port operations: kernel I2C messages, one
// transaction per call, errors mapped to the three numbers Python sees.
#include "ports/zephyr-tw/common-hal/busio/I2C.h"
#include "ports/zephyr-tw/common-hal/busio/bus_lock.h"

#include <zephyr/drivers/i2c.h>

#include "shared-bindings/busio/I2C.h"

// Must run before any other call on the record: the lock calls need the initialised mutex, and the
// stored device pointer is what the deinited test compares with null.
void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = device;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) { return self->i2c_device == nullptr; }

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) { return bus_lock_try(&self->mutex, &self->has_lock); }

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) { return self->has_lock; }

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) { bus_lock_release(&self->mutex, &self->has_lock); }

// Folds the kernel's result into the numbers the header lists: -134 (not supported) becomes -95,
// -16 (busy) passes through, and any other nonzero result, such as -19, becomes -5.
static int map_error(int rc) {
    if (rc == 0) {
        return 0;
    }
    if (rc == -134) {
        return -95;
    }
    if (rc == -16) {
        return -16;
    }
    return -5;
}

// Sends a write of zero bytes, so just the address goes out and an acknowledge gives 0. Every
// error, a busy bus included, reads as no device.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr) {
    struct i2c_msg msg = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, addr) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
    // The cast drops const because i2c_msg has one buffer field for both directions; a write
    // message is only read from.
    struct i2c_msg msg = {(uint8_t *)data, (uint32_t)len, I2C_MSG_WRITE | I2C_MSG_STOP};
    return map_error(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    // An empty read succeeds without touching the bus, so 0 here does not show that a device
    // answered.
    if (len == 0) {
        return 0;
    }
    struct i2c_msg msg = {data, (uint32_t)len, I2C_MSG_READ | I2C_MSG_STOP};
    return map_error(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out, size_t out_len,
                                    uint8_t *in, size_t in_len) {
    // The first message carries no stop and the second begins with a restart, so the bus is not
    // released between setting, say, a register address and reading its content.
    struct i2c_msg msgs[2] = {
        {(uint8_t *)out, (uint32_t)out_len, I2C_MSG_WRITE},
        {in, (uint32_t)in_len, I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP},
    };
    return map_error(i2c_transfer(self->i2c_device, msgs, 2, addr));
}
