// The serial channels of the USB device: the choice boot.py makes for the
// next USB start-up, the channels that start-up made, and the static Serial
// objects the usb_cdc module hands out.
//
// Invariant: the choice in effect for this power cycle is latched by the
// one USB start-up; a later enable or disable only stores a choice for a
// start-up that comes with the next reset.
#pragma once

#include "ports/zephyr-tw/common-hal/usb_cdc/Serial.h"

extern usb_cdc_serial_obj_t usb_cdc_console_obj;
extern usb_cdc_serial_obj_t usb_cdc_data_obj;

// Console on, data off (run_boot_py, before boot.py).
void usb_cdc_set_defaults();
// Stores both choices; true (they can always be stored on this board).
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable();
// The channels in effect: the latched choice after the USB start-up, the
// stored one before it.
bool usb_cdc_console_enabled();
bool usb_cdc_data_enabled();
// USB start-up: latches the choice and makes the Serial objects of the
// enabled channels (the data channel's receive queue from the outer heap).
void usb_cdc_start_channels();
// The console Serial when the console channel is enabled and exists, else null.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console();
// The module's `console` and `data`: the Serial of a started channel, or None.
ov_obj_t common_hal_usb_cdc_get_console();
ov_obj_t common_hal_usb_cdc_get_data();
// Brings the module's `console` and `data` up to date (the binding layer's table).
void usb_cdc_refresh_module();
