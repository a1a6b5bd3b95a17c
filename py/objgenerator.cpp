// Generator and coroutine objects (see py/objgenerator.h).  Calling a
// generator function makes an instance holding the function's frame with
// the arguments bound; each resume runs the VM on that frame until it
// yields, returns or lets an exception out.
//
// Invariant: the frame lives inside the instance, so the locals survive
// between steps; pend_exc is NULL only while the VM runs this frame, and
// is put back to None on every way out of a resume (a jump callback covers
// an exception that escapes the VM itself).
#include "py/objgenerator.h"

#include <cstring>

#include "py/bc.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

struct ov_obj_gen_instance_t {
    ov_obj_base_t base;
    ov_obj_t pend_exc; // None idle, an exception queued, NULL running
    // the frame (ov_code_state_t with its state words and exception stack) follows
};
static_assert(sizeof(ov_obj_gen_instance_t) % sizeof(void *) == 0);

static inline ov_obj_gen_instance_t *as_gen(ov_obj_t o) { return ov_obj_to_ptr<ov_obj_gen_instance_t>(o); }
static inline ov_code_state_t *gen_frame(ov_obj_gen_instance_t *g) { return (ov_code_state_t *)(g + 1); }

// --- the function wrappers ------------------------------------------------------------------

static ov_obj_t gen_wrap_new_instance(ov_obj_t self_in, const ov_obj_type_t *inst_type, size_t n_args, size_t n_kw,
                                      const ov_obj_t *args) {
    ov_obj_fun_bc_t *fun = ov_obj_to_ptr<ov_obj_fun_bc_t>(self_in);
    ov_bc_call_prelude_t prelude;
    ov_obj_fun_bc_call_prelude(fun, &prelude);
    const ov_bc_signature_t &sig = prelude.sig;
    if (sig.n_state > 0xFFFF || sig.n_exc_stack > 0xFFFF) {
        ov_raise_msg(&ov_type_RuntimeError, "bytecode operand out of frame");
    }
    ov_obj_gen_instance_t *g = (ov_obj_gen_instance_t *)m_malloc(sizeof(ov_obj_gen_instance_t) +
                                                                 ov_code_state_size(sig.n_state, sig.n_exc_stack));
    // Cleared first: the collector may look at the frame before binding fills it.
    memset(g, 0, sizeof(ov_obj_gen_instance_t) + ov_code_state_size(sig.n_state, sig.n_exc_stack));
    g->base.type = inst_type;
    g->pend_exc = ov_const_none;
    ov_code_state_t *cs = gen_frame(g);
    cs->fun_bc = fun;
    cs->n_state = (uint16_t)sig.n_state;
    ov_setup_code_state(cs, &prelude, n_args, n_kw, args);
    return ov_obj_from_ptr(g);
}

static ov_obj_t gen_wrap_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    return gen_wrap_new_instance(self, &ov_type_gen_instance, n_args, n_kw, args);
}
static ov_obj_t coro_wrap_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    return gen_wrap_new_instance(self, &ov_type_coro_instance, n_args, n_kw, args);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_gen_wrap, OV_QSTR_generator, OV_TYPEBIT_METHOD_LIKE, call, gen_wrap_call, print,
                         ov_obj_fun_bc_print, attr, ov_obj_fun_bc_attr);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_coro_wrap, OV_QSTR_coroutine, OV_TYPEBIT_METHOD_LIKE, call, coro_wrap_call, print,
                         ov_obj_fun_bc_print, attr, ov_obj_fun_bc_attr);

// --- resuming -----------------------------------------------------------------------------------

// Puts the caller's globals and the idle marker back when an exception
// escapes the VM itself (it catches everything raised by instructions).
struct gen_resume_guard_t {
    nlr_jump_callback_node_t callback;
    ov_obj_gen_instance_t *gen;
    ov_obj_dict_t *old_globals;
};
static void gen_resume_unwind(void *ctx) {
    gen_resume_guard_t *guard = (gen_resume_guard_t *)ctx;
    ov_state_ctx.roots.dict_globals = guard->old_globals;
    guard->gen->pend_exc = ov_const_none;
    gen_frame(guard->gen)->ip = nullptr; // the frame's state is unknown now: the generator is over
}

ov_vm_return_kind_t ov_obj_gen_resume(ov_obj_t self_in, ov_obj_t send_value, ov_obj_t throw_value, ov_obj_t *ret_val) {
    ov_cstack_check();
    ov_obj_gen_instance_t *g = as_gen(self_in);
    ov_code_state_t *cs = gen_frame(g);
    if (cs->ip == nullptr) {
        *ret_val = ov_const_none;
        return OV_VM_RETURN_NORMAL;
    }
    if (g->pend_exc == OV_NO_OBJECT) {
        ov_raise_ValueError("generator already executing");
    }
    if (cs->sp == cs->state - 1) {
        if (throw_value == OV_NO_OBJECT && send_value != ov_const_none && g->pend_exc == ov_const_none) {
            ov_raise_TypeError("can't send non-None value to a just-started generator");
        }
    } else {
        *cs->sp = send_value; // the result of the yield it is suspended at
    }
    ov_obj_t inject = g->pend_exc != ov_const_none ? g->pend_exc : throw_value;
    g->pend_exc = OV_NO_OBJECT;

    gen_resume_guard_t guard;
    guard.gen = g;
    guard.old_globals = ov_state_ctx.roots.dict_globals;
    nlr_push_jump_callback(&guard.callback, gen_resume_unwind);
    ov_state_ctx.roots.dict_globals = ov_module_context_globals(cs->fun_bc->context);
    ov_vm_return_kind_t kind = ov_execute_bytecode(cs, inject);
    nlr_pop_jump_callback(false);
    ov_state_ctx.roots.dict_globals = guard.old_globals;
    g->pend_exc = ov_const_none;

    switch (kind) {
        case OV_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = ov_const_none; // the frame should not keep the value alive
            break;
        case OV_VM_RETURN_NORMAL:
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        case OV_VM_RETURN_EXCEPTION: {
            cs->ip = nullptr;
            ov_obj_t exc = cs->state[0];
            if (ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_StopIteration))) {
                ov_obj_t rt = ov_obj_new_exception_msg(&ov_type_RuntimeError, "generator raised StopIteration");
                ov_obj_exception_t *native = ov_obj_exception_get_native(rt);
                if (native != nullptr) {
                    native->cause = exc;
                    native->suppress_context = true;
                }
                exc = rt;
            }
            *ret_val = exc;
            break;
        }
    }
    return kind;
}

// Resumes and turns the outcome into a value or a raise: NORMAL raises
// StopIteration with the return value, or (for iteration) gives
// OV_ITER_DONE with the value kept as the pending stop-iteration value.
static ov_obj_t gen_resume_and_raise(ov_obj_t self, ov_obj_t send_value, ov_obj_t throw_value, bool for_iteration) {
    ov_obj_t ret;
    switch (ov_obj_gen_resume(self, send_value, throw_value, &ret)) {
        case OV_VM_RETURN_YIELD: return ret;
        case OV_VM_RETURN_NORMAL: {
            ov_obj_t value = ret == ov_const_none ? OV_NO_OBJECT : ret;
            if (for_iteration) {
                ov_state_ctx.roots.stop_iteration_arg = value;
                return OV_ITER_DONE;
            }
            ov_raise_StopIteration(value);
        }
        default: nlr_jump(ret);
    }
}

static ov_obj_t gen_iternext(ov_obj_t self) { return gen_resume_and_raise(self, ov_const_none, OV_NO_OBJECT, true); }

static ov_obj_t gen_send(ov_obj_t self, ov_obj_t value) {
    return gen_resume_and_raise(self, value, OV_NO_OBJECT, false);
}
static OV_DEFINE_CONST_FUN_OBJ_2(gen_send_obj, gen_send);

static bool is_exception(ov_obj_t o) { return ov_obj_is_exception_type(o) || ov_obj_is_exception_instance(o); }

[[noreturn]] static void raise_not_exception(ov_obj_t o) {
    ov_raise_TypeError_varg("exceptions must be classes or instances deriving from BaseException, not %q",
                            (qstr)ov_obj_get_type(o)->name);
}

// throw(exc), throw(type, value), throw(type, value, traceback): a third
// argument other than None is the exception; a value that is an instance
// is used as it is, any other value (not None) is the constructor's argument.
static ov_obj_t gen_throw(size_t n_args, const ov_obj_t *args) {
    ov_obj_t exc = args[1];
    if (n_args == 4 && args[3] != ov_const_none) {
        exc = args[3];
    } else if (n_args >= 3 && args[2] != ov_const_none) {
        if (!ov_obj_is_exception_type(exc)) {
            ov_raise_TypeError("instance exception may not have a separate value");
        }
        if (ov_obj_is_exception_instance(args[2]) && ov_obj_exception_match(args[2], exc)) {
            exc = args[2];
        } else {
            exc = ov_call_function_1(exc, args[2]);
        }
    }
    if (!is_exception(exc)) {
        raise_not_exception(exc);
    }
    if (gen_frame(as_gen(args[0]))->ip == nullptr) {
        // Nothing left to catch it: the exception comes straight back.
        nlr_jump(ov_make_raise_obj(exc));
    }
    return gen_resume_and_raise(args[0], ov_const_none, exc, false);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_throw_obj, 2, 4, gen_throw);

static ov_obj_t gen_close(ov_obj_t self) {
    ov_obj_t ret;
    ov_obj_t exit_exc = ov_obj_new_exception(&ov_type_GeneratorExit);
    switch (ov_obj_gen_resume(self, ov_const_none, exit_exc, &ret)) {
        case OV_VM_RETURN_YIELD: ov_raise_RuntimeError("generator ignored GeneratorExit");
        case OV_VM_RETURN_EXCEPTION:
            if (ov_obj_exception_match(ret, ov_obj_from_ptr(&ov_type_GeneratorExit))) {
                return ov_const_none;
            }
            nlr_jump(ret);
        default: return ov_const_none;
    }
}
static OV_DEFINE_CONST_FUN_OBJ_1(gen_close_obj, gen_close);

// Queues exc for the next resume and gives back what was queued before
// (None: nothing); None cancels a queued exception.
static ov_obj_t gen_pend_throw(ov_obj_t self, ov_obj_t exc) {
    ov_obj_gen_instance_t *g = as_gen(self);
    if (g->pend_exc == OV_NO_OBJECT) {
        ov_raise_ValueError("generator already executing");
    }
    if (exc != ov_const_none && !is_exception(exc)) {
        raise_not_exception(exc);
    }
    ov_obj_t prev = g->pend_exc;
    g->pend_exc = exc;
    return prev;
}
static OV_DEFINE_CONST_FUN_OBJ_2(gen_pend_throw_obj, gen_pend_throw);

static ov_obj_t coro_await(ov_obj_t self) { return self; }
static OV_DEFINE_CONST_FUN_OBJ_1(coro_await_obj, coro_await);

static void gen_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_gen_instance_t *g = as_gen(self);
    const char *fmt =
        g->base.type == &ov_type_coro_instance ? "<coroutine object '%q' at %p>" : "<generator object '%q' at %p>";
    ov_printf(print, fmt, ov_obj_fun_bc_get_name(gen_frame(g)->fun_bc), (void *)g);
}

static const ov_rom_map_elem_t gen_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_send), OV_ROM_PTR(&gen_send_obj)},
    {OV_ROM_QSTR(OV_QSTR_throw), OV_ROM_PTR(&gen_throw_obj)},
    {OV_ROM_QSTR(OV_QSTR_close), OV_ROM_PTR(&gen_close_obj)},
    {OV_ROM_QSTR(OV_QSTR_pend_throw), OV_ROM_PTR(&gen_pend_throw_obj)},
};
static OV_DEFINE_CONST_DICT(gen_locals_dict, gen_locals_table);

static const ov_rom_map_elem_t coro_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_send), OV_ROM_PTR(&gen_send_obj)},
    {OV_ROM_QSTR(OV_QSTR_throw), OV_ROM_PTR(&gen_throw_obj)},
    {OV_ROM_QSTR(OV_QSTR_close), OV_ROM_PTR(&gen_close_obj)},
    {OV_ROM_QSTR(OV_QSTR_pend_throw), OV_ROM_PTR(&gen_pend_throw_obj)},
    {OV_ROM_QSTR(OV_QSTR___await__), OV_ROM_PTR(&coro_await_obj)},
};
static OV_DEFINE_CONST_DICT(coro_locals_dict, coro_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_gen_instance, OV_QSTR_generator, OV_TYPEBIT_SELF_ITERATOR, iternext, gen_iternext,
                         print, gen_print, locals_dict, (ov_obj_dict_t *)&gen_locals_dict);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_coro_instance, OV_QSTR_coroutine, OV_TYPEBIT_SELF_ITERATOR, iternext, gen_iternext,
                         print, gen_print, locals_dict, (ov_obj_dict_t *)&coro_locals_dict);

// --- the generic resume ---------------------------------------------------------------------------

ov_vm_return_kind_t ov_resume(ov_obj_t obj, ov_obj_t send_value, ov_obj_t throw_value, ov_obj_t *ret_val) {
    if (ov_obj_is_gen_instance(obj)) {
        return ov_obj_gen_resume(obj, send_value, throw_value, ret_val);
    }
    ov_obj_t dest[3];
    if (throw_value == OV_NO_OBJECT) {
        const ov_obj_type_t *type = ov_obj_get_type(obj);
        unsigned iter_kind = type->flags & OV_TYPEBIT_ITER_MASK;
        bool native_next = iter_kind == OV_TYPEBIT_ITER_LINES || (iter_kind != 0 && OV_OBJ_TYPE_HAS_SLOT(type, iter));
        if (send_value == ov_const_none && native_next) {
            ov_obj_t value = ov_iternext(obj);
            if (value != OV_ITER_DONE) {
                *ret_val = value;
                return OV_VM_RETURN_YIELD;
            }
            ov_obj_t stop = ov_state_ctx.roots.stop_iteration_arg;
            *ret_val = stop == OV_NO_OBJECT ? ov_const_none : stop;
            return OV_VM_RETURN_NORMAL;
        }
        if (send_value == ov_const_none) {
            ov_load_method_maybe(obj, OV_QSTR___next__, dest);
            if (dest[0] != OV_NO_OBJECT) {
                *ret_val = ov_call_method_n_kw(0, 0, dest); // its StopIteration ends the delegation
                return OV_VM_RETURN_YIELD;
            }
        }
        ov_load_method(obj, OV_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = ov_call_method_n_kw(1, 0, dest);
        return OV_VM_RETURN_YIELD;
    }
    if (ov_obj_exception_match(throw_value, ov_obj_from_ptr(&ov_type_GeneratorExit))) {
        ov_load_method_maybe(obj, OV_QSTR_close, dest);
        if (dest[0] != OV_NO_OBJECT) {
            *ret_val = ov_call_method_n_kw(0, 0, dest);
            return OV_VM_RETURN_NORMAL;
        }
    } else {
        ov_load_method_maybe(obj, OV_QSTR_throw, dest);
        if (dest[0] != OV_NO_OBJECT) {
            dest[2] = throw_value;
            *ret_val = ov_call_method_n_kw(1, 0, dest);
            return OV_VM_RETURN_YIELD;
        }
    }
    ov_obj_t exc = ov_make_raise_obj(throw_value);
    if (ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_StopIteration))) {
        exc = ov_obj_new_exception_msg(&ov_type_RuntimeError, "generator raised StopIteration");
    }
    *ret_val = exc;
    return OV_VM_RETURN_EXCEPTION;
}
