// The glue between compiled code and running code: raw-code records (one
// per compiled scope, linked into a tree through their children tables),
// module contexts (the module whose globals the code runs in, plus the
// per-module qstr and object tables that operands index), and making a
// bytecode function object from a raw code.
//
// Invariant: a raw code handed to function creation is of kind BYTECODE and
// its fun_data is a complete code block (py/bc.h) whose qstr and object
// operands index the tables of the context it is bound to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/obj.h"

struct ov_obj_dict_t;

enum : uint8_t {
    OV_CODE_UNUSED = 0,
    OV_CODE_RESERVED = 1, // created with its scope, not filled yet
    OV_CODE_BYTECODE = 2,
    // 3..5 are reserved for native kinds, which this system does not build
};

struct ov_raw_code_t {
    uint8_t proto_fun_indicator[2]; // both 0: tells a raw code from a function object
    uint8_t kind;                   // OV_CODE_*
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;  // the code block
    ov_raw_code_t **children; // raw codes of the scopes nested directly in this one
    size_t n_children;        // entries in children (for dumps and writers)
    size_t fun_data_len;      // bytes in fun_data (for dumps and writers)
    ov_bc_call_info_t call;   // fun_data's call prelude, packed when the bytecode is assigned
};

struct ov_module_constants_t {
    qstr_short_t *qstr_table; // entry 0 is the source file name
    ov_obj_t *obj_table;      // in the same heap block, after the qstr table rounded up to words
    size_t n_qstr;            // entries, for dumps and writers
    size_t n_obj;
};

struct ov_module_context_t {
    ov_obj_t module; // a module object: its globals are where the code runs
    ov_module_constants_t constants;
};

// The module object a context names: base then globals (the module type's layout).
struct ov_module_context_module_t {
    ov_obj_base_t base;
    ov_obj_dict_t *globals;
};
static inline ov_obj_dict_t *ov_module_context_globals(const ov_module_context_t *context) {
    return ((ov_module_context_module_t *)context->module)->globals;
}
// A context with a fresh module object around globals and empty tables.
ov_module_context_t *ov_module_context_new(ov_obj_dict_t *globals);

// A zeroed record of kind RESERVED.
ov_raw_code_t *ov_emit_glue_new_raw_code();
// Fills rc: kind BYTECODE, the generator bit from flag 0x01, async from 0x10.
void ov_emit_glue_assign_bytecode(ov_raw_code_t *rc, const uint8_t *code, size_t code_len, ov_raw_code_t **children,
                                  size_t n_children, unsigned scope_flags);

// A function for rc in context.  def_args, when given, points at the pair
// (defaults tuple or NULL, keyword-defaults dict or NULL).
ov_obj_t ov_make_function_from_proto_fun(const ov_raw_code_t *rc, const ov_module_context_t *context,
                                         const ov_obj_t *def_args);
// n_closed_over: the cell count in the low 8 bits; bit 8 set when the two
// default slots precede the cells in args.
ov_obj_t ov_make_closure_from_proto_fun(const ov_raw_code_t *rc, const ov_module_context_t *context,
                                        size_t n_closed_over, const ov_obj_t *args);
