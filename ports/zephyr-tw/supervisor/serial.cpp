// The console channel on the board's USB serial console: output through
// the UART driver, input from its receive callback into a ring the main
// thread drains.  Invariant: the ring is written only in the receive
// interrupt and read only with the interrupt mask held.
#include "sim/zephyr/device.h"
#include "sim/zephyr/kernel.h"
#include "sim/zephyr/uart.h"
#include "supervisor/port.h"
#include "supervisor/serial_port.h"

static const struct device *console;
static uint8_t rx_ring[512];
static volatile uint32_t rx_head, rx_count;

static void console_rx(const struct device *dev, void *) {
    uint8_t buf[64];
    int n;
    while ((n = uart_fifo_read(dev, buf, sizeof buf)) > 0) {
        for (int i = 0; i < n; ++i) {
            if (rx_count < sizeof rx_ring) {
                rx_ring[(rx_head + rx_count) % sizeof rx_ring] = buf[i];
                rx_count = rx_count + 1;
            }
        }
    }
    port_wake_main_task();
}

void port_serial_early_init() {
    console = device_get_binding("cdc_acm_console");
    if (console == nullptr) {
        return;  // no console channel: output is dropped, input never arrives
    }
    uart_irq_callback_user_data_set(console, console_rx, nullptr);
    uart_irq_rx_enable(console);
}

bool port_serial_connected() {
    uint32_t dtr = 0;
    return console != nullptr && uart_line_ctrl_get(console, UART_LINE_CTRL_DTR, &dtr) == 0 && dtr != 0;
}

uint32_t port_serial_bytes_available() { return rx_count; }

int port_serial_read() {
    for (;;) {
        unsigned key = irq_lock();
        if (rx_count > 0) {
            uint8_t c = rx_ring[rx_head];
            rx_head = (rx_head + 1) % sizeof rx_ring;
            rx_count = rx_count - 1;
            irq_unlock(key);
            return c;
        }
        irq_unlock(key);
        port_idle_until_interrupt();
    }
}

void port_serial_write(const char *text, size_t len) {
    if (console != nullptr) {
        uart_fifo_fill(console, (const uint8_t *)text, (int)len);
    }
}
