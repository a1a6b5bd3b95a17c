// The methods every board bus object shares: `deinit` (and `__del__`) with
// nothing to release, since the board's buses live for ever, and the
// context-manager pair, `__enter__` giving the bus itself.
#pragma once

#include "py/objfun.h"

extern const ov_obj_fun_builtin_fixed_t busio_deinit_obj;
extern const ov_obj_fun_builtin_fixed_t busio_enter_obj;
extern const ov_obj_fun_builtin_var_t busio_exit_obj;
