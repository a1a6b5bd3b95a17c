// msgpack.ExtType: an extension record of the MessagePack format, a code
// and its data.  Invariant: code is always a small int within 0..127 (the
// constructor and the attribute store check it); data is stored as given.
#pragma once

#include "py/obj.h"

struct msgpack_ext_t {
    ov_obj_base_t base;
    ov_obj_t code; // small int 0..127
    ov_obj_t data; // anything; packing asks it for a read buffer
};

extern const ov_obj_type_t msgpack_type_ext;

// ExtType(code, data): ValueError "code must be 0-127" outside the range.
ov_obj_t msgpack_ext_new(ov_obj_t code, ov_obj_t data);
