// The json module's reader, for callers outside the module table (the fuzz
// harness).  Invariant: returns the value or raises ValueError.
#pragma once

#include "py/obj.h"

ov_obj_t extmod_json_loads(ov_obj_t text);
