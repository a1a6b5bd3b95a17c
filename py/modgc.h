// The `gc` module's functions and their native function objects (the
// module object and its registration are in modgc.cpp).
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

ov_obj_t modgc_collect(); // full collection; None
ov_obj_t modgc_disable(); // allocations that find no room stop collecting first
ov_obj_t modgc_enable();
ov_obj_t modgc_isenabled(); // bool
ov_obj_t modgc_mem_free();  // free bytes of all areas plus what the outer heap could add
ov_obj_t modgc_mem_alloc(); // used bytes

extern const ov_obj_fun_builtin_fixed_t gc_collect_obj;
extern const ov_obj_fun_builtin_fixed_t gc_disable_obj;
extern const ov_obj_fun_builtin_fixed_t gc_enable_obj;
extern const ov_obj_fun_builtin_fixed_t gc_isenabled_obj;
extern const ov_obj_fun_builtin_fixed_t gc_mem_free_obj;
extern const ov_obj_fun_builtin_fixed_t gc_mem_alloc_obj;
