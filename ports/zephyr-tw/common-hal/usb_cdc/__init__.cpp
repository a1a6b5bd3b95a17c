// The USB serial channels: boot.py's choice, its latching at the USB
// start-up, and the channels' static Serial objects.
//
// The console channel's serial object is the one the console has used
// since early start-up (so start-up text and boot.py's output reach it);
// the data channel's is made at the USB start-up over "Tarnwick Data" with
// a 128-byte receive queue from the outer heap.  The data channel is a
// binary channel: the interrupt character is an ordinary byte there.
#include "ports/zephyr-tw/common-hal/usb_cdc/__init__.h"

#include <zephyr/device.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr-tw/supervisor/console_serial.h"
#include "supervisor/port.h"
#include "supervisor/serial_port.h"

usb_cdc_serial_obj_t usb_cdc_console_obj = {{&usb_cdc_serial_type}, nullptr, -1, -1};
usb_cdc_serial_obj_t usb_cdc_data_obj = {{&usb_cdc_serial_type}, nullptr, -1, -1};

static bool console_chosen = true;
static bool data_chosen = false;
static bool started = false;
static bool console_in_effect = true;
static bool data_in_effect = false;

static console_serial_t data_serial;

void usb_cdc_set_defaults() {
    console_chosen = true;
    data_chosen = false;
}

bool common_hal_usb_cdc_enable(bool console, bool data) {
    console_chosen = console;
    data_chosen = data;
    return true;
}

bool common_hal_usb_cdc_disable() { return common_hal_usb_cdc_enable(false, false); }

bool usb_cdc_console_chosen() { return started ? console_in_effect : console_chosen; }
bool usb_cdc_data_enabled() { return started ? data_in_effect : data_chosen; }

void usb_cdc_start_channels() {
    started = true;
    console_in_effect = console_chosen;
    data_in_effect = data_chosen;
    if (console_in_effect && usb_console != nullptr) {
        usb_cdc_console_obj.serial = usb_console;
        usb_cdc_console_obj.timeout = usb_cdc_console_obj.write_timeout = -1;
    }
    if (data_in_effect && usb_cdc_data_obj.serial == nullptr) {
        const struct device *dev = device_get_binding("Tarnwick Data");
        uint8_t *buffer = (uint8_t *)port_malloc(CONSOLE_SERIAL_RX_SIZE, false);
        if (dev == nullptr || buffer == nullptr) {
            printk("usb_cdc: no data channel (%s)\n", dev == nullptr ? "no device" : "no memory");
            port_free(buffer);
            usb_cdc_refresh_module();
            return;
        }
        console_serial_construct(&data_serial, dev, buffer, CONSOLE_SERIAL_RX_SIZE);
        data_serial.binary = true;
        usb_cdc_data_obj.serial = &data_serial;
        usb_cdc_data_obj.timeout = usb_cdc_data_obj.write_timeout = -1;
    }
    usb_cdc_refresh_module();
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console() {
    return usb_cdc_console_enabled() && usb_cdc_console_obj.serial != nullptr ? &usb_cdc_console_obj : nullptr;
}

ov_obj_t common_hal_usb_cdc_get_console() {
    return usb_cdc_serial_get_console() != nullptr ? ov_obj_from_ptr(&usb_cdc_console_obj) : ov_const_none;
}

ov_obj_t common_hal_usb_cdc_get_data() {
    return usb_cdc_data_enabled() && usb_cdc_data_obj.serial != nullptr ? ov_obj_from_ptr(&usb_cdc_data_obj)
                                                                        : ov_const_none;
}
