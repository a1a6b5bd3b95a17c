// Scopes of the compiler: one record per module, class body, function,
// lambda and comprehension, each with its identifiers and how each name is
// reached (local slot, closure cell, free variable passed in, or a
// global/name lookup).
//
// Invariant: after the compiler's scope pass and local numbering, every
// LOCAL or CELL identifier and every parameter of a function-like scope has
// a distinct local number below num_locals; FREE identifiers are numbered
// first (0..n_free-1) in the order their parent lists them, and are counted
// in num_pos_args because they are passed in as leading arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/parse.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
// Kinds from here on get fast locals.
constexpr scope_kind_t SCOPE_FUNC_LIKE_START = SCOPE_LAMBDA;

enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint16_t {
    OV_EMIT_OPT_NONE = 0,
    OV_EMIT_OPT_BYTECODE = 1,
};

struct id_info_t {
    uint8_t kind;       // id_info_kind_t
    uint8_t flags;      // ID_FLAG_*
    uint16_t local_num; // slot, for LOCAL, CELL, FREE and parameters
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;         // lexically enclosing scope, NULL for the module
    scope_t *next;           // next scope in creation order
    ov_parse_node_t pn;      // funcdef, lambdef, classdef, comp_for's owner, or the root
    ov_raw_code_t *raw_code; // filled by the emitter
    uint16_t simple_name;    // qstr
    uint16_t scope_flags;    // OV_SCOPE_FLAG_*
    uint16_t emit_options;   // OV_EMIT_OPT_*
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;     // deepest value stack, from the emitter
    uint16_t exc_stack_size; // deepest handler nesting
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info; // in order of first appearance
};

static inline bool scope_is_func_like(const scope_t *scope) { return scope->kind >= SCOPE_FUNC_LIKE_START; }

// A zero-filled scope with its raw code; pn is a funcdef/lambdef/classdef
// (its name child gives the simple name) or any other node.
scope_t *scope_new(scope_kind_t kind, ov_parse_node_t pn, unsigned emit_options);
void scope_free(scope_t *scope);

// The identifier of qst, added with kind when absent (*added tells which).
// The array may move: an id_info_t pointer is good until the next add.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added);
id_info_t *scope_find(scope_t *scope, qstr qst);
id_info_t *scope_find_global(scope_t *scope, qstr qst); // in the module scope

// The closure check for id (GLOBAL_IMPLICIT in scope): when an enclosing
// function-like or class scope binds the name, id becomes FREE and every
// scope in between passes it on (FREE), the binding one holding it as CELL.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// Local numbering after the scope pass (see the invariant above).
void scope_compute_local_numbers(scope_t *scope);

struct ov_print_t;
// One line per identifier, for tests and tools:
//   SCOPE NAME KIND flags=0xFF pos=A kwonly=K def=D locals=N line=L
//     id NAME KIND [local=N] [param] [star] [dblstar]
void scope_print(const ov_print_t *print, const scope_t *scope);
