// Raw codes, module contexts and function creation (see py/emitglue.h).
//
// Invariant: a function object copies what it needs from the defaults it
// is given (positional values, the keyword dict) and keeps pointers only to
// the raw code's immutable parts (code block, children) and the context.
#include "py/emitglue.h"

#include <cstdio>
#include <cstdlib>

#include "py/bc.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun_bc.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Closure objects (py/objclosure.cpp).
ov_obj_t ov_obj_new_closure(ov_obj_t fun, size_t n_closed, const ov_obj_t *closed);

// The context keeps the globals pointer itself, so the dict is shared with whoever passed it in.
// The constants stay zeroed, and the tables must be filled before code whose operands index them
// can run.
ov_module_context_t *ov_module_context_new(ov_obj_dict_t *globals) {
    ov_module_context_t *context = m_new0(ov_module_context_t, 1);
    ov_module_context_module_t *module = m_new0(ov_module_context_module_t, 1);
    module->base.type = &ov_type_module;
    module->globals = globals;
    context->module = ov_obj_from_ptr(module);
    return context;
}

ov_raw_code_t *ov_emit_glue_new_raw_code() {
    ov_raw_code_t *rc = m_new0(ov_raw_code_t, 1);
    rc->kind = OV_CODE_RESERVED;
    return rc;
}

// Stores code and children as pointers without copying, so both must live as long as rc and the
// functions made from it.
void ov_emit_glue_assign_bytecode(ov_raw_code_t *rc, const uint8_t *code, size_t code_len, ov_raw_code_t **children,
                                  size_t n_children, unsigned scope_flags) {
    rc->kind = OV_CODE_BYTECODE;
    rc->is_generator = (scope_flags & OV_SCOPE_FLAG_GENERATOR) != 0;
    // The comparison matters: the flag is 0x10, and storing that directly in a one-bit field would
    // keep only its low bit, 0.
    rc->is_async = (scope_flags & OV_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = code_len;
    rc->children = children;
    rc->n_children = n_children;
    ov_bc_pack_call_prelude(code, &rc->call);
}

ov_obj_t ov_make_function_from_proto_fun(const ov_raw_code_t *rc, const ov_module_context_t *context,
                                         const ov_obj_t *def_args) {
    // A record still RESERVED has a null fun_data, so it must be stopped before a function is
    // built on it.
    if (rc->kind != OV_CODE_BYTECODE) {
        // A compiler fault: nothing valid can run from here.
        fprintf(stderr, "internal error: function from a raw code of kind %u\n", (unsigned)rc->kind);
        abort();
    }
    size_t n_def = 0;
    ov_obj_t *def_items = nullptr;
    ov_obj_t kw_dict = OV_NO_OBJECT;
    if (def_args != nullptr) {
        if (def_args[0] != OV_NO_OBJECT) {
            ov_obj_tuple_get(def_args[0], &n_def, &def_items);
        }
        kw_dict = def_args[1];
    }
    // One allocation holds the object and its defaults. Three positional defaults plus a dict give
    // 4 slots, with the dict in extra_args[3]; the dict goes in by reference, not as a copy.
    size_t n_extra = n_def + (kw_dict != OV_NO_OBJECT ? 1 : 0);
    ov_obj_fun_bc_t *fun = (ov_obj_fun_bc_t *)m_malloc(sizeof(ov_obj_fun_bc_t) + n_extra * sizeof(ov_obj_t));
    const ov_obj_type_t *type = &ov_type_fun_bc;
    // Async is tested first, so a scope with both bits set gets the coroutine wrapper.
    if (rc->is_async) {
        type = &ov_type_coro_wrap;
    } else if (rc->is_generator) {
        type = &ov_type_gen_wrap;
    }
    fun->base.type = type;
    fun->context = context;
    fun->rc = rc;
    fun->bytecode = rc->fun_data;
    for (size_t i = 0; i < n_def; ++i) {
        fun->extra_args[i] = def_items[i];
    }
    if (kw_dict != OV_NO_OBJECT) {
        fun->extra_args[n_def] = kw_dict;
    }
    return ov_obj_from_ptr(fun);
}

ov_obj_t ov_make_closure_from_proto_fun(const ov_raw_code_t *rc, const ov_module_context_t *context,
                                        size_t n_closed_over, const ov_obj_t *args) {
    ov_obj_t fun;
    // For example, 0x102 means two cells with defaults: args[0] and args[1] are the default pair,
    // args[2] and args[3] the cells.
    if (n_closed_over & 0x100) {
        fun = ov_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = ov_make_function_from_proto_fun(rc, context, nullptr);
    }
    // The mask strips the defaults flag, which leaves room for at most 255 cells.
    return ov_obj_new_closure(fun, n_closed_over & 0xFF, args);
}
