// Attributes that programs store on their functions (a memoising
// decorator's `wrapper.cache = {}`) and the functions' `__dict__`.
#pragma once

#include "py/obj.h"

// The attr slot's work for a function object beyond its built-in
// attributes: loads, stores and deletes of its own attributes and of
// __dict__.  True when it answered (dest as the attr protocol says).
bool ov_fun_attrs_attr(ov_obj_t self, qstr attr, ov_obj_t *dest);
