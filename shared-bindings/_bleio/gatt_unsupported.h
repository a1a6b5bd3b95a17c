// The one function behind every GATT member this port lacks: it raises
// NotImplementedError, so programs written for a full GATT fail there.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

extern const ov_obj_fun_builtin_var_t bleio_gatt_unsupported_obj;
