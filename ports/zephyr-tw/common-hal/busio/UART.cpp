// The UART's port operations and its receive handler.
#include "ports/zephyr-tw/common-hal/busio/UART.h"

#include <math.h>

#include <zephyr/drivers/uart.h>
#include <zephyr/sys/printk.h>

#include "py/ovhal.h"
#include "py/scheduler.h"
#include "shared-bindings/busio/UART.h"
#include "supervisor/port.h"

// Runs in interrupt context, so it must not block: bytes are queued with K_NO_WAIT.
static void uart_rx_isr(const struct device *dev, void *user_data) {
    auto *self = (busio_uart_obj_t *)user_data;
    if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) {
        return;
    }
    uint8_t c;
    // One interrupt can stand for several received bytes, so the FIFO is read until it gives no
    // more.
    while (uart_fifo_read(dev, &c, 1) == 1) {
        // A negative ov_interrupt_char turns this check off, and every byte is then plain data.
        if (ov_interrupt_char >= 0 && c == (uint8_t)ov_interrupt_char) {
            k_msgq_purge(&self->msgq);
            ov_sched_keyboard_interrupt();
        } else if (!self->rx_paused && k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            // The byte that did not fit is lost, and later ones are skipped too, so the queue
            // keeps an unbroken run of the oldest bytes instead of one with holes.
            self->rx_paused = true;
        }
    }
    port_wake_main_task();
}

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                 uint16_t receiver_buffer_size, uint8_t *receiver_buffer) {
    self->base.type = &busio_uart_type;
    self->uart_device = device;
    // The handler gets self as its user data, so the record must stay at this address while
    // receive interrupts are enabled.
    int err = uart_irq_callback_user_data_set(device, uart_rx_isr, self);
    if (err != 0) {
        printk("Failed to set UART IRQ callback: %d\n", -88);
    }
    k_msgq_init(&self->msgq, (char *)receiver_buffer, 1, receiver_buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    // Enabled last, since the handler may run at once and needs the queue and rx_paused set up.
    uart_irq_rx_enable(device);
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) { return !device_is_ready(self->uart_device); }

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t n = 0;
    // The timeout starts anew for each byte: with 1 s and len 10, a slow sender can hold the call
    // for nearly 10 s. The first timeout ends the read with the bytes so far, possibly 0.
    while (n < len && k_msgq_get(&self->msgq, &data[n], self->timeout) == 0) {
        n++;
    }
    // Taking a byte has made room, so the handler may queue again.
    if (n > 0) {
        self->rx_paused = false;
    }
    return n;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) { k_msgq_purge(&self->msgq); }

// Converts at 32768 ticks a second, rounding up so that a short wait does not shrink to none:
// 0.001 s is 1000 us, or 32.768 ticks, and gives 33. Zero stays 0 ticks, which means no waiting.
static k_timeout_t timeout_from_seconds(float seconds) {
    if (seconds < 0) {
        return K_FOREVER;
    }
    uint64_t us = (uint64_t)((double)seconds * 1000000.0);
    return K_TICKS((int64_t)((us * 32768 + 999999) / 1000000));
}

// Every unlimited timeout reads back as -1.0, whatever negative number was set; others show the
// rounding, so 33 ticks give about 0.001007.
static float seconds_from_timeout(k_timeout_t t) {
    if (t.ticks == K_TICKS_FOREVER) {
        return -1.0f;
    }
    return (float)t.ticks / 32768.0f;
}

float common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) { return seconds_from_timeout(self->timeout); }
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float timeout) {
    self->timeout = timeout_from_seconds(timeout);
}
float common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self) {
    return seconds_from_timeout(self->write_timeout);
}
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float timeout) {
    self->write_timeout = timeout_from_seconds(timeout);
}
