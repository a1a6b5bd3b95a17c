// busio.UART on a fixed UART of the board: a receive queue of one-byte
// messages over a buffer the creator owns, filled by the receive handler
// in interrupt context.  The record holds no heap pointer (the board's
// buffer is static), so the board's singleton lives in static storage.
//
// Invariant: the interrupt character never enters the queue; it empties it
// and schedules KeyboardInterrupt.  Once the queue overflows, bytes are
// dropped until the next successful read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_uart_obj_t {
    ov_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;
    k_timeout_t timeout;       // per byte read; K_FOREVER waits without limit
    k_timeout_t write_timeout; // stored only: every byte is sent blocking
    bool rx_paused;
};

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                 uint16_t receiver_buffer_size, uint8_t *receiver_buffer);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Seconds; a negative value is "no limit" and reads back negative.
float common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float timeout);
float common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float timeout);
