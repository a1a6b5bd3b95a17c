// busio.SPI on a fixed SPI controller of the board.  The record holds no
// heap pointer, so the board's singleton lives in static storage.
//
// Invariants: has_lock is true exactly while one user holds the bus (the
// recursive kernel mutex alone would let a second user on the same thread
// in); config[active_config] is what the driver is handed, and a change of
// settings moves to the other slot so the driver always sees a new record.
// No transfer is left running when a call returns: its buffers belong to
// the caller.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_spi_obj_t {
    ov_obj_base_t base;
    const struct device *spi_device;
    struct k_mutex mutex;
    bool has_lock;
    struct spi_config config[2];
    uint8_t active_config;
    struct k_poll_signal signal;
};

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Tries for the lock until timeout_ms have passed or an interrupt is pending.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// True on success; false for a driver error or an interrupted transfer.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
