// digitalio.DriveMode: How an output drives its line: both levels, or only low (a 1 releases it).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"

enum digitalio_drive_mode_t : uint8_t {
    DRIVE_MODE_PUSH_PULL = 0,
    DRIVE_MODE_OPEN_DRAIN = 1,
};

extern const ov_obj_type_t digitalio_drive_mode_type;
// The member for a value.
ov_obj_t digitalio_drive_mode_obj(digitalio_drive_mode_t value);
// The value of a member; TypeError "%q must be of type %q, not %q" for anything else.
digitalio_drive_mode_t validate_drive_mode(ov_obj_t obj, qstr arg_name);
