// busio.I2C on a fixed I2C controller of the board.  The record holds no
// heap pointer, so the board's singleton lives in static storage.
//
// Invariant: has_lock is true exactly while one user holds the bus; the
// kernel mutex under it is recursive, so the flag, not the mutex, is what
// keeps a second try_lock on the same thread from succeeding.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_i2c_obj_t {
    ov_obj_base_t base;
    const struct device *i2c_device;
    struct k_mutex mutex;
    bool has_lock;
};

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr);
// 0 or a negative error number (-95 not supported, -16 busy, -5 otherwise).
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out, size_t out_len,
                                    uint8_t *in, size_t in_len);
