// The SPI controller's port operations: asynchronous kernel transfers
// waited for while the background callbacks run.
//
// A pending keyboard interrupt ends the wait, but the driver may still be
// writing the receive buffer and reading the transmit buffer: the wait then
// goes on, bounded by the transfer's own bus time and a margin, before the
// call reports the failure, so no buffer is released under a running
// transfer.  A transfer that outlasts even that leaves its temporary
// transmit buffer unreleased rather than freed under the driver.
#include "ports/zephyr-tw/common-hal/busio/SPI.h"
#include "ports/zephyr-tw/common-hal/busio/bus_lock.h"

#include <string.h>

#include "py/ovhal.h"
#include "shared-bindings/busio/SPI.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device) {
    self->base.type = &busio_spi_type;
    self->spi_device = device;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
    for (auto &c : self->config) {
        c.frequency = 100000;
        c.operation = SPI_WORD_SET(8);
        c.slave = 0;
    }
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) { return self->spi_device == nullptr; }

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    uint16_t operation = (uint16_t)(SPI_WORD_SET(bits) | (polarity ? SPI_MODE_CPOL : 0) | (phase ? SPI_MODE_CPHA : 0));
    struct spi_config *active = &self->config[self->active_config];
    if (active->frequency != baudrate || active->operation != operation) {
        self->active_config ^= 1;
        self->config[self->active_config].frequency = baudrate;
        self->config[self->active_config].operation = operation;
    }
    return true;
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) { return bus_lock_try(&self->mutex, &self->has_lock); }

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) { return self->has_lock; }

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) { bus_lock_release(&self->mutex, &self->has_lock); }

bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    while (true) {
        if (supervisor_ticks_ms64() > deadline || ov_hal_is_interrupted()) {
            return false;
        }
        if (common_hal_busio_spi_try_lock(self)) {
            return true;
        }
        background_callback_run_all();
    }
}

// Waits for the signal; true when the transfer finished (*result set).
static bool wait_for_completion(busio_spi_obj_t *self, size_t len, int *result) {
    unsigned int signaled = 0;
    uint64_t deadline = 0;
    while (true) {
        k_poll_signal_check(&self->signal, &signaled, result);
        if (signaled) {
            return true;
        }
        if (deadline == 0 && ov_hal_is_interrupted()) {
            // Abandoned: let the transfer finish, for its bus time and 100 ms more.
            uint32_t freq = self->config[self->active_config].frequency;
            uint64_t bus_ms = freq == 0 ? 0 : (uint64_t)len * 8 * 1000 / freq;
            deadline = supervisor_ticks_ms64() + bus_ms + 100;
        }
        if (deadline != 0 && supervisor_ticks_ms64() > deadline) {
            return false;
        }
        background_callback_run_all();
    }
}

// Runs one transfer; *finished says whether the driver is done with the buffers.
static bool transceive(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len, bool *finished) {
    *finished = true;
    if (len == 0) {
        return true;
    }
    struct spi_buf tx_buf = {(void *)out, len};
    struct spi_buf rx_buf = {in, len};
    struct spi_buf_set tx = {&tx_buf, 1};
    struct spi_buf_set rx = {&rx_buf, 1};
    k_poll_signal_reset(&self->signal);
    int rc = spi_transceive_signal(self->spi_device, &self->config[self->active_config], &tx,
                                   in != nullptr ? &rx : nullptr, &self->signal);
    if (rc != 0) {
        return false;
    }
    int result = 0;
    *finished = wait_for_completion(self, len, &result);
    // An interrupt seen while waiting fails the call even when the transfer ended.
    return *finished && result == 0 && !ov_hal_is_interrupted();
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    bool finished;
    return transceive(self, data, nullptr, len, &finished);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (len == 0) {
        return true;
    }
    if (write_value == 0) {
        // No transmit memory: the controller sends its fill byte, 0x00.
        bool finished;
        struct spi_buf tx_buf = {nullptr, len};
        struct spi_buf rx_buf = {data, len};
        struct spi_buf_set tx = {&tx_buf, 1};
        struct spi_buf_set rx = {&rx_buf, 1};
        k_poll_signal_reset(&self->signal);
        if (spi_transceive_signal(self->spi_device, &self->config[self->active_config], &tx, &rx, &self->signal) != 0) {
            return false;
        }
        int result = 0;
        finished = wait_for_completion(self, len, &result);
        return finished && result == 0 && !ov_hal_is_interrupted();
    }
    // The outer heap, not the collected one: no collection can move under the
    // driver, and a transfer that never finishes keeps its block.
    uint8_t *fill = (uint8_t *)port_malloc(len, true);
    if (fill == nullptr) {
        return false;
    }
    memset(fill, write_value, len);
    bool finished;
    bool ok = transceive(self, fill, data, len, &finished);
    if (finished) {
        port_free(fill);
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
    bool finished;
    return transceive(self, out, in, len, &finished);
}

uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}
