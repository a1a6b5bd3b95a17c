// The msgpack module's packer and readers, for callers outside the module
// table (the fuzz harness).  Invariant: each returns its result or raises.
#pragma once

#include "py/obj.h"

// msgpack.unpackb(data) without hooks, lists for arrays.
ov_obj_t extmod_msgpack_unpackb(ov_obj_t data);
// msgpack.unpack(stream) without hooks.
ov_obj_t extmod_msgpack_unpack(ov_obj_t stream);
// msgpack.packb(obj) without default.
ov_obj_t extmod_msgpack_packb(ov_obj_t obj);
