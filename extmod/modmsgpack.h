// The msgpack module's reader, for callers outside the module table (the
// fuzz harness).  Invariant: returns the value or raises.
#pragma once

#include "py/obj.h"

// msgpack.unpackb(data) without hooks, lists for arrays.
ov_obj_t extmod_msgpack_unpackb(ov_obj_t data);
