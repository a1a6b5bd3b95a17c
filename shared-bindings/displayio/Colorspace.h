// displayio.Colorspace: the input colour spaces of a ColorConverter.
#pragma once

#include "py/obj.h"
#include "py/qstr.h"
#include "shared-module/displayio/ColorConverter.h"

extern const ov_obj_type_t displayio_colorspace_type;
ov_obj_t displayio_colorspace_obj(displayio_colorspace_t value);
// TypeError "%q must be of type %q, not %q" for anything but a member.
displayio_colorspace_t validate_colorspace(ov_obj_t obj, qstr arg_name);
