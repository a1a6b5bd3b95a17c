// A quadrature encoder on two GPIO pins: both pins interrupt on every edge
// and the handler feeds the two-bit state through the transition table,
// counting quarter steps until a whole detent (the divisor) is reached.
//
// Invariants: pin_a is null exactly when the encoder is released; while it
// is not, both callbacks are registered and the encoder is on the list of
// active encoders, which reset_port releases at the end of every run (the
// end-of-run pin reset does not undo GPIO callbacks, which would otherwise
// point into the freed heap).
#pragma once

#include <stdint.h>

#include <zephyr/drivers/gpio.h>

#include "ports/zephyr-tw/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct rotaryio_incrementalencoder_obj_t;

struct incrementalencoder_callback_t {
    struct gpio_callback callback;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    ov_obj_base_t base;
    const mcu_pin_obj_t *pin_a; // null once released
    const mcu_pin_obj_t *pin_b;
    incrementalencoder_callback_t callback_a;
    incrementalencoder_callback_t callback_b;
    volatile uint8_t state;    // bit 1: pin A, bit 0: pin B
    volatile int8_t sub_count; // quarter steps since the last count
    int8_t divisor;            // quarter steps per count
    volatile ov_int_t position;
};

// 0, or the negative kernel error that made construction fail (the
// encoder is then released).
int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self);
ov_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, ov_int_t position);
ov_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ov_int_t divisor);
// The quadrature step: new_state = A * 2 + B.
void incrementalencoder_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state);
// Releases every active encoder (called by reset_port at the end of a run).
void rotaryio_reset();
