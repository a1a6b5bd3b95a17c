// usb_cdc.Serial's operations over the channel's serial object.
//
// A read waits for each byte at most the timeout (per byte, so a steady
// sender is read to the end), sleeping in the main thread's idle wait: a
// received byte, CTRL-C on the console or a reload ends the sleep, and a
// pending exception ends the read with what it has, so a program waiting
// without limit can still be stopped.
#include "ports/zephyr-tw/common-hal/usb_cdc/Serial.h"

#include <cmath>

#include <zephyr/kernel.h>

#include "ports/zephyr-tw/supervisor/console_serial.h"
#include "py/ovhal.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

constexpr int64_t TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
constexpr int64_t UPTIME_PER_SUPERVISOR_TICK = CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;

static bool usable(const usb_cdc_serial_obj_t *self) {
    return self->serial != nullptr && console_serial_connected(self->serial);
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    if (!usable(self) || len == 0) {
        return 0;
    }
    size_t got = 0;
    int64_t deadline = self->timeout < 0 ? -1 : k_uptime_ticks() + self->timeout;
    for (;;) {
        size_t n = console_serial_read(self->serial, data + got, len - got);
        if (n > 0) {
            got += n;
            if (got == len) {
                break;
            }
            if (self->timeout >= 0) {
                deadline = k_uptime_ticks() + self->timeout; // the next byte gets a full timeout
            }
            continue;
        }
        int64_t now = k_uptime_ticks();
        if ((deadline >= 0 && now >= deadline) || ov_hal_is_interrupted()) {
            break;
        }
        background_callback_run_all();
        if (ov_hal_is_interrupted() || console_serial_rx_count(self->serial) != 0) {
            continue;
        }
        if (deadline >= 0) {
            int64_t left = deadline - k_uptime_ticks();
            if (left <= 0) {
                continue;
            }
            port_interrupt_after_ticks(
                (uint32_t)((left + UPTIME_PER_SUPERVISOR_TICK - 1) / UPTIME_PER_SUPERVISOR_TICK));
        }
        port_idle_until_interrupt();
    }
    return got;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *) {
    if (!usable(self)) {
        return 0;
    }
    size_t done = 0;
    while (done < len) {
        size_t n = console_serial_write(self->serial, data + done, len - done);
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    return usable(self) ? console_serial_rx_count(self->serial) : 0;
}

uint32_t common_hal_usb_cdc_serial_get_out_waiting(usb_cdc_serial_obj_t *) { return 0; }

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    if (usable(self)) {
        console_serial_reset_input(self->serial);
    }
}

// Output is handed to the channel at once; nothing waits in the object.
void common_hal_usb_cdc_serial_reset_output_buffer(usb_cdc_serial_obj_t *) {}
void common_hal_usb_cdc_serial_flush(usb_cdc_serial_obj_t *) {}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) { return usable(self); }

// ticks = ceil(us * 32768 / 1e6); negative values wait forever.
static int64_t seconds_to_ticks(ov_float_t seconds) {
    if (!(seconds >= 0)) {
        return -1;
    }
    double us = (double)seconds * 1e6;
    double ticks = std::ceil(us * (double)TICKS_PER_SECOND / 1e6);
    return ticks > 9.0e15 ? (int64_t)9.0e15 : (int64_t)ticks;
}

static ov_float_t ticks_to_seconds(int64_t ticks) {
    return ticks < 0 ? (ov_float_t)-1.0 : (ov_float_t)((double)ticks / (double)TICKS_PER_SECOND);
}

ov_float_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) { return ticks_to_seconds(self->timeout); }
void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, ov_float_t seconds) {
    self->timeout = seconds_to_ticks(seconds);
}
ov_float_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return ticks_to_seconds(self->write_timeout);
}
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, ov_float_t seconds) {
    self->write_timeout = seconds_to_ticks(seconds);
}
