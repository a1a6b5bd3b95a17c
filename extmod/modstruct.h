// The struct module's reader, for callers outside the module table (the
// fuzz harness).  Invariant: returns the tuple or raises.
#pragma once

#include "py/obj.h"

// struct.unpack_from(format, buffer, offset).
ov_obj_t extmod_struct_unpack_from(ov_obj_t format, ov_obj_t buffer, ov_int_t offset);
