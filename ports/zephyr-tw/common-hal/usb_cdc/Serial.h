// usb_cdc.Serial on this port: a static object per serial channel over the
// channel's serial object (receive queue, flow control, receive handler),
// with the read and write timeouts a program sets.
//
// Invariant: serial is null exactly while the channel was not started in
// this power cycle; a timeout of -1 ticks waits without limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct console_serial_t;

struct usb_cdc_serial_obj_t {
    ov_obj_base_t base;       // usb_cdc_serial_type
    console_serial_t *serial; // the channel's serial object, or null
    int64_t timeout;          // read timeout per byte, in 32768 Hz ticks; -1 forever
    int64_t write_timeout;    // stored for the program; writes never wait on this board
};

extern const ov_obj_type_t usb_cdc_serial_type;

// Up to len bytes; each byte is waited for at most the timeout.  Returns the count.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode);
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
uint32_t common_hal_usb_cdc_serial_get_out_waiting(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_output_buffer(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_flush(usb_cdc_serial_obj_t *self);
// Seconds; a negative value (None) waits without limit and reads back negative.
ov_float_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, ov_float_t seconds);
ov_float_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, ov_float_t seconds);
