// The status LED: one colour channel scaled by the brightness, shown on the
// board's LED pin P0_28 through a DigitalInOut in static storage (the LED
// is lit while the pin is low, when the scaled colour is non-zero).  The
// pin is claimed and driven only between status_led_init and
// status_led_deinit; a released pin leaves the LED dark.
//
// Every change of the LED goes to the board's log with the supervisor's
// millisecond clock ("status LED: lit 0x303000 at 1234 ms", "status LED:
// dark at 1334 ms"), so the blink patterns can be checked from outside.
#include "supervisor/shared/status_led.h"

#include "ports/zephyr-tw/boards/nordic_nrf5340dk/pins.h"
#include "ports/zephyr-tw/common-hal/digitalio/DigitalInOut.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/supervisor.h"

uint8_t rgb_status_brightness = 255;
static uint32_t current_color = 0;
static uint32_t last_color = 0x1000000; // impossible: the next colour is applied
static bool in_init = false;
static bool claimed = false; // the pin is ours and driven
static bool lit = false;     // the LED is on
static uint32_t shown = 0;   // the scaled colour it shows while lit
static digitalio_digitalinout_obj_t led_pin = {};

static uint32_t scale(uint32_t rgb) {
    uint32_t r = ((rgb >> 16) & 0xFF) * rgb_status_brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xFF) * rgb_status_brightness / 255;
    uint32_t b = (rgb & 0xFF) * rgb_status_brightness / 255;
    return (r << 16) | (g << 8) | b;
}

static void show(bool on, uint32_t rgb) {
    if (on == lit && (!on || rgb == shown)) {
        return;
    }
    lit = on;
    shown = rgb;
    common_hal_digitalio_digitalinout_set_value(&led_pin, !on);
    unsigned long long now = (unsigned long long)supervisor_ticks_ms64();
    if (on) {
        printk("status LED: lit 0x%06x at %llu ms\n", (unsigned)rgb, now);
    } else {
        printk("status LED: dark at %llu ms\n", now);
    }
}

void status_led_init() {
    if (in_init) {
        return;
    }
    in_init = true;
    if (!claimed) {
        // Dark at first: the pin goes straight to high as it becomes an output.
        common_hal_digitalio_digitalinout_construct(&led_pin, &pin_P0_28);
        common_hal_digitalio_digitalinout_switch_to_output(&led_pin, true, DRIVE_MODE_PUSH_PULL);
        claimed = true;
    }
    last_color = 0x1000000;
    new_status_color(current_color);
    in_init = false;
}

void status_led_deinit() {
    if (!claimed) {
        return;
    }
    show(false, 0);
    common_hal_digitalio_digitalinout_deinit(&led_pin);
    claimed = false;
}

void new_status_color(uint32_t rgb) {
    if (rgb == last_color) {
        return;
    }
    last_color = rgb;
    current_color = rgb;
    if (claimed) {
        uint32_t scaled = scale(rgb);
        show(scaled != 0, scaled);
    }
}
