// The math module's namespace: __name__, the constants e and pi (single
// precision, boxed) and the functions, as a read-only table in flash.  The
// module object that wraps it is made where the module table lives.
#pragma once

#include "py/map.h"

extern const ov_obj_dict_t ov_module_math_globals;
