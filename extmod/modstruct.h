// The struct module's reader and packer, for callers outside the module
// table (the fuzz harness).  Invariant: each returns its result or raises.
#pragma once

#include "py/obj.h"

// struct.unpack_from(format, buffer, offset).
ov_obj_t extmod_struct_unpack_from(ov_obj_t format, ov_obj_t buffer, ov_int_t offset);
// struct.pack(format, *values) with the values in a tuple or list.
ov_obj_t extmod_struct_pack(ov_obj_t format, ov_obj_t values);
