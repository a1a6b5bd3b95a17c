// A pin of this chip: its GPIO port device and its bit in that port.  Pin
// objects are constants (one per physical pin, compared by address), and
// the claim records say which pins an object holds and which pins survive
// the reset at the end of a run.
//
// Invariant: a pin is claimed from the moment an object takes it until
// that object releases it (reset_pin) or the run ends (reset_all_pins);
// a never-reset pin is left as it is by reset_all_pins, claimed or not.
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>

#include "py/obj.h"

struct mcu_pin_obj_t {
    ov_obj_base_t base;
    const struct device *port; // the GPIO controller that owns the pin
    gpio_pin_t number;         // bit number within that port
};

// True when no object holds the pin.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
// Marks the pin as held.
void claim_pin(const mcu_pin_obj_t *pin);
// Releases the pin and returns it to its power-up state (disconnected).
void reset_pin(const mcu_pin_obj_t *pin);
// Exempts the pin from reset_all_pins (for lines that must outlive a run).
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
// Releases every pin not marked never-reset and disconnects it
// (declared for the supervisor in supervisor/port.h).
void reset_all_pins();
