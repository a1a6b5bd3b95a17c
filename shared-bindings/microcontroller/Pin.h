// microcontroller.Pin: the type of the board's pin objects, their names,
// and the validators every hardware module uses on a pin argument.
#pragma once

#include "ports/zephyr-tw/common-hal/microcontroller/Pin.h"
#include "py/obj.h"
#include "py/qstr.h"

extern const ov_obj_type_t mcu_pin_type;

// The pin as a Pin (TypeError "%q must be of type %q, not %q" otherwise).
const mcu_pin_obj_t *validate_obj_is_pin(ov_obj_t obj, qstr arg_name);
// validate_obj_is_pin, then assert_pin_free.
const mcu_pin_obj_t *validate_obj_is_free_pin(ov_obj_t obj, qstr arg_name);
// None gives null; anything else as validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ov_obj_t obj, qstr arg_name);
// Null passes; a held pin raises ValueError "%q in use" with its name.
void assert_pin_free(const mcu_pin_obj_t *pin);

// The pin's name: the first board entry that holds it (package OV_QSTRnull,
// module board), else its microcontroller.pin entry (package
// microcontroller, module pin).  Every pin has one.
void common_hal_mcu_pin_name(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name);
