// The port's console channel: the serial object over the "Tarnwick Console"
// UART, and the empty board hooks.
//
// The object is made at early init, so the start-up lines and boot.py's
// output reach the console as well as boot_out.txt (a `tarnwick run`
// program has no USB start-up at all); serial_init then keeps it or, when
// boot.py disabled the console channel, drops it.
// Invariant: usb_console is null or a constructed, connected object.
#include "ports/zephyr-tw/supervisor/console_serial.h"
#include <zephyr/device.h>
#include "supervisor/features.h"
#include <zephyr/drivers/uart.h>
#include "supervisor/serial_port.h"

console_serial_t *usb_console = nullptr;

static console_serial_t console_obj;
static uint8_t console_rx_buffer[CONSOLE_SERIAL_RX_SIZE];

// The user's choice of channels made in boot.py belongs to usb_cdc; without
// it the console channel is always on.
bool usb_cdc_console_enabled() {
    if constexpr (TW_HAS_USB_CDC) {
        return usb_cdc_console_chosen();
    }
    return true;
}

static void console_open() {
    if (usb_console != nullptr) {
        return;
    }
    const struct device *dev = device_get_binding("Tarnwick Console");
    if (dev == nullptr) {
        return; // no console channel: output is dropped, input never arrives
    }
    console_serial_construct(&console_obj, dev, console_rx_buffer, sizeof console_rx_buffer);
    usb_console = &console_obj;
}

void port_serial_early_init() { console_open(); }

void port_serial_init() {
    if (!usb_cdc_console_enabled()) {
        if (usb_console != nullptr) {
            console_serial_deinit(usb_console);
            usb_console = nullptr;
        }
        return;
    }
    console_open();
}

uint32_t port_serial_write_substring(const char *text, uint32_t length) {
    if (usb_console == nullptr) {
        return 0;
    }
    return (uint32_t)console_serial_write(usb_console, (const uint8_t *)text, length);
}

// A host run's standard error, where the simulator offers it as a UART of
// its own; the board has none.
bool port_serial_error_write_substring(const char *text, uint32_t length) {
    static const struct device *dev = device_get_binding("Tarnwick Stderr");
    if (dev == nullptr) {
        return false;
    }
    uart_fifo_fill(dev, (const uint8_t *)text, (int)length);
    return true;
}

void board_serial_early_init() {}
void board_serial_init() {}
bool board_serial_connected() { return false; }
uint32_t board_serial_bytes_available() { return 0; }
char board_serial_read() { return (char)0xFF; }
void board_serial_write_substring(const char *, uint32_t) {}
