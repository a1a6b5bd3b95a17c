// Generators and coroutines: objects that own a suspended VM frame and are
// resumed step by step, plus the generic resume that `yield from` and
// `await` use to drive any iterator.
//
// Invariant: a generator's pend_exc is None while it is idle with nothing
// queued, an exception (or class) queued by pend_throw, or NULL exactly
// while a resume of it is in progress; a finished generator's frame ip is
// NULL and stays NULL.
#pragma once

#include "py/obj.h"
#include "py/objfun_bc.h"
#include "py/vmstate.h"

// The function wrappers ov_type_gen_wrap and ov_type_coro_wrap are declared
// in py/objfun_bc.h (function creation picks them by the raw code's kind).
extern const ov_obj_type_t ov_type_gen_instance;
extern const ov_obj_type_t ov_type_coro_instance;

// Runs the generator gen one step: send_value is written as the result of
// the suspended yield, or throw_value (when not NULL) is raised at it.
// *ret_val: the yielded value, the return value, or the exception.
ov_vm_return_kind_t ov_obj_gen_resume(ov_obj_t gen, ov_obj_t send_value, ov_obj_t throw_value, ov_obj_t *ret_val);

// The same protocol for any iterator (generators, native iterators, objects
// with __next__/send/throw/close).
ov_vm_return_kind_t ov_resume(ov_obj_t obj, ov_obj_t send_value, ov_obj_t throw_value, ov_obj_t *ret_val);

static inline bool ov_obj_is_gen_instance(ov_obj_t o) {
    return ov_obj_is_type(o, &ov_type_gen_instance) || ov_obj_is_type(o, &ov_type_coro_instance);
}
