// digitalio.Direction: Whether a line is read or driven.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"

enum digitalio_direction_t : uint8_t {
    DIRECTION_INPUT = 0,
    DIRECTION_OUTPUT = 1,
};

extern const ov_obj_type_t digitalio_direction_type;
// The member for a value.
ov_obj_t digitalio_direction_obj(digitalio_direction_t value);
// The value of a member; TypeError "%q must be of type %q, not %q" for anything else.
digitalio_direction_t validate_direction(ov_obj_t obj, qstr arg_name);
