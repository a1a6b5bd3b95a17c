// The single-colour status LED on P0_28.
#pragma once

#include <cstdint>

extern uint8_t rgb_status_brightness;
void status_led_init();
void status_led_deinit();
void new_status_color(uint32_t rgb);
