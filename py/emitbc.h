// The bytecode emitter: the compiler drives it through the passes of one
// scope and it lays out that scope's code block (py/bc.h).
//
//   scope pass       nothing is written; only the generator flag matters
//   stack-size pass  every operation adjusts the depth counter; jumps are
//                    taken as 2 bytes; labels and jump sites are recorded
//   code-size pass   the full layout without storing bytes; at its end one
//                    block for the code is allocated
//   emit pass        bytes are written; repeated until the sizes hold still
//
// Invariant: from one pass to the next a jump's form can only shrink, so
// label offsets never grow: a forward jump picks its form from the distance
// measured in the previous pass (an upper bound of the true one), a backward
// jump from the distance in this pass.  When two emit passes agree on the
// sizes, every jump and label agrees too and the written block is exact.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/scope.h"

enum : uint8_t {
    OV_PASS_SCOPE = 1,
    OV_PASS_STACK_SIZE = 2,
    OV_PASS_CODE_SIZE = 3,
    OV_PASS_EMIT = 4,
};

// Kinds of the operations (see the compiler).
enum : int {
    OV_EMIT_IDOP_GLOBAL_NAME = 0, // LOAD_NAME & co
    OV_EMIT_IDOP_GLOBAL_GLOBAL = 1,
    OV_EMIT_IDOP_LOCAL_FAST = 0,
    OV_EMIT_IDOP_LOCAL_DEREF = 1,
    OV_EMIT_ATTR_LOAD = 0,
    OV_EMIT_ATTR_STORE = 1,
    OV_EMIT_ATTR_DELETE = 2,
    OV_EMIT_BUILD_TUPLE = 0,
    OV_EMIT_BUILD_LIST = 1,
    OV_EMIT_BUILD_MAP = 2,
    OV_EMIT_BUILD_SET = 3,
    OV_EMIT_BUILD_SLICE = 4,
    OV_EMIT_SETUP_BLOCK_WITH = 0,
    OV_EMIT_SETUP_BLOCK_EXCEPT = 1,
    OV_EMIT_SETUP_BLOCK_FINALLY = 2,
    OV_EMIT_IMPORT_NAME = 0,
    OV_EMIT_IMPORT_FROM = 1,
    OV_EMIT_IMPORT_STAR = 2,
    OV_EMIT_YIELD_VALUE = 0,
    OV_EMIT_YIELD_FROM = 1,
};

// A for loop's break label carries this flag: breaking out must drop the
// loop's 4 iterator slots.
constexpr uint16_t OV_EMIT_BREAK_FROM_FOR = 0x8000;
// Slots every exception handler may use above the depth where it was set up
// (the exception, and the values the unwinder pushes).
constexpr int OV_EMIT_HANDLER_RESERVE = 4;

// The per-module tables and the current scope's children.
struct ov_emit_common_t {
    uint8_t pass;
    size_t ct_cur_child;      // MAKE_* instructions emitted so far in this pass
    size_t n_children;        // entries of children (counted in the stack-size pass)
    ov_raw_code_t **children; // allocated in the code-size pass, filled in the emit pass
    ov_map_t qstr_map;        // qstr -> table index (small int)
    size_t const_obj_len;
    size_t const_obj_alloc;
    ov_obj_t *const_obj_list;
    size_t const_hash_alloc; // power of two; 0 before the first constant
    uint32_t *const_hash;    // open addressing: index + 1, 0 free
};

void ov_emit_common_init(ov_emit_common_t *common, qstr source_file);
size_t ov_emit_common_use_qstr(ov_emit_common_t *common, qstr q);
// Reuses an entry only when strictly equal: same type and value, tuples
// item by item, floats also in the sign of zero (NaN by its word).
size_t ov_emit_common_use_const_obj(ov_emit_common_t *common, ov_obj_t obj);
// Strict equality of two constants (the rule above).
bool ov_emit_const_equal(ov_obj_t a, ov_obj_t b);

struct ov_emit_t;

ov_emit_t *ov_emit_bc_new(ov_emit_common_t *common);
void ov_emit_bc_free(ov_emit_t *emit);
void ov_emit_bc_set_max_num_labels(ov_emit_t *emit, size_t max_num_labels);

void ov_emit_bc_start_pass(ov_emit_t *emit, uint8_t pass, scope_t *scope);
// False: the emit pass must be repeated.  *overflow is set (and the code is
// not attached) when a stable pass has a jump beyond the 2-byte form.
bool ov_emit_bc_end_pass(ov_emit_t *emit, bool *overflow);
bool ov_emit_bc_last_emit_was_return_value(ov_emit_t *emit);
void ov_emit_bc_adjust_stack_size(ov_emit_t *emit, int delta);
int ov_emit_bc_get_stack_size(ov_emit_t *emit);
void ov_emit_bc_set_source_line(ov_emit_t *emit, size_t line);

void ov_emit_bc_label_assign(ov_emit_t *emit, size_t label);
void ov_emit_bc_load_const_tok(ov_emit_t *emit, unsigned tok);
void ov_emit_bc_load_const_small_int(ov_emit_t *emit, ov_int_t value);
void ov_emit_bc_load_const_str(ov_emit_t *emit, qstr q);
void ov_emit_bc_load_const_obj(ov_emit_t *emit, ov_obj_t obj);
void ov_emit_bc_load_null(ov_emit_t *emit);
void ov_emit_bc_load_local(ov_emit_t *emit, qstr q, size_t local, int kind);
void ov_emit_bc_load_global(ov_emit_t *emit, qstr q, int kind);
void ov_emit_bc_load_method(ov_emit_t *emit, qstr q, bool is_super);
void ov_emit_bc_load_build_class(ov_emit_t *emit);
void ov_emit_bc_store_local(ov_emit_t *emit, qstr q, size_t local, int kind);
void ov_emit_bc_store_global(ov_emit_t *emit, qstr q, int kind);
void ov_emit_bc_delete_local(ov_emit_t *emit, qstr q, size_t local, int kind);
void ov_emit_bc_delete_global(ov_emit_t *emit, qstr q, int kind);
void ov_emit_bc_attr(ov_emit_t *emit, qstr q, int kind);
void ov_emit_bc_subscr(ov_emit_t *emit, int kind);
void ov_emit_bc_dup_top(ov_emit_t *emit);
void ov_emit_bc_dup_top_two(ov_emit_t *emit);
void ov_emit_bc_pop_top(ov_emit_t *emit);
void ov_emit_bc_rot_two(ov_emit_t *emit);
void ov_emit_bc_rot_three(ov_emit_t *emit);
void ov_emit_bc_jump(ov_emit_t *emit, size_t label);
void ov_emit_bc_pop_jump_if(ov_emit_t *emit, bool cond, size_t label);
void ov_emit_bc_jump_if_or_pop(ov_emit_t *emit, bool cond, size_t label);
void ov_emit_bc_unwind_jump(ov_emit_t *emit, size_t label, size_t depth);
void ov_emit_bc_setup_block(ov_emit_t *emit, size_t label, int kind);
void ov_emit_bc_with_cleanup(ov_emit_t *emit, size_t label);
void ov_emit_bc_end_finally(ov_emit_t *emit);
void ov_emit_bc_get_iter(ov_emit_t *emit, bool use_stack);
void ov_emit_bc_for_iter(ov_emit_t *emit, size_t label);
void ov_emit_bc_for_iter_end(ov_emit_t *emit);
void ov_emit_bc_pop_except_jump(ov_emit_t *emit, size_t label);
void ov_emit_bc_unary_op(ov_emit_t *emit, unsigned op);
void ov_emit_bc_binary_op(ov_emit_t *emit, unsigned op);
void ov_emit_bc_build(ov_emit_t *emit, size_t n, int kind);
void ov_emit_bc_store_map(ov_emit_t *emit);
void ov_emit_bc_store_comp(ov_emit_t *emit, int kind, size_t index);
void ov_emit_bc_unpack_sequence(ov_emit_t *emit, size_t n);
void ov_emit_bc_unpack_ex(ov_emit_t *emit, size_t left, size_t right);
void ov_emit_bc_make_function(ov_emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void ov_emit_bc_make_closure(ov_emit_t *emit, scope_t *scope, size_t n_closed, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void ov_emit_bc_call_function(ov_emit_t *emit, size_t n_pos, size_t n_kw, unsigned star_flags);
void ov_emit_bc_call_method(ov_emit_t *emit, size_t n_pos, size_t n_kw, unsigned star_flags);
void ov_emit_bc_return_value(ov_emit_t *emit);
void ov_emit_bc_raise_varargs(ov_emit_t *emit, size_t n);
void ov_emit_bc_yield(ov_emit_t *emit, int kind);
// IMPORT_NAME q, IMPORT_FROM q or IMPORT_STAR (q unused).
void ov_emit_bc_import(ov_emit_t *emit, qstr q, int kind);
// The VM pushes the exception when a handler starts.
void ov_emit_bc_start_except_handler(ov_emit_t *emit);
// The handler's exception has been consumed by its END_FINALLY.
void ov_emit_bc_end_except_handler(ov_emit_t *emit);
