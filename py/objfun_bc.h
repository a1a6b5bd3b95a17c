// Bytecode function objects: a code block bound to a module context, with
// the defaults copied in.  Calling one is the virtual machine's work (its
// call slot binds the arguments and runs the code).
//
// Invariant: extra_args holds exactly n_def_pos_args default values (the
// count in the signature), then the keyword-defaults dict when the scope
// has keyword-only defaults (signature flag 0x08).
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"

struct ov_obj_fun_bc_t {
    ov_obj_base_t base;                 // function, or a generator/coroutine wrapper
    const ov_module_context_t *context; // globals and constant tables
    const ov_raw_code_t *rc;            // the raw code: its children and packed call prelude
    const uint8_t *bytecode;            // the code block
    ov_obj_t extra_args[];              // positional defaults, then the keyword-defaults dict
};

extern const ov_obj_type_t ov_type_fun_bc;

// What a call of fun needs of its prelude.
static inline void ov_obj_fun_bc_call_prelude(const ov_obj_fun_bc_t *fun, ov_bc_call_prelude_t *prelude) {
    ov_bc_unpack_call_prelude(fun->bytecode, &fun->rc->call, prelude);
}

// The generator and coroutine wrappers (py/objgenerator.cpp): a function of
// a generator or async raw code gets one of these types.
extern const ov_obj_type_t ov_type_gen_wrap;
extern const ov_obj_type_t ov_type_coro_wrap;

struct ov_print_t;
// The print and attribute slots of bytecode functions, shared with the wrappers.
void ov_obj_fun_bc_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind);
void ov_obj_fun_bc_attr(ov_obj_t self, qstr attr, ov_obj_t *dest);

// The function's name: its code-info name through the module's qstr table.
qstr ov_obj_fun_bc_get_name(const ov_obj_fun_bc_t *fun);
