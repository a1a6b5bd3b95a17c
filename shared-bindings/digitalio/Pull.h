// digitalio.Pull: the pull resistor of an input.  No pull is None, not a member.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"

enum digitalio_pull_t : uint8_t {
    PULL_NONE = 0,
    PULL_UP = 1,
    PULL_DOWN = 2,
};

extern const ov_obj_type_t digitalio_pull_type;
// Pull.UP, Pull.DOWN, or None for PULL_NONE.
ov_obj_t digitalio_pull_obj(digitalio_pull_t value);
// Pull.UP, Pull.DOWN or None; TypeError "%q must be of type %q or %q, not %q" otherwise.
digitalio_pull_t validate_pull(ov_obj_t obj, qstr arg_name);
