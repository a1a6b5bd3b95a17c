// digitalio.DigitalInOut, and the digital I/O protocol through which the
// display buses, the SD card driver and others drive a line without
// knowing what object stands behind it.
#pragma once

#include "ports/zephyr-tw/common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"
#include "py/qstr.h"

extern const ov_obj_type_t digitalio_digitalinout_type;

// The protocol table in a type's protocol slot; its name is OV_QSTR_DigitalInOut.
struct digitalinout_p_t {
    uint16_t name;
    void (*deinit)(ov_obj_t self);
    digitalinout_result_t (*switch_to_output)(ov_obj_t self, bool value, digitalio_drive_mode_t drive_mode);
    void (*set_value)(ov_obj_t self, bool value);
};

// The pin validated as free, for constructors (argument name pin).
const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ov_obj_t obj);

// A line for native use from what a caller was given: None (when allowed)
// gives None; an object with the protocol is used as it is; a Pin gets a
// new DigitalInOut (on the outer heap when use_port_allocation, so it can
// outlive the run; the caller frees it after deinit) and *owns_pin is set.
// TypeError "'%q' object does not support '%q'" for anything else, and
// ValueError "%q init failed" (arg_name) when the pin cannot be set up.
ov_obj_t digitalinout_protocol_from_pin(ov_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin);
void digitalinout_deinit(ov_obj_t obj);
digitalinout_result_t digitalinout_switch_to_output(ov_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
void digitalinout_set_value(ov_obj_t obj, bool value);
