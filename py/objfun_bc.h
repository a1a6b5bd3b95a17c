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
    ov_obj_base_t base;                    // function, or a generator/coroutine wrapper
    const ov_module_context_t *context;    // globals and constant tables
    ov_raw_code_t *const *child_table;     // the raw code's children
    const uint8_t *bytecode;               // the code block
    ov_obj_t extra_args[];                 // positional defaults, then the keyword-defaults dict
};

extern const ov_obj_type_t ov_type_fun_bc;

// The generator and coroutine wrappers come with generators; until then a
// function of such a raw code is a plain bytecode function.
extern const ov_obj_type_t ov_type_gen_wrap __attribute__((weak));
extern const ov_obj_type_t ov_type_coro_wrap __attribute__((weak));

// The function's name: its code-info name through the module's qstr table.
qstr ov_obj_fun_bc_get_name(const ov_obj_fun_bc_t *fun);
