// The console channel's serial object: the UART device of the USB console
// channel, a receive queue of one-byte messages, and the receive handler
// that runs in interrupt context for every batch of received bytes.
//
// Invariant: the interrupt character never enters the queue; it empties the
// queue and schedules KeyboardInterrupt.  Reception pauses when the queue
// overflows and resumes at the next successful read, or when the interrupt
// character has emptied the queue (otherwise nothing could ever be read
// again and the console would stay deaf).  RTS is asserted exactly while
// the queue has room for one more packet, so a sender that heeds it loses
// nothing.
#include "ports/zephyr-tw/supervisor/console_serial.h"

#include "py/ovhal.h"
#include "py/scheduler.h"
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>
#include <zephyr/drivers/uart.h>
#include "supervisor/port.h"

// Tell the sender whether one more packet fits.  Called with the queue
// changed, from the receive handler or the main thread.
static void update_rts(console_serial_t *self) {
    bool room = k_msgq_num_free_get(&self->msgq) >= CONSOLE_SERIAL_RX_READY_ROOM;
    uart_line_ctrl_set(self->uart_device, UART_LINE_CTRL_RTS, room && !self->deinited ? 1 : 0);
}

static void console_serial_rx_isr(const struct device *dev, void *user_data) {
    console_serial_t *self = (console_serial_t *)user_data;
    if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) {
        return;
    }
    uint8_t c;
    bool interrupted = false;
    while (uart_fifo_read(dev, &c, 1) == 1) {
        if (!self->binary && ov_interrupt_char >= 0 && c == (uint8_t)ov_interrupt_char) {
            k_msgq_purge(&self->msgq);
            self->rx_paused = false;
            interrupted = true;
        } else if (!self->rx_paused && k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        }
    }
    update_rts(self);
    if (interrupted) {
        ov_sched_keyboard_interrupt(); // also wakes the main thread
    }
    // A waiting reader (the prompt, the wait loop, input()) acts at once.
    port_wake_main_task();
}

bool console_serial_construct(console_serial_t *self, const struct device *dev, uint8_t *buffer, uint32_t size) {
    self->uart_device = dev;
    self->rx_paused = false;
    self->deinited = false;
    self->binary = false;
    k_msgq_init(&self->msgq, (char *)buffer, 1, size);
    int err = uart_irq_callback_user_data_set(dev, console_serial_rx_isr, self);
    if (err != 0) {
        printk("Failed to set UART IRQ callback: %d\n", -88);
    }
    uart_irq_rx_enable(dev);
    update_rts(self);
    return true;
}

void console_serial_deinit(console_serial_t *self) {
    if (self->deinited) {
        return;
    }
    uart_irq_rx_disable(self->uart_device);
    uart_irq_callback_user_data_set(self->uart_device, nullptr, nullptr);
    self->deinited = true;
    update_rts(self);
}

bool console_serial_connected(const console_serial_t *self) { return !self->deinited; }

uint32_t console_serial_rx_count(console_serial_t *self) {
    if (self->deinited) {
        return 0;
    }
    return k_msgq_num_used_get(&self->msgq);
}

size_t console_serial_read(console_serial_t *self, uint8_t *buf, size_t len) {
    if (self->deinited) {
        return 0;
    }
    size_t n = 0;
    while (n < len && k_msgq_get(&self->msgq, &buf[n], K_NO_WAIT) == 0) {
        ++n;
    }
    if (n > 0) {
        unsigned key = irq_lock();
        self->rx_paused = false;
        update_rts(self);
        irq_unlock(key);
    }
    return n;
}

size_t console_serial_write(console_serial_t *self, const uint8_t *data, size_t len) {
    if (self->deinited || len == 0) {
        return 0;
    }
    int n = uart_fifo_fill(self->uart_device, data, (int)len);
    return n > 0 ? (size_t)n : 0;
}

void console_serial_reset_input(console_serial_t *self) {
    unsigned key = irq_lock();
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
    update_rts(self);
    irq_unlock(key);
}

bool console_serial_input_ended(console_serial_t *self) {
    if (self->deinited) {
        return false;
    }
    // DTR first: a sender drops it only after its last byte is queued, so
    // an empty queue seen after that is empty for good.
    uint32_t dtr = 1;
    unsigned key = irq_lock();
    bool ended = uart_line_ctrl_get(self->uart_device, UART_LINE_CTRL_DTR, &dtr) == 0 && dtr == 0 &&
                 k_msgq_num_used_get(&self->msgq) == 0;
    irq_unlock(key);
    return ended;
}
