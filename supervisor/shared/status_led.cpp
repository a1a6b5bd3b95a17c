// The status LED: one colour channel scaled by the brightness, shown on the
// board's LED pin (lit when the scaled colour is non-zero).
#include "supervisor/shared/status_led.h"

#include "supervisor/port.h"

uint8_t rgb_status_brightness = 255;
static uint32_t current_color = 0;
static uint32_t last_color = 0x1000000;
static bool in_init = false;

static uint32_t scale(uint32_t rgb) {
    uint32_t r = ((rgb >> 16) & 0xFF) * rgb_status_brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xFF) * rgb_status_brightness / 255;
    uint32_t b = (rgb & 0xFF) * rgb_status_brightness / 255;
    return (r << 16) | (g << 8) | b;
}

void status_led_init() {
    if (in_init) {
        return;
    }
    in_init = true;
    last_color = 0x1000000;
    new_status_color(current_color);
    in_init = false;
}

void status_led_deinit() {}

void new_status_color(uint32_t rgb) {
    if (rgb == last_color) {
        return;
    }
    last_color = rgb;
    current_color = rgb;
    port_status_led_set(scale(rgb) != 0);
}
