// The compiler (see py/compile.h): scope creation, name resolution, and code
// generation for every statement and expression kind, driving the bytecode
// emitter through its passes.
//
// Every pass walks the same nodes in the same order and makes the same
// emitter calls, so labels, jump sites and child indices line up between
// passes.  Recursion follows the tree; each recursive entry checks the
// machine stack and turns exhaustion into the pending error instead of
// running off the end.
#include "py/compile.h"

#include <cstdio>
#include <cstdlib>

#include "py/bc.h"
#include "py/emitbc.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/state.h"
#include "py/vstr.h"

namespace {

// Turns a parse tree into bytecode by walking each scope several times through one emitter.
// ov_compile_to_raw_code starts with the module scope and runs a scope pass that records names and
// appends nested scopes to a list; names are then resolved and numbered, and each scope goes
// through the stack-size, code-size and emit passes. Within a pass compile_scope resets the
// per-scope state and compile_node picks a handler by the node's rule. Handlers share one
// compiler_t, which also holds the first error; that error is raised at the very end, once the
// compiler's memory has been released.
constexpr uint16_t NO_LABEL = 0xFFFF;
// The star bitmap of a call is a small int: stars at argument 30 and up do not fit.
constexpr size_t STAR_ARG_LIMIT = 30;
// The checks use >=, so 255 is the largest count or index accepted and 256 gives "too many args".
// It applies to argument counts, captured variables, cell numbers and the targets before a star in
// an unpacking.
constexpr size_t BYTE_ARG_LIMIT = 256;

// Lives on the C stack for one call of ov_compile_to_raw_code. compile_scope resets the label,
// loop and exception-level fields for each scope and pass; the error, the scope list and
// emit_common last for the whole compilation.
struct compiler_t {
    // When set, expression statements at module level hand their value to __repl_print__ instead
    // of dropping it. Inside functions and classes the flag changes nothing.
    bool is_repl;
    // Names are recorded and child scopes created only while this is OV_PASS_SCOPE. Later passes
    // read what that pass left in the scopes and in the parse nodes.
    uint8_t pass;
    bool have_star;         // a * was seen in the parameter list being walked
    ov_obj_t compile_error; // the pending exception, or NULL
    size_t compile_error_line;
    size_t cur_line; // line of the innermost struct node being compiled
    // Restarts at 0 for each scope and pass, so a construct gets the same number whenever it is
    // walked. The highest value reached in the scope pass sizes the emitter's label table.
    size_t next_label;
    // Counts the keyword-only defaults stored so far for the parameter list being compiled. The
    // step from 0 to 1 is the moment when the positional defaults are packed and the dict is
    // created.
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label; // NO_LABEL outside loops; a for loop's carries the flag
    uint16_t continue_label;
    // Number of exception blocks open at the point being compiled. A scope has to end with it back
    // at 0, which compile_scope checks when no error is pending.
    uint16_t cur_except_level;
    // The value cur_except_level had when the innermost loop began. The difference between the two
    // is how many blocks a break or continue has to leave.
    uint16_t break_continue_except_level;
    // Owns the scopes, linked in the order they were created, with the module first. A parent
    // therefore comes before its children, which name resolution relies on; free_scopes releases
    // the list.
    scope_t *scope_head;
    scope_t *scope_cur;
    ov_emit_t *emit;
    // Shared by the scopes of one module: the qstr and constant-object tables collected here
    // become the module context's tables when compilation succeeds.
    ov_emit_common_t emit_common;
};

typedef ov_parse_node_struct_t pns_t;

inline size_t pns_kind(const pns_t *pns) { return ov_parse_node_struct_kind(pns); }
inline size_t pns_num(const pns_t *pns) { return ov_parse_node_struct_num_nodes(pns); }
inline bool is_kind(ov_parse_node_t pn, size_t rule) { return ov_parse_node_is_struct_kind(pn, rule); }
// Does not test the node itself, so the caller must know from the grammar or an earlier check that
// pn is a leaf. String leaves go through it too, since their argument is also a qstr.
inline qstr id_of(ov_parse_node_t pn) { return ov_parse_node_leaf_arg(pn); }

// --- errors -----------------------------------------------------------------------------

void compile_error_obj(compiler_t *comp, ov_parse_node_t pn, ov_obj_t exc) {
    if (comp->compile_error != OV_NO_OBJECT) {
        return; // only the first error counts
    }
    comp->compile_error = exc;
    size_t line = comp->cur_line;
    if (ov_parse_node_is_struct(pn) && ov_parse_node_struct(pn)->source_line != 0) {
        line = ov_parse_node_struct(pn)->source_line;
    }
    comp->compile_error_line = line;
}

// Tests for a pending error before building the exception, so a second error does not allocate an
// object that compile_error_obj would drop. It returns normally, and the caller has to stop by
// itself.
void compile_syntax_error(compiler_t *comp, ov_parse_node_t pn, ov_rom_error_text_t msg) {
    if (comp->compile_error == OV_NO_OBJECT) {
        compile_error_obj(comp, pn, ov_obj_new_exception_msg(&ov_type_SyntaxError, msg));
    }
}

// True while the machine stack has room for one more level of recursion;
// otherwise the pending error becomes RuntimeError and the caller returns.
bool stack_ok(compiler_t *comp) {
    // The stack grows downwards, so the depth is top minus sp. If sp is not below top the depth
    // counts as 0, because the unsigned subtraction would otherwise wrap to a huge value and
    // report exhaustion.
    char *sp = OV_CURRENT_SP();
    char *top = ov_state_ctx.thread.stack_top;
    size_t used = sp < top ? (size_t)(top - sp) : 0;
    if (used < ov_state_ctx.thread.stack_limit) {
        return true;
    }
    // An earlier error is kept, but the answer is still false, so the recursion ends in either
    // case.
    if (comp->compile_error == OV_NO_OBJECT) {
        compile_error_obj(comp, OV_PARSE_NODE_NULL,
                          ov_obj_new_exception_msg(&ov_type_RuntimeError, "maximum recursion depth exceeded"));
    }
    return false;
}

// A handler must request its labels in the same order in each pass. One label requested in some
// passes only would shift the numbers of all later labels in the scope.
size_t comp_next_label(compiler_t *comp) { return comp->next_label++; }

// --- scopes -------------------------------------------------------------------------------

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ov_parse_node_t pn, unsigned emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    // The scope being walked becomes the parent. For the module scope scope_cur is still null,
    // which gives the parent chain its end.
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        // Appends at the tail. The scope pass loop in ov_compile_to_raw_code reads next after
        // walking a scope, so scopes added during that walk are reached in the same loop.
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

// Records the deepest nesting as well as the current one: two try statements inside each other
// raise exc_stack_size to 2, and it stays 2 after both are left. Each call needs a matching
// compile_decrease_except_level on the path that completes normally.
void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) { comp->cur_except_level -= 1; }

// --- names --------------------------------------------------------------------------------

enum id_op_t { ID_LOAD, ID_STORE, ID_DELETE };

// Central point for a name that is read, bound or deleted. The scope pass only classifies the
// name; later passes look the classification up and choose the instruction from it.
void compile_id_op(compiler_t *comp, qstr qst, id_op_t op) {
    scope_t *scope = comp->scope_cur;
    ov_emit_t *emit = comp->emit;
    // A binding anywhere makes the name local to the whole function. In a function that prints x
    // and then assigns x = 1, the read adds x as an implicit global and the store turns that entry
    // into a local, so the later passes compile the read as a local too. In module and class
    // scopes the entry becomes an assigned global instead.
    if (comp->pass == OV_PASS_SCOPE) {
        id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, nullptr);
        if (op != ID_LOAD && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = scope_is_func_like(scope) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
        }
        return;
    }
    // A name without an entry is treated as a global: the explicit form in function-like scopes,
    // the implicit form in module and class scopes.
    id_info_t *id = scope_find(scope, qst);
    uint8_t kind = id == nullptr ? (uint8_t)(scope_is_func_like(scope) ? ID_INFO_KIND_GLOBAL_EXPLICIT
                                                                       : ID_INFO_KIND_GLOBAL_IMPLICIT)
                                 : id->kind;
    int form;
    switch (kind) {
        case ID_INFO_KIND_LOCAL:
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE:
            // A plain local sits directly in its slot. Cell and free variables hold a cell in the
            // slot, so they need the deref form to reach the value behind it.
            form = kind == ID_INFO_KIND_LOCAL ? OV_EMIT_IDOP_LOCAL_FAST : OV_EMIT_IDOP_LOCAL_DEREF;
            if (op == ID_LOAD) {
                ov_emit_bc_load_local(emit, qst, id->local_num, form);
            } else if (op == ID_STORE) {
                ov_emit_bc_store_local(emit, qst, id->local_num, form);
            } else {
                ov_emit_bc_delete_local(emit, qst, id->local_num, form);
            }
            return;
        case ID_INFO_KIND_GLOBAL_EXPLICIT: form = OV_EMIT_IDOP_GLOBAL_GLOBAL; break;
        default: form = OV_EMIT_IDOP_GLOBAL_NAME; break;
    }
    if (op == ID_LOAD) {
        ov_emit_bc_load_global(emit, qst, form);
    } else if (op == ID_STORE) {
        ov_emit_bc_store_global(emit, qst, form);
    } else {
        ov_emit_bc_delete_global(emit, qst, form);
    }
}

void compile_load_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_LOAD); }
void compile_store_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_STORE); }
void compile_delete_id(compiler_t *comp, qstr qst) { compile_id_op(comp, qst, ID_DELETE); }

// --- forward declarations ---------------------------------------------------------------------

void compile_node(compiler_t *comp, ov_parse_node_t pn);
void c_if_cond(compiler_t *comp, ov_parse_node_t pn, bool jump_if, size_t label);
// An augmented assignment passes the same target to c_assign twice. ASSIGN_AUG_LOAD evaluates the
// object and index once and leaves them under the loaded value; ASSIGN_AUG_STORE consumes them. So
// a[f()] += 1 calls f once.
enum assign_kind_t { ASSIGN_STORE, ASSIGN_AUG_LOAD, ASSIGN_AUG_STORE };
void c_assign(compiler_t *comp, ov_parse_node_t pn, assign_kind_t kind);
void compile_trailer_paren_helper(compiler_t *comp, ov_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);
void compile_atom_expr_trailers(compiler_t *comp, ov_parse_node_t pn_atom, ov_parse_node_t pn_trailers,
                                size_t skip_last);
void compile_subscript(compiler_t *comp, ov_parse_node_t pn);

// Stops at the first error itself, because compile_node keeps walking in the scope pass even when
// an error is pending.
void compile_generic_all_nodes(compiler_t *comp, pns_t *pns) {
    for (size_t i = 0; i < pns_num(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
        if (comp->compile_error != OV_NO_OBJECT) {
            return;
        }
    }
}

// items, then BUILD_TUPLE/LIST/SET; a star item is an error
void compile_build_items(compiler_t *comp, ov_parse_node_t *items, size_t n, int kind) {
    // Star items need no test here: compile_node sends them to compile_star_expr, which reports
    // the error. The values are pushed in source order, and the build instruction takes n of them.
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, items[i]);
    }
    ov_emit_bc_build(comp->emit, n, kind);
}

void compile_generic_tuple(compiler_t *comp, pns_t *pns) {
    compile_build_items(comp, pns->nodes, pns_num(pns), OV_EMIT_BUILD_TUPLE);
}

// --- assignment ----------------------------------------------------------------------------

void c_assign_tuple(compiler_t *comp, ov_parse_node_t *items, size_t n) {
    // star == n means that no star was found. For "a, *b, c" n is 3 and star becomes 1, so the
    // unpack gets one target before the star and 3 - 1 - 1 = 1 after it.
    size_t star = n;
    for (size_t i = 0; i < n; ++i) {
        if (is_kind(items[i], RULE_star_expr)) {
            if (star != n) {
                compile_syntax_error(comp, items[i], "multiple *x in assignment");
                return;
            }
            star = i;
        }
    }
    if (star == n) {
        ov_emit_bc_unpack_sequence(comp->emit, n);
    } else {
        // The number of targets before the star must stay below 256, so a star at index 255 is
        // accepted and one at index 256 is an error.
        if (star >= BYTE_ARG_LIMIT) {
            compile_syntax_error(comp, items[star], "too many args");
            return;
        }
        ov_emit_bc_unpack_ex(comp->emit, star, n - star - 1);
    }
    // Targets are stored from left to right, so the unpack instruction has to leave the value for
    // the first target on top of the stack.
    for (size_t i = 0; i < n; ++i) {
        if (i == star) {
            c_assign(comp, ov_parse_node_struct(items[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, items[i], ASSIGN_STORE);
        }
    }
}

// The target of an atom with trailers: everything but the last trailer is
// an ordinary expression; the last decides the store.
void c_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind) {
    ov_parse_node_t pn_trailers = pns->nodes[1];
    ov_parse_node_t last;
    if (is_kind(pn_trailers, RULE_atom_expr_trailers)) {
        pns_t *t = ov_parse_node_struct(pn_trailers);
        last = t->nodes[pns_num(t) - 1];
    } else {
        last = pn_trailers;
    }
    // A call as the last trailer yields a value, not a place, so "f() = 1" and "a.g() = 1" end
    // here. Calls earlier in the chain are fine: "f().x = 1" stores an attribute on the result.
    if (is_kind(last, RULE_trailer_paren) || !ov_parse_node_is_struct(last)) {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "can't assign to expression");
        return;
    }
    pns_t *plast = ov_parse_node_struct(last);
    if (kind == ASSIGN_AUG_STORE) {
        // object (and index) are still on the stack under the new value
        if (pns_kind(plast) == RULE_trailer_period) {
            // The stack is [object, value] for an attribute and [object, index, value] for a
            // subscript. The rotation moves the new value below the others, giving [value, object]
            // or [value, object, index], the same layout that an ordinary store sees.
            ov_emit_bc_rot_two(comp->emit);
            ov_emit_bc_attr(comp->emit, id_of(plast->nodes[0]), OV_EMIT_ATTR_STORE);
        } else {
            ov_emit_bc_rot_three(comp->emit);
            ov_emit_bc_subscr(comp->emit, OV_EMIT_ATTR_STORE);
        }
        return;
    }
    // Skipping one trailer leaves the container on the stack. For "a.b[i] = v" this emits the load
    // of a.b, and the code below adds the index and the store.
    compile_atom_expr_trailers(comp, pns->nodes[0], pn_trailers, 1);
    if (pns_kind(plast) == RULE_trailer_period) {
        if (kind == ASSIGN_AUG_LOAD) {
            // Keeps a copy of the object for the later ASSIGN_AUG_STORE call, as the attribute
            // load uses up the one on top. The subscript branch duplicates both object and index
            // for the same reason.
            ov_emit_bc_dup_top(comp->emit);
            ov_emit_bc_attr(comp->emit, id_of(plast->nodes[0]), OV_EMIT_ATTR_LOAD);
        } else {
            ov_emit_bc_attr(comp->emit, id_of(plast->nodes[0]), OV_EMIT_ATTR_STORE);
        }
    } else if (pns_kind(plast) == RULE_trailer_bracket) {
        compile_subscript(comp, plast->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            ov_emit_bc_dup_top_two(comp->emit);
            ov_emit_bc_subscr(comp->emit, OV_EMIT_ATTR_LOAD);
        } else {
            ov_emit_bc_subscr(comp->emit, OV_EMIT_ATTR_STORE);
        }
    } else {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "can't assign to expression");
    }
}

// Stores the value on top of the stack into a target, or loads from the target for
// ASSIGN_AUG_LOAD. Nested targets such as "(a, (b, c))" recurse through c_assign_tuple, hence the
// stack check. Shapes that fall out of the switch are reported as unassignable.
void c_assign(compiler_t *comp, ov_parse_node_t pn, assign_kind_t kind) {
    if (!stack_ok(comp)) {
        return;
    }
    if (ov_parse_node_is_id(pn)) {
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, id_of(pn));
        } else {
            compile_store_id(comp, id_of(pn));
        }
        return;
    }
    if (!ov_parse_node_is_struct(pn)) {
        compile_syntax_error(comp, pn, "can't assign to expression");
        return;
    }
    pns_t *pns = ov_parse_node_struct(pn);
    switch (pns_kind(pns)) {
        case RULE_atom_expr_normal: c_assign_atom_expr(comp, pns, kind); return;
        case RULE_testlist_star_expr:
        case RULE_exprlist:
        case RULE_testlist:
            // Only a plain store can spread over several targets. The augmented kinds need one
            // place that can be read and written back, so they go to the error at the end.
            if (kind != ASSIGN_STORE) {
                break;
            }
            c_assign_tuple(comp, pns->nodes, pns_num(pns));
            return;
        case RULE_atom_paren:
        case RULE_atom_bracket: {
            if (kind != ASSIGN_STORE) {
                break;
            }
            ov_parse_node_t inner = pns->nodes[0];
            // An empty target list such as "[] = v" still emits an unpack of zero items, so the
            // value is consumed from the stack and its length is checked at run time.
            if (ov_parse_node_is_null(inner)) {
                ov_emit_bc_unpack_sequence(comp->emit, 0);
                return;
            }
            if (is_kind(inner, RULE_testlist_comp)) {
                pns_t *tc = ov_parse_node_struct(inner);
                // A two-child testlist_comp whose second child is a comp_for is a comprehension,
                // not a pair. c_del_stmt and compile_atom_sequence tell the two apart with the
                // same test.
                if (pns_num(tc) == 2 && is_kind(tc->nodes[1], RULE_comp_for)) {
                    break; // a comprehension
                }
                c_assign_tuple(comp, tc->nodes, pns_num(tc));
                return;
            }
            // "[a] = v" unpacks exactly one item. The brackets hold the target directly, without a
            // list node, so the address of the child slot serves as an array of length one.
            if (pns_kind(pns) == RULE_atom_bracket) {
                c_assign_tuple(comp, &pns->nodes[0], 1);
                return;
            }
            break;
        }
        default: break;
    }
    compile_syntax_error(comp, pn, "can't assign to expression");
}

// --- deletion -----------------------------------------------------------------------------------

void c_del_stmt(compiler_t *comp, ov_parse_node_t pn) {
    // Deletes one target or, by recursion, each target of a list from left to right. Nested
    // brackets deepen the recursion, so the stack is checked as in c_assign.
    if (!stack_ok(comp)) {
        return;
    }
    if (ov_parse_node_is_id(pn)) {
        compile_delete_id(comp, id_of(pn));
        return;
    }
    if (ov_parse_node_is_struct(pn)) {
        pns_t *pns = ov_parse_node_struct(pn);
        switch (pns_kind(pns)) {
            case RULE_atom_expr_normal: {
                ov_parse_node_t pn_trailers = pns->nodes[1];
                // As with a store, the last trailer decides: "del a.b.c" loads a.b and deletes the
                // attribute c, "del a.b[i]" loads a.b and i and deletes the item. A call in last
                // place, as in "del f()", falls through to the error.
                ov_parse_node_t last = pn_trailers;
                if (is_kind(pn_trailers, RULE_atom_expr_trailers)) {
                    pns_t *t = ov_parse_node_struct(pn_trailers);
                    last = t->nodes[pns_num(t) - 1];
                }
                if (is_kind(last, RULE_trailer_period)) {
                    compile_atom_expr_trailers(comp, pns->nodes[0], pn_trailers, 1);
                    ov_emit_bc_attr(comp->emit, id_of(ov_parse_node_struct(last)->nodes[0]), OV_EMIT_ATTR_DELETE);
                    return;
                }
                if (is_kind(last, RULE_trailer_bracket)) {
                    compile_atom_expr_trailers(comp, pns->nodes[0], pn_trailers, 1);
                    compile_subscript(comp, ov_parse_node_struct(last)->nodes[0]);
                    ov_emit_bc_subscr(comp->emit, OV_EMIT_ATTR_DELETE);
                    return;
                }
                break;
            }
            case RULE_exprlist:
            case RULE_testlist:
            case RULE_testlist_star_expr:
                for (size_t i = 0; i < pns_num(pns); ++i) {
                    c_del_stmt(comp, pns->nodes[i]);
                }
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket: {
                ov_parse_node_t inner = pns->nodes[0];
                if (ov_parse_node_is_null(inner)) {
                    return; // del () / del []: nothing to delete
                }
                if (is_kind(inner, RULE_testlist_comp)) {
                    pns_t *tc = ov_parse_node_struct(inner);
                    if (pns_num(tc) == 2 && is_kind(tc->nodes[1], RULE_comp_for)) {
                        break;
                    }
                    for (size_t i = 0; i < pns_num(tc); ++i) {
                        c_del_stmt(comp, tc->nodes[i]);
                    }
                    return;
                }
                // Brackets around one target, "del [x]", delete x itself and not a list that
                // contains it.
                if (pns_kind(pns) == RULE_atom_bracket) {
                    c_del_stmt(comp, inner);
                    return;
                }
                break;
            }
            default: break;
        }
    }
    compile_syntax_error(comp, pn, "can't delete expression");
}

// --- condition jumps ---------------------------------------------------------------------------

void c_if_cond(compiler_t *comp, ov_parse_node_t pn, bool jump_if, size_t label) {
    // Emits code that jumps to label when the truth of pn equals jump_if and falls through
    // otherwise, leaving nothing on the stack in either case. Splitting and, or and not into jumps
    // avoids computing a bool that would only be tested again.
    if (!stack_ok(comp)) {
        return;
    }
    // A constant condition needs no test: it becomes an unconditional jump or no code at all. With
    // jump_if true, a constant false emits nothing and control falls through.
    if (ov_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            ov_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (ov_parse_node_is_const_true(pn)) {
        if (jump_if) {
            ov_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (ov_parse_node_is_struct(pn)) {
        pns_t *pns = ov_parse_node_struct(pn);
        size_t n = pns_num(pns);
        size_t kind = pns_kind(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // or: any true operand decides; and: any false one does
            bool decisive = kind == RULE_or_test;
            // Here one deciding operand already settles the jump. For "while a or b" the loop
            // jumps back on true, so a and b each get their own jump to the same label and falling
            // through means that both were false.
            if (jump_if == decisive) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], decisive, label);
                }
            } else {
                // In the other case a deciding operand means not jumping. For "if a or b" with a
                // jump to the else part on false, a true a goes to l_skip, just past the test, and
                // only the last operand b jumps to label when it is false.
                size_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], decisive, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                ov_emit_bc_label_assign(comp->emit, l_skip);
            }
            return;
        }
        // Negation costs no instruction: the operand is compiled with the opposite jump sense, so
        // "not not a" returns to the original sense.
        if (kind == RULE_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Other expressions are evaluated to a value, which the conditional jump pops whether or not
    // it is taken.
    compile_node(comp, pn);
    ov_emit_bc_pop_jump_if(comp->emit, jump_if, label);
}

// --- functions, lambdas, classes -----------------------------------------------------------------

struct param_t {
    qstr name;            // 0 for a bare *
    ov_parse_node_t dflt; // default value or null
    enum { PLAIN, STAR, DBL_STAR } kind;
};

// Reads both the def form and the lambda form of a parameter. An unadorned name arrives as a leaf,
// while forms with a default, an annotation or stars arrive as struct nodes.
param_t param_of(ov_parse_node_t pn) {
    param_t p = {0, OV_PARSE_NODE_NULL, param_t::PLAIN};
    if (ov_parse_node_is_id(pn)) {
        p.name = id_of(pn);
        return p;
    }
    pns_t *pns = ov_parse_node_struct(pn);
    switch (pns_kind(pns)) {
        case RULE_typedargslist_name:
            p.name = id_of(pns->nodes[0]);
            // The default is the third child in a def and the second in a lambda, because only a
            // def parameter can have an annotation in between.
            p.dflt = pns->nodes[2];
            break;
        case RULE_varargslist_name:
            p.name = id_of(pns->nodes[0]);
            p.dflt = pns->nodes[1];
            break;
        case RULE_typedargslist_star:
        case RULE_varargslist_star: {
            p.kind = param_t::STAR;
            ov_parse_node_t n = pns->nodes[0];
            // A bare star matches neither branch, so the name stays 0, which compile_scope_params
            // takes as the start of the keyword-only part.
            if (ov_parse_node_is_id(n)) {
                p.name = id_of(n);
            } else if (ov_parse_node_is_struct(n)) {
                p.name = id_of(ov_parse_node_struct(n)->nodes[0]); // tfpdef: name, annotation
            }
            break;
        }
        default: // the ** forms: name first
            p.kind = param_t::DBL_STAR;
            p.name = id_of(pns->nodes[0]);
            break;
    }
    return p;
}

// Default values of one parameter, in the enclosing scope.
void compile_param_default(compiler_t *comp, ov_parse_node_t pn) {
    param_t p = param_of(pn);
    if (p.kind == param_t::STAR) {
        comp->have_star = true;
        return;
    }
    if (p.kind == param_t::DBL_STAR) {
        return;
    }
    // A missing default is an error only among the positional parameters: "def f(a=1, b)" is
    // rejected, while "def f(a=1, *, b)" is accepted because have_star is set by the time b is
    // reached.
    if (ov_parse_node_is_null(p.dflt)) {
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, "non-default argument follows default argument");
        }
        return;
    }
    // Positional defaults stay on the stack as separate values and are only counted. They are
    // packed into a tuple when the first keyword default arrives or, failing that, in
    // compile_defaults_and_make.
    if (!comp->have_star) {
        compile_node(comp, p.dflt);
        comp->num_default_params += 1;
        return;
    }
    if (comp->num_dict_params == 0) {
        // the keyword-defaults dict starts: pack the positional ones first
        if (comp->num_default_params > 0) {
            ov_emit_bc_build(comp->emit, comp->num_default_params, OV_EMIT_BUILD_TUPLE);
        } else {
            // The null takes the place of the tuple of positional defaults, so the dict always has
            // exactly one slot below it.
            ov_emit_bc_load_null(comp->emit);
        }
        ov_emit_bc_build(comp->emit, 0, OV_EMIT_BUILD_MAP);
    }
    // For "def f(a=1, *, b=2, c=3)" the value 1 is packed into a tuple when b is reached, an empty
    // dict follows, and then 2 with "b" and 3 with "c" are stored in it. The counters end at 1
    // positional and 2 keyword defaults.
    compile_node(comp, p.dflt);
    ov_emit_bc_load_const_str(comp->emit, p.name);
    ov_emit_bc_store_map(comp->emit);
    comp->num_dict_params += 1;
}

// Expects the defaults, if there are any, to be on the stack already; it pushes the captured
// variables above them and makes the function. Classes and comprehensions pass 0 for both counts,
// since their bodies are functions without defaults.
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;
    if (n_kw_defaults != 0) {
        this_scope->scope_flags |= OV_SCOPE_FLAG_DEFKWARGS;
    }
    size_t n_closed = 0;
    scope_t *cur = comp->scope_cur;
    // Module variables are reached as globals and are not captured, so the search for captured
    // names is skipped there.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            // A variable is passed on when the current scope holds it as a cell or free variable
            // and the child scope has it as free. The test on FREE variables lets a cell travel
            // through a middle function to one nested deeper.
            id_info_t *inner = scope_find(this_scope, id->qst);
            if (inner != nullptr && inner->kind == ID_INFO_KIND_FREE) {
                // Uses the fast form although the variable lives in a cell: this pushes the cell
                // itself, not its contents, so that both functions share later assignments.
                ov_emit_bc_load_local(comp->emit, id->qst, id->local_num, OV_EMIT_IDOP_LOCAL_FAST);
                n_closed += 1;
            }
        }
    }
    if (n_closed >= BYTE_ARG_LIMIT) {
        compile_syntax_error(comp, this_scope->pn, "too many args");
        return;
    }
    if (n_closed > 0) {
        ov_emit_bc_make_closure(comp->emit, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        ov_emit_bc_make_function(comp->emit, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// Defaults and function creation for a funcdef or lambdef whose scope is
// stored in child `scope_child`; pn_params is the parameter list.
void compile_defaults_and_make(compiler_t *comp, scope_t *this_scope, ov_parse_node_t pn_params, size_t list_rule) {
    // Saves the counters because a default value can contain a parameter list of its own, as in
    // "def f(a=lambda b=1: b)". Without this, the lambda's defaults would be added to those of f.
    bool old_have_star = comp->have_star;
    uint16_t old_dict = comp->num_dict_params, old_default = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    ov_parse_node_t *params;
    size_t n = ov_parse_node_extract_list(&pn_params, list_rule, &params);
    for (size_t i = 0; i < n && comp->compile_error == OV_NO_OBJECT; ++i) {
        compile_param_default(comp, params[i]);
    }
    if (comp->compile_error == OV_NO_OBJECT) {
        // With positional defaults but no keyword ones, the tuple has not been packed yet. A null
        // fills the dict's place, so the maker finds two slots whenever there are defaults of
        // either kind, and none when there are no defaults.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            ov_emit_bc_build(comp->emit, comp->num_default_params, OV_EMIT_BUILD_TUPLE);
            ov_emit_bc_load_null(comp->emit);
        }
        close_over_variables_etc(comp, this_scope, comp->num_default_params, comp->num_dict_params);
    }
    comp->have_star = old_have_star;
    comp->num_dict_params = old_dict;
    comp->num_default_params = old_default;
}

// Makes the function of a funcdef node; answers its name.
qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns, unsigned emit_options, bool is_async) {
    if (comp->pass == OV_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, (ov_parse_node_t)pns, emit_options);
        // An async function is marked as a generator from the start, even if its body contains no
        // await, since awaiting is done with yield from.
        if (is_async) {
            s->scope_flags |= OV_SCOPE_FLAG_GENERATOR | OV_SCOPE_FLAG_ASYNC;
        }
        // Child slot 4 of the node keeps the scope pointer, so later passes find the same scope
        // instead of creating another. It is not a parse node and must not be passed to
        // compile_node.
        pns->nodes[4] = (ov_parse_node_t)s;
    }
    scope_t *fscope = (scope_t *)pns->nodes[4];
    compile_defaults_and_make(comp, fscope, pns->nodes[1], RULE_typedargslist);
    return id_of(pns->nodes[0]);
}

// Emits the call that builds a class. For "class C(A, m=1)" the stack receives the class builder,
// the body function, the name "C", then A and the pair m, 1. The 2 passed to the call helper
// counts the body and the name, so the call has three positional arguments and one keyword.
qstr compile_classdef_helper(compiler_t *comp, pns_t *pns, unsigned emit_options) {
    if (comp->pass == OV_PASS_SCOPE) {
        pns->nodes[3] = (ov_parse_node_t)scope_new_and_link(comp, SCOPE_CLASS, (ov_parse_node_t)pns, emit_options);
    }
    scope_t *cscope = (scope_t *)pns->nodes[3];
    ov_emit_bc_load_build_class(comp->emit);
    close_over_variables_etc(comp, cscope, 0, 0);
    qstr name = id_of(pns->nodes[0]);
    ov_emit_bc_load_const_str(comp->emit, name);
    ov_parse_node_t pn_args = pns->nodes[1];
    if (is_kind(pn_args, RULE_classdef_2)) {
        pn_args = ov_parse_node_struct(pn_args)->nodes[0]; // "class C():" keeps its empty parentheses
    }
    compile_trailer_paren_helper(comp, pn_args, false, 2);
    return name;
}

void compile_funcdef(compiler_t *comp, pns_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options, false);
    compile_store_id(comp, name);
}

void compile_classdef(compiler_t *comp, pns_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

// Works like a def, but the scope is kept in child slot 2, the parameters are in slot 0, and the
// function is left on the stack as the value of the expression.
void compile_lambdef(compiler_t *comp, pns_t *pns) {
    if (comp->pass == OV_PASS_SCOPE) {
        pns->nodes[2] = (ov_parse_node_t)scope_new_and_link(comp, SCOPE_LAMBDA, (ov_parse_node_t)pns,
                                                            comp->scope_cur->emit_options);
    }
    compile_defaults_and_make(comp, (scope_t *)pns->nodes[2], pns->nodes[0], RULE_varargslist);
}

// Decorators are pushed from top to bottom, then the function or class, and each call takes the
// value on top. For @a above @b above f the stack is a, b, f; the first call leaves a, b(f) and
// the second a(b(f)). The name is bound once, after the last call.
void compile_decorated(compiler_t *comp, pns_t *pns) {
    ov_parse_node_t *decs;
    ov_parse_node_t pn_decs = pns->nodes[0];
    size_t n = ov_parse_node_extract_list(&pn_decs, RULE_decorators, &decs);
    unsigned emit_options = comp->scope_cur->emit_options;
    size_t n_called = 0;
    for (size_t i = 0; i < n; ++i) {
        pns_t *dec = ov_parse_node_struct(decs[i]);
        ov_parse_node_t pn_name = dec->nodes[0];
        ov_parse_node_t *names;
        size_t n_names = ov_parse_node_extract_list(&pn_name, RULE_dotted_name, &names);
        if (id_of(names[0]) == OV_QSTR_orvane) {
            // built-in decorators choose the emitter and are not called
            if (n_names == 2 && id_of(names[1]) == OV_QSTR_bytecode && ov_parse_node_is_null(dec->nodes[1])) {
                emit_options = OV_EMIT_OPT_BYTECODE;
            } else {
                compile_syntax_error(comp, decs[i], "invalid orvane decorator");
                return;
            }
            continue;
        }
        // Loads the first part of the decorator's name as a variable and follows the rest as
        // attributes, so "@a.b.c" loads a, then .b, then .c.
        compile_load_id(comp, id_of(names[0]));
        for (size_t k = 1; k < n_names; ++k) {
            ov_emit_bc_attr(comp->emit, id_of(names[k]), OV_EMIT_ATTR_LOAD);
        }
        // A decorator with parentheses, even empty ones, is called first and its result does the
        // decorating. A null child means there were no parentheses, and the value itself is used.
        if (!ov_parse_node_is_null(dec->nodes[1])) {
            compile_trailer_paren_helper(comp, ov_parse_node_struct(dec->nodes[1])->nodes[0], false, 0);
        }
        n_called += 1;
    }
    pns_t *body = ov_parse_node_struct(pns->nodes[1]);
    qstr name;
    if (pns_kind(body) == RULE_funcdef) {
        name = compile_funcdef_helper(comp, body, emit_options, false);
    } else if (pns_kind(body) == RULE_classdef) {
        name = compile_classdef_helper(comp, body, emit_options);
    } else { // async_funcdef
        name = compile_funcdef_helper(comp, ov_parse_node_struct(body->nodes[0]), emit_options, true);
    }
    for (size_t i = 0; i < n_called; ++i) {
        ov_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// --- calls -------------------------------------------------------------------------------------

void compile_namedexpr_helper(compiler_t *comp, ov_parse_node_t pn_target, ov_parse_node_t pn_value);

// What one argument of a call is.
enum class call_arg_kind { positional, star, keyword, dbl_star };

// Sorts an argument by its node, so the checking loop and the two emitting loops in
// compile_trailer_paren_helper agree on which argument belongs where.
static call_arg_kind classify_call_arg(ov_parse_node_t arg) {
    if (is_kind(arg, RULE_arglist_star)) {
        return call_arg_kind::star;
    }
    if (is_kind(arg, RULE_arglist_dbl_star)) {
        return call_arg_kind::dbl_star;
    }
    // The same rule covers three shapes: "k=v", "x for x in y" and "n := v". The last two produce
    // one positional value and are recognised by their second child.
    if (is_kind(arg, RULE_argument) && !is_kind(ov_parse_node_struct(arg)->nodes[1], RULE_comp_for) &&
        !is_kind(ov_parse_node_struct(arg)->nodes[1], RULE_argument_3)) {
        return call_arg_kind::keyword;
    }
    return call_arg_kind::positional; // also a generator expression and name := value
}

// The call's stack holds every positional value (star iterables among them)
// before the keyword pairs, whatever the source order: `f(k=v, *a)` is
// legal and binds a's items positionally.  So the arguments are checked in
// source order, then compiled in two passes, positional ones first; that is
// also the order in which the values are computed.
void compile_trailer_paren_helper(compiler_t *comp, ov_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    // The callable must already be on the stack, and for a method call the pair left by
    // load_method. n_positional_extra counts positional values the caller has pushed after it, and
    // these are included in the counts and star positions below.
    ov_parse_node_t *args;
    size_t n = ov_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);
    size_t n_pos = 0, n_kw = 0;
    unsigned star_flags = 0;
    bool has_star = false, seen_dbl_star = false, seen_keyword = false;
    for (size_t i = 0; i < n; ++i) {
        ov_parse_node_t arg = args[i];
        switch (classify_call_arg(arg)) {
            case call_arg_kind::star:
                if (seen_dbl_star) {
                    compile_syntax_error(comp, arg, "* arg after **");
                    return;
                }
                break;
            case call_arg_kind::dbl_star: seen_dbl_star = true; break;
            // A keyword is accepted after "**", as in f(**d, k=1). The flags set here restrict
            // what follows: a plain positional value is refused after a keyword, but a star
            // argument is refused only after "**".
            case call_arg_kind::keyword:
                if (!ov_parse_node_is_id(ov_parse_node_struct(arg)->nodes[0])) {
                    compile_syntax_error(comp, arg, "LHS of keyword arg must be an id");
                    return;
                }
                seen_keyword = true;
                break;
            case call_arg_kind::positional:
                if (seen_dbl_star) {
                    compile_syntax_error(comp, arg, "positional arg after **");
                    return;
                }
                if (seen_keyword) {
                    compile_syntax_error(comp, arg, "positional arg after keyword arg");
                    return;
                }
                break;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        ov_parse_node_t arg = args[i];
        call_arg_kind kind = classify_call_arg(arg);
        if (kind == call_arg_kind::star) {
            size_t pos = n_positional_extra + n_pos;
            if (pos >= STAR_ARG_LIMIT) {
                compile_syntax_error(comp, arg, "too many args");
                return;
            }
            compile_node(comp, ov_parse_node_struct(arg)->nodes[0]);
            // Bit pos marks the argument at that position as an iterable to spread. f(a, *b, c,
            // *d) sets bits 1 and 3, giving 2 + 8 = 10; in a class statement the first base has
            // position 2 because of the two extra values.
            star_flags |= 1u << pos;
            has_star = true;
            n_pos += 1;
        } else if (kind == call_arg_kind::positional) {
            if (is_kind(arg, RULE_argument)) {
                pns_t *pa = ov_parse_node_struct(arg);
                if (is_kind(pa->nodes[1], RULE_comp_for)) {
                    compile_comprehension(comp, pa, SCOPE_GEN_EXPR);
                } else { // name := value
                    compile_namedexpr_helper(comp, pa->nodes[0], ov_parse_node_struct(pa->nodes[1])->nodes[0]);
                }
            } else {
                compile_node(comp, arg);
            }
            n_pos += 1;
        }
        // Stops in the scope pass as well, where compile_node alone would go on after an error.
        if (comp->compile_error != OV_NO_OBJECT) {
            return;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        ov_parse_node_t arg = args[i];
        call_arg_kind kind = classify_call_arg(arg);
        if (kind == call_arg_kind::dbl_star) {
            has_star = true;
            // A "**" mapping uses the place of one keyword pair, with null where the name would
            // be, and therefore counts as one in n_kw.
            ov_emit_bc_load_null(comp->emit);
            compile_node(comp, ov_parse_node_struct(arg)->nodes[0]);
            n_kw += 1;
        } else if (kind == call_arg_kind::keyword) {
            pns_t *pa = ov_parse_node_struct(arg);
            ov_emit_bc_load_const_str(comp->emit, id_of(pa->nodes[0]));
            compile_node(comp, pa->nodes[1]);
            n_kw += 1;
        }
        if (comp->compile_error != OV_NO_OBJECT) {
            return;
        }
    }
    // These are the counts written in the call instruction: a star argument counts as one here,
    // however many items it supplies at run time.
    if (n_positional_extra + n_pos >= BYTE_ARG_LIMIT || n_kw >= BYTE_ARG_LIMIT) {
        compile_syntax_error(comp, pn_arglist, "too many args");
        return;
    }
    // The bitmap is pushed for "**" as well: f(**d) has star_flags 0 but still takes the
    // variable-argument form of the call, which expects this extra value on top.
    if (has_star) {
        ov_emit_bc_load_const_small_int(comp->emit, (ov_int_t)star_flags);
    }
    if (is_method_call) {
        ov_emit_bc_call_method(comp->emit, n_positional_extra + n_pos, n_kw, has_star ? 1 : 0);
    } else {
        ov_emit_bc_call_function(comp->emit, n_positional_extra + n_pos, n_kw, has_star ? 1 : 0);
    }
}

// --- expressions ------------------------------------------------------------------------------------

void compile_namedexpr_helper(compiler_t *comp, ov_parse_node_t pn_target, ov_parse_node_t pn_value) {
    if (!ov_parse_node_is_id(pn_target)) {
        compile_syntax_error(comp, pn_target, "can't assign to expression");
        return;
    }
    qstr target = id_of(pn_target);
    // A comprehension is a function of its own, so a name bound inside it with := would vanish
    // with it. The scope pass therefore binds the target outside and makes the comprehension refer
    // to it. The range test needs the comprehension kinds to be consecutive in scope_kind_t, from
    // SCOPE_LIST_COMP to SCOPE_GEN_EXPR.
    if (comp->pass == OV_PASS_SCOPE && comp->scope_cur->kind >= SCOPE_LIST_COMP &&
        comp->scope_cur->kind <= SCOPE_GEN_EXPR) {
        // bound in the nearest enclosing scope that is not a comprehension
        scope_t *s = comp->scope_cur->parent;
        while (s->kind >= SCOPE_LIST_COMP && s->kind <= SCOPE_GEN_EXPR) {
            s = s->parent;
        }
        bool added;
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, target, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
        if (added || id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            // When the outer scope is a module or class, the comprehension stores the name as an
            // explicit global, and the outer entry is marked as assigned unless it already has a
            // more definite kind.
            if (s->kind == SCOPE_MODULE || s->kind == SCOPE_CLASS) {
                id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
                id_info_t *gid = scope_find_or_add_id(s, target, ID_INFO_KIND_GLOBAL_IMPLICIT, nullptr);
                if (gid->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                    gid->kind = ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
                }
            } else {
                // When the outer scope is a function or lambda, the name becomes its local
                // variable and the comprehension captures it. In "def f(): [y := i for i in a]" y
                // belongs to f and survives the comprehension.
                id_info_t *fid = scope_find_or_add_id(s, target, ID_INFO_KIND_LOCAL, nullptr);
                if (fid->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                    fid->kind = ID_INFO_KIND_LOCAL;
                }
                id = scope_find(comp->scope_cur, target);
                scope_check_to_close_over(comp->scope_cur, id);
            }
        }
    }
    // The value is duplicated before the store because the whole expression still has to yield it:
    // one copy goes to the name, the other stays on the stack.
    compile_node(comp, pn_value);
    ov_emit_bc_dup_top(comp->emit);
    compile_store_id(comp, target);
}

void compile_namedexpr_test(compiler_t *comp, pns_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// The value before "if" is child 0, but the condition inside child 1 is emitted first, so only the
// chosen branch is evaluated. Both branches leave exactly one value where they meet at l_end.
void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    pns_t *pns_else = ov_parse_node_struct(pns->nodes[1]); // test_if_else: condition, else value
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_else);
    compile_node(comp, pns->nodes[0]);
    ov_emit_bc_jump(comp->emit, l_end);
    ov_emit_bc_label_assign(comp->emit, l_else);
    ov_emit_bc_adjust_stack_size(comp->emit, -1); // the other branch's value is not there
    compile_node(comp, pns_else->nodes[1]);
    ov_emit_bc_label_assign(comp->emit, l_end);
}

// cond is the truth value that ends the evaluation: true for "or", false for "and". In "a or b or
// c" a true a stays on the stack as the result and jumps to the end, a false one is popped, and
// the value of c is used as it is, without a conversion to bool.
void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond) {
    size_t l_end = comp_next_label(comp);
    size_t n = pns_num(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            ov_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
        }
    }
    ov_emit_bc_label_assign(comp->emit, l_end);
}

void compile_not_test_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ov_emit_bc_unary_op(comp->emit, OV_UNARY_OP_NOT);
}

// One-word operators arrive as tokens, and the default case is "in". "not in" and "is" arrive as
// nodes, where an empty child means "is" and a present one "is not".
unsigned comparison_op(ov_parse_node_t pn) {
    if (ov_parse_node_is_token(pn)) {
        switch (ov_parse_node_leaf_arg(pn)) {
            case OV_TOKEN_OP_LESS: return OV_BINARY_OP_LESS;
            case OV_TOKEN_OP_MORE: return OV_BINARY_OP_MORE;
            case OV_TOKEN_OP_DBL_EQUAL: return OV_BINARY_OP_EQUAL;
            case OV_TOKEN_OP_LESS_EQUAL: return OV_BINARY_OP_LESS_EQUAL;
            case OV_TOKEN_OP_MORE_EQUAL: return OV_BINARY_OP_MORE_EQUAL;
            case OV_TOKEN_OP_NOT_EQUAL: return OV_BINARY_OP_NOT_EQUAL;
            default: return OV_BINARY_OP_IN;
        }
    }
    pns_t *pns = ov_parse_node_struct(pn);
    if (pns_kind(pns) == RULE_comp_op_not_in) {
        return OV_BINARY_OP_NOT_IN;
    }
    return ov_parse_node_is_null(pns->nodes[0]) ? OV_BINARY_OP_IS : OV_BINARY_OP_IS_NOT; // comp_op_is
}

// Children alternate operand, operator, operand, so a single comparison has 3 and "a < b < c" has
// 5. Middle operands are evaluated once and kept for the next comparison.
void compile_comparison(compiler_t *comp, pns_t *pns) {
    size_t n = pns_num(pns);
    compile_node(comp, pns->nodes[0]);
    bool chained = n > 3;
    size_t l_fail = chained ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool more = i + 2 < n;
        // In "a < b < c" the stack goes from a b to b a b, and the first comparison leaves b and
        // its result. If the result is false, it jumps to l_fail with b still below it; otherwise
        // it is popped and b becomes the left side of the comparison with c.
        if (more) {
            ov_emit_bc_dup_top(comp->emit);
            ov_emit_bc_rot_three(comp->emit);
        }
        ov_emit_bc_binary_op(comp->emit, comparison_op(pns->nodes[i]));
        if (more) {
            ov_emit_bc_jump_if_or_pop(comp->emit, false, l_fail);
        }
    }
    if (chained) {
        size_t l_end = comp_next_label(comp);
        ov_emit_bc_jump(comp->emit, l_end);
        ov_emit_bc_label_assign(comp->emit, l_fail);
        ov_emit_bc_adjust_stack_size(comp->emit, 1); // the kept operand under the false result
        // Brings the kept operand to the top and drops it, so the failing path leaves only the
        // false result, like the path that compared everything.
        ov_emit_bc_rot_two(comp->emit);
        ov_emit_bc_pop_top(comp->emit);
        ov_emit_bc_label_assign(comp->emit, l_end);
    }
}

// Reached only where a value is wanted. Assignment targets and call arguments open their star
// nodes themselves and compile the child, so they do not come here.
void compile_star_expr(compiler_t *comp, pns_t *pns) {
    compile_syntax_error(comp, (ov_parse_node_t)pns, "*x must be assignment target");
}

// Children are operands only, as the rule fixes the operator. Applying it after each further
// operand groups from the left: "a | b | c" is (a | b) | c.
void compile_binary_same_op(compiler_t *comp, pns_t *pns, unsigned op) {
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < pns_num(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
        ov_emit_bc_binary_op(comp->emit, op);
    }
}

unsigned binary_token_op(uintptr_t tok) {
    switch (tok) {
        case OV_TOKEN_OP_DBL_LESS: return OV_BINARY_OP_LSHIFT;
        case OV_TOKEN_OP_DBL_MORE: return OV_BINARY_OP_RSHIFT;
        case OV_TOKEN_OP_PLUS: return OV_BINARY_OP_ADD;
        case OV_TOKEN_OP_MINUS: return OV_BINARY_OP_SUBTRACT;
        case OV_TOKEN_OP_STAR: return OV_BINARY_OP_MULTIPLY;
        case OV_TOKEN_OP_AT: return OV_BINARY_OP_MAT_MULTIPLY;
        case OV_TOKEN_OP_SLASH: return OV_BINARY_OP_TRUE_DIVIDE;
        case OV_TOKEN_OP_PERCENT: return OV_BINARY_OP_MODULO;
        default: return OV_BINARY_OP_FLOOR_DIVIDE;
    }
}

// Children alternate operand, operator token, operand, because one rule covers several operators.
// "a - b + c" subtracts first and then adds, so the grouping is again from the left.
void compile_binary_tok_ops(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < pns_num(pns); i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        ov_emit_bc_binary_op(comp->emit, binary_token_op(ov_parse_node_leaf_arg(pns->nodes[i])));
    }
}

void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    uintptr_t tok = ov_parse_node_leaf_arg(pns->nodes[0]);
    ov_emit_bc_unary_op(comp->emit, tok == OV_TOKEN_OP_PLUS    ? OV_UNARY_OP_POSITIVE
                                    : tok == OV_TOKEN_OP_MINUS ? OV_UNARY_OP_NEGATIVE
                                                               : OV_UNARY_OP_INVERT);
}

void compile_power(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    ov_emit_bc_binary_op(comp->emit, OV_BINARY_OP_POWER);
}

// Replaces the awaitable on top of the stack with its result: it calls __await__ on it and then
// yields from the returned iterator. The None is the first value sent into that iterator.
void compile_await(compiler_t *comp) {
    ov_emit_bc_load_method(comp->emit, OV_QSTR___await__, false);
    ov_emit_bc_call_method(comp->emit, 0, 0, 0);
    ov_emit_bc_load_const_tok(comp->emit, OV_TOKEN_KW_NONE);
    ov_emit_bc_yield(comp->emit, OV_EMIT_YIELD_FROM);
}

// Class bodies and comprehensions do not count, even inside a function, so await and yield are
// rejected directly within them.
bool in_function(compiler_t *comp) {
    return comp->scope_cur->kind == SCOPE_FUNCTION || comp->scope_cur->kind == SCOPE_LAMBDA;
}

void compile_atom_expr_await(compiler_t *comp, pns_t *pns) {
    if (!in_function(comp)) {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "'await' outside function");
        return;
    }
    compile_atom_expr_trailers(comp, pns->nodes[0], pns->nodes[1], 0);
    compile_await(comp);
}

// The first parameter of the current function (for super()), or 0.
qstr first_param(compiler_t *comp) {
    // compile_scope_params adds the parameters in source order before the body is walked, so the
    // first flagged entry is the leftmost parameter. Star parameters carry the flag too: for "def
    // f(*args)" the answer is args.
    scope_t *s = comp->scope_cur;
    for (size_t i = 0; i < s->id_info_len; ++i) {
        if (s->id_info[i].flags & ID_FLAG_IS_PARAM) {
            return s->id_info[i].qst;
        }
    }
    return 0;
}

// Applies one trailer to the value on top of the stack and leaves the result there. An attribute
// followed by a call does not arrive here as a pair; compile_atom_expr_trailers joins the two into
// a method call.
void compile_trailer(compiler_t *comp, ov_parse_node_t pn) {
    pns_t *pns = ov_parse_node_struct(pn);
    switch (pns_kind(pns)) {
        case RULE_trailer_paren: compile_trailer_paren_helper(comp, pns->nodes[0], false, 0); break;
        case RULE_trailer_bracket:
            compile_subscript(comp, pns->nodes[0]);
            ov_emit_bc_subscr(comp->emit, OV_EMIT_ATTR_LOAD);
            break;
        default: ov_emit_bc_attr(comp->emit, id_of(pns->nodes[0]), OV_EMIT_ATTR_LOAD); break;
    }
}

// OrderedDict({k: v, ...}): the dict's items go straight into the result in order.
bool compile_ordered_dict(compiler_t *comp, ov_parse_node_t pn_atom, ov_parse_node_t *trailers, size_t n) {
    // Recognises the pattern by name and shape, and makes all its checks before emitting anything.
    // An answer of false therefore leaves the caller free to compile the same nodes in the
    // ordinary way.
    if (n != 1 || !ov_parse_node_is_id(pn_atom) || id_of(pn_atom) != OV_QSTR_OrderedDict ||
        !is_kind(trailers[0], RULE_trailer_paren)) {
        return false;
    }
    ov_parse_node_t arg = ov_parse_node_struct(trailers[0])->nodes[0];
    if (!is_kind(arg, RULE_atom_brace)) {
        return false;
    }
    ov_parse_node_t inner = ov_parse_node_struct(arg)->nodes[0];
    ov_parse_node_t first = inner;
    ov_parse_node_t l2; // extract_list may point rest at it: it must outlive rest
    ov_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    // Empty braces gain nothing from the shortcut and are left to the ordinary call.
    if (ov_parse_node_is_null(inner)) {
        return false;
    }
    if (is_kind(inner, RULE_dictorsetmaker)) {
        pns_t *d = ov_parse_node_struct(inner);
        if (!is_kind(d->nodes[1], RULE_dictorsetmaker_list)) {
            return false; // a comprehension
        }
        first = d->nodes[0];
        l2 = ov_parse_node_struct(d->nodes[1])->nodes[0];
        n_rest = ov_parse_node_extract_list(&l2, RULE_dictorsetmaker_list2, &rest);
    }
    if (!is_kind(first, RULE_dictorsetmaker_item)) {
        return false;
    }
    for (size_t i = 0; i < n_rest; ++i) {
        if (!is_kind(rest[i], RULE_dictorsetmaker_item)) {
            return false;
        }
    }
    // Creates an empty OrderedDict first and then stores each pair into it. Through an ordinary
    // dict argument the source order could be lost before the OrderedDict sees the items.
    compile_load_id(comp, OV_QSTR_OrderedDict);
    ov_emit_bc_call_function(comp->emit, 0, 0, 0);
    for (size_t i = 0; i <= n_rest; ++i) {
        pns_t *it = ov_parse_node_struct(i == 0 ? first : rest[i - 1]);
        compile_node(comp, it->nodes[1]);
        compile_node(comp, it->nodes[0]);
        ov_emit_bc_store_map(comp->emit);
    }
    return true;
}

// The atom, then the trailers but the last skip_last ones.
void compile_atom_expr_trailers(compiler_t *comp, ov_parse_node_t pn_atom, ov_parse_node_t pn_trailers,
                                size_t skip_last) {
    ov_parse_node_t *trailers;
    size_t n = ov_parse_node_extract_list(&pn_trailers, RULE_atom_expr_trailers, &trailers);
    // Limits the subtraction to n so that the unsigned count cannot wrap. For the target "a.b"
    // with skip_last 1 there is one trailer, n becomes 0 and only a is loaded.
    n -= skip_last < n ? skip_last : n;
    size_t i = 0;
    if (skip_last == 0 && compile_ordered_dict(comp, pn_atom, trailers, n)) {
        return;
    }
    // A super() without arguments in a function is compiled as super(__class__, first parameter).
    // With arguments, or in a lambda or comprehension, it stays an ordinary call.
    if (ov_parse_node_is_id(pn_atom) && id_of(pn_atom) == OV_QSTR_super && comp->scope_cur->kind == SCOPE_FUNCTION &&
        n >= 1 && is_kind(trailers[0], RULE_trailer_paren) &&
        ov_parse_node_is_null(ov_parse_node_struct(trailers[0])->nodes[0])) {
        qstr self = first_param(comp);
        if (self == 0) {
            compile_syntax_error(comp, trailers[0], "super() can't find self");
            return;
        }
        compile_load_id(comp, OV_QSTR_super);
        // Loading __class__ by name makes it a variable of the method that is captured from the
        // class scope, where compile_scope declares it for this purpose.
        compile_load_id(comp, OV_QSTR___class__);
        compile_load_id(comp, self);
        // super().m(x) looks the method up directly from the three values on the stack, so no
        // super object is called into being first. That uses up three trailers; the other forms
        // make the super object with a two-argument call and go on from trailer 1.
        if (n >= 3 && is_kind(trailers[1], RULE_trailer_period) && is_kind(trailers[2], RULE_trailer_paren)) {
            ov_emit_bc_load_method(comp->emit, id_of(ov_parse_node_struct(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, ov_parse_node_struct(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            ov_emit_bc_call_function(comp->emit, 2, 0, 0);
            i = 1;
        }
    } else {
        compile_node(comp, pn_atom);
    }
    for (; i < n && comp->compile_error == OV_NO_OBJECT; ++i) {
        // An attribute followed by a call is joined into load_method and call_method, so no bound
        // method object has to be made in between. Both trailers are consumed: the extra step here
        // adds to the loop's own.
        if (i + 1 < n && is_kind(trailers[i], RULE_trailer_period) && is_kind(trailers[i + 1], RULE_trailer_paren)) {
            ov_emit_bc_load_method(comp->emit, id_of(ov_parse_node_struct(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, ov_parse_node_struct(trailers[i + 1])->nodes[0], true, 0);
            i += 1;
        } else {
            compile_trailer(comp, trailers[i]);
        }
    }
}

void compile_atom_expr_normal(compiler_t *comp, pns_t *pns) {
    compile_atom_expr_trailers(comp, pns->nodes[0], pns->nodes[1], 0);
}

// slices: start, stop[, step], BUILD_SLICE; missing parts are None
void compile_subscript_3_rest(compiler_t *comp, ov_parse_node_t pn) {
    // The start value must already be on the stack. For x[1:10:2] compile_subscript_2 pushes 1,
    // this function pushes 10 and 2 and builds a slice from three values; without a step it builds
    // one from two.
    ov_emit_t *emit = comp->emit;
    if (ov_parse_node_is_null(pn)) {
        ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
        ov_emit_bc_build(emit, 2, OV_EMIT_BUILD_SLICE);
        return;
    }
    if (is_kind(pn, RULE_subscript_3c)) { // "::step" or "::"
        ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
        ov_parse_node_t step = ov_parse_node_struct(pn)->nodes[0];
        if (ov_parse_node_is_null(step)) {
            ov_emit_bc_build(emit, 2, OV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            ov_emit_bc_build(emit, 3, OV_EMIT_BUILD_SLICE);
        }
        return;
    }
    if (is_kind(pn, RULE_subscript_3d)) { // "stop:step" or "stop:"
        pns_t *p = ov_parse_node_struct(pn);
        compile_node(comp, p->nodes[0]);
        ov_parse_node_t step = ov_parse_node_struct(p->nodes[1])->nodes[0];
        if (ov_parse_node_is_null(step)) {
            ov_emit_bc_build(emit, 2, OV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            ov_emit_bc_build(emit, 3, OV_EMIT_BUILD_SLICE);
        }
        return;
    }
    compile_node(comp, pn);
    ov_emit_bc_build(emit, 2, OV_EMIT_BUILD_SLICE);
}

void compile_subscript_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_subscript_3_rest(comp, ov_parse_node_struct(pns->nodes[1])->nodes[0]);
}

// A slice that begins with a colon: None stands in for the start, and the rest is handled as for
// any other slice.
void compile_subscript_3(compiler_t *comp, pns_t *pns) {
    ov_emit_bc_load_const_tok(comp->emit, OV_TOKEN_KW_NONE);
    compile_subscript_3_rest(comp, pns->nodes[0]);
}

void compile_subscript(compiler_t *comp, ov_parse_node_t pn) { compile_node(comp, pn); }

// () and []: empty, a comprehension, or a list of items; false when the
// contents are something else (a yield in parentheses, one item in brackets).
bool compile_atom_sequence(compiler_t *comp, pns_t *pns, scope_kind_t comprehension, int build) {
    ov_parse_node_t inner = pns->nodes[0];
    if (ov_parse_node_is_null(inner)) {
        ov_emit_bc_build(comp->emit, 0, build);
        return true;
    }
    if (!is_kind(inner, RULE_testlist_comp)) {
        return false;
    }
    pns_t *tc = ov_parse_node_struct(inner);
    if (pns_num(tc) == 2 && is_kind(tc->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, tc, comprehension);
    } else {
        compile_build_items(comp, tc->nodes, pns_num(tc), build);
    }
    return true;
}

void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    if (!compile_atom_sequence(comp, pns, SCOPE_GEN_EXPR, OV_EMIT_BUILD_TUPLE)) {
        compile_node(comp, pns->nodes[0]); // yield_expr
    }
}

void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    if (!compile_atom_sequence(comp, pns, SCOPE_LIST_COMP, OV_EMIT_BUILD_LIST)) {
        compile_build_items(comp, &pns->nodes[0], 1, OV_EMIT_BUILD_LIST);
    }
}

void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    ov_parse_node_t inner = pns->nodes[0];
    ov_emit_t *emit = comp->emit;
    // Empty braces make a dict, not a set.
    if (ov_parse_node_is_null(inner)) {
        ov_emit_bc_build(emit, 0, OV_EMIT_BUILD_MAP);
        return;
    }
    ov_parse_node_t first = inner;
    ov_parse_node_t l2; // extract_list may point rest at it: it must outlive rest
    ov_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    if (is_kind(inner, RULE_dictorsetmaker)) {
        pns_t *d = ov_parse_node_struct(inner);
        // The shape of the element, a key:value item or a plain value, decides between a dict and
        // a set comprehension.
        if (is_kind(d->nodes[1], RULE_comp_for)) {
            compile_comprehension(comp, d,
                                  is_kind(d->nodes[0], RULE_dictorsetmaker_item) ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
            return;
        }
        first = d->nodes[0];
        l2 = ov_parse_node_struct(d->nodes[1])->nodes[0];
        n_rest = ov_parse_node_extract_list(&l2, RULE_dictorsetmaker_list2, &rest);
    }
    // The first element decides what the braces mean, and all later ones must agree: {1: 2, 3}
    // fails with "expecting key:value for dict" and {1, 2: 3} with "expecting just a value for
    // set".
    bool is_dict = is_kind(first, RULE_dictorsetmaker_item);
    for (size_t i = 0; i < n_rest; ++i) {
        if (is_kind(rest[i], RULE_dictorsetmaker_item) != is_dict) {
            compile_syntax_error(comp, rest[i],
                                 is_dict ? OV_ERROR_TEXT("expecting key:value for dict")
                                         : OV_ERROR_TEXT("expecting just a value for set"));
            return;
        }
    }
    if (is_dict) {
        // The dict is created first and filled pair by pair, so only one pair is on the stack at a
        // time; 1 + n_rest tells how many entries will follow. A set pushes all its values and is
        // built from them at the end.
        ov_emit_bc_build(emit, 1 + n_rest, OV_EMIT_BUILD_MAP);
        for (size_t i = 0; i <= n_rest; ++i) {
            pns_t *it = ov_parse_node_struct(i == 0 ? first : rest[i - 1]);
            compile_node(comp, it->nodes[1]); // the value before its key
            compile_node(comp, it->nodes[0]);
            ov_emit_bc_store_map(emit);
        }
    } else {
        compile_node(comp, first);
        for (size_t i = 0; i < n_rest; ++i) {
            compile_node(comp, rest[i]);
        }
        ov_emit_bc_build(emit, 1 + n_rest, OV_EMIT_BUILD_SET);
    }
}

// The brace and comprehension code opens key:value items itself, so an item that arrives through
// compile_node stands where no pair is allowed.
void compile_dictorsetmaker_item(compiler_t *comp, pns_t *pns) {
    compile_syntax_error(comp, (ov_parse_node_t)pns, "invalid syntax");
}

void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    if (!in_function(comp)) {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "'yield' outside function");
        return;
    }
    ov_parse_node_t arg = pns->nodes[0];
    if (ov_parse_node_is_null(arg)) {
        ov_emit_bc_load_const_tok(comp->emit, OV_TOKEN_KW_NONE);
        ov_emit_bc_yield(comp->emit, OV_EMIT_YIELD_VALUE);
    } else if (is_kind(arg, RULE_yield_arg_from)) {
        if (comp->scope_cur->scope_flags & OV_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (ov_parse_node_t)pns, "'yield from' inside async function");
            return;
        }
        // The iterator is left as a single object on the stack, unlike the multi-slot form used by
        // loops, because yield from works on one object. The None is the first value sent into it.
        compile_node(comp, ov_parse_node_struct(arg)->nodes[0]);
        ov_emit_bc_get_iter(comp->emit, false);
        ov_emit_bc_load_const_tok(comp->emit, OV_TOKEN_KW_NONE);
        ov_emit_bc_yield(comp->emit, OV_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        ov_emit_bc_yield(comp->emit, OV_EMIT_YIELD_VALUE);
    }
}

// Child 0 is the object itself, stored in the place of a node, so it is cast rather than compiled.
void compile_const_object(compiler_t *comp, pns_t *pns) {
    ov_emit_bc_load_const_obj(comp->emit, (ov_obj_t)pns->nodes[0]);
}

// --- comprehensions --------------------------------------------------------------------------------

void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    pns_t *pns_comp_for = ov_parse_node_struct(pns->nodes[1]);
    if (comp->pass == OV_PASS_SCOPE) {
        // The scope pointer is stored in child slot 3 of the comp_for node, where the later passes
        // read it back.
        pns_comp_for->nodes[3] =
            (ov_parse_node_t)scope_new_and_link(comp, kind, (ov_parse_node_t)pns, comp->scope_cur->emit_options);
    }
    scope_t *this_scope = (scope_t *)pns_comp_for->nodes[3];
    close_over_variables_etc(comp, this_scope, 0, 0);
    compile_node(comp, pns_comp_for->nodes[1]); // the outermost iterable, in this scope
    // A generator expression gets its iterator now, so an object that cannot be iterated fails
    // where the expression is evaluated and not at the first item. The other kinds receive the
    // iterable and make the iterator in their own scope.
    if (kind == SCOPE_GEN_EXPR) {
        ov_emit_bc_get_iter(comp->emit, false);
    }
    // The function just made is called at once, with the outermost iterable as its one argument.
    ov_emit_bc_call_function(comp->emit, 1, 0, 0);
}

void compile_scope_comp_iter(compiler_t *comp, pns_t *pns_comp_for, ov_parse_node_t pn_inner, size_t for_depth) {
    // Emits one "for" clause. The inner loop follows the chain of clauses: an "if" adds a test, a
    // further "for" recurses with for_depth + 1, and the end of the chain emits the element
    // itself.
    if (!stack_ok(comp)) {
        return;
    }
    ov_emit_t *emit = comp->emit;
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    ov_emit_bc_label_assign(emit, l_top);
    ov_emit_bc_for_iter(emit, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    ov_parse_node_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (ov_parse_node_is_null(pn_iter)) {
            scope_kind_t kind = comp->scope_cur->kind;
            if (kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner);
                // The yield leaves the value sent by the caller on the stack. A generator
                // expression has no use for it, so it is popped before the next round.
                ov_emit_bc_yield(emit, OV_EMIT_YIELD_VALUE);
                ov_emit_bc_pop_top(emit);
            } else if (kind == SCOPE_DICT_COMP) {
                pns_t *item = ov_parse_node_struct(pn_inner);
                compile_node(comp, item->nodes[1]); // value, then key on top
                compile_node(comp, item->nodes[0]);
                // The last argument says how far down the collection lies. Each active loop keeps
                // four iterator slots above it, so the outermost loop gives 5 and one nested loop
                // 5 + 4 = 9.
                ov_emit_bc_store_comp(emit, OV_BC_STORE_COMP_DICT, 5 + 4 * for_depth);
            } else {
                compile_node(comp, pn_inner);
                ov_emit_bc_store_comp(emit, kind == SCOPE_LIST_COMP ? OV_BC_STORE_COMP_LIST : OV_BC_STORE_COMP_SET,
                                      5 + 4 * for_depth);
            }
            break;
        }
        pns_t *p = ov_parse_node_struct(pn_iter);
        if (pns_kind(p) == RULE_comp_if) {
            // A false condition goes straight to the next item of the clause it belongs to;
            // several "if" clauses in a row each add such a jump.
            c_if_cond(comp, p->nodes[0], false, l_top);
            pn_iter = p->nodes[1];
            continue;
        }
        // a nested for
        compile_node(comp, p->nodes[1]);
        ov_emit_bc_get_iter(emit, true);
        compile_scope_comp_iter(comp, p, pn_inner, for_depth + 1);
        break;
    }
    // Also reached after a nested loop has run out, which then continues with the next item of
    // this loop.
    ov_emit_bc_jump(emit, l_top);
    ov_emit_bc_label_assign(emit, l_end);
    ov_emit_bc_for_iter_end(emit);
}

// --- statements -----------------------------------------------------------------------------------

// An annotation names one place: a name, an attribute or a subscript,
// possibly in parentheses (not a tuple, a list, a call or a constant),
// also when no value is given and nothing would be stored.
static bool is_annotation_target(ov_parse_node_t pn) {
    if (ov_parse_node_is_id(pn)) {
        return true;
    }
    if (!ov_parse_node_is_struct(pn)) {
        return false;
    }
    pns_t *pns = ov_parse_node_struct(pn);
    if (pns_kind(pns) == RULE_atom_expr_normal) {
        ov_parse_node_t last = pns->nodes[1];
        // The last trailer decides: "f().x: int" names an attribute and is accepted, "x.f(): int"
        // ends in a call and is not.
        if (is_kind(last, RULE_atom_expr_trailers)) {
            pns_t *t = ov_parse_node_struct(last);
            last = t->nodes[pns_num(t) - 1];
        }
        return is_kind(last, RULE_trailer_period) || is_kind(last, RULE_trailer_bracket);
    }
    if (pns_kind(pns) == RULE_atom_paren) {
        ov_parse_node_t inner = pns->nodes[0];
        return !ov_parse_node_is_null(inner) && !is_kind(inner, RULE_testlist_comp) && is_annotation_target(inner);
    }
    return false;
}

// The second child tells the statements apart: none for a bare expression, and otherwise an
// annotation, an augmented assignment, a chain of targets or a single value.
void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    ov_emit_t *emit = comp->emit;
    ov_parse_node_t lhs = pns->nodes[0];
    ov_parse_node_t rhs = pns->nodes[1];
    if (ov_parse_node_is_null(rhs)) {
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            ov_emit_bc_load_global(emit, OV_QSTR___repl_print__, OV_EMIT_IDOP_GLOBAL_NAME);
            compile_node(comp, lhs);
            ov_emit_bc_call_function(emit, 1, 0, 0);
            ov_emit_bc_pop_top(emit);
        } else if (!ov_parse_node_is_const(lhs)) {
            compile_node(comp, lhs);
            ov_emit_bc_pop_top(emit);
        }
        return;
    }
    if (is_kind(rhs, RULE_annassign)) {
        pns_t *ann = ov_parse_node_struct(rhs);
        if (!is_annotation_target(lhs)) {
            compile_syntax_error(comp, lhs, "illegal target for annotation");
            return;
        }
        // An annotation without a value emits no code, and the annotation expression itself is not
        // evaluated. It still counts as a binding: after "x: int" in a function, x is a local
        // variable of that function.
        if (ov_parse_node_is_null(ann->nodes[1])) {
            if (comp->pass == OV_PASS_SCOPE && ov_parse_node_is_id(lhs) && scope_is_func_like(comp->scope_cur)) {
                id_info_t *id = scope_find_or_add_id(comp->scope_cur, id_of(lhs), ID_INFO_KIND_LOCAL, nullptr);
                if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                    id->kind = ID_INFO_KIND_LOCAL;
                }
            }
            return;
        }
        compile_node(comp, ann->nodes[1]);
        c_assign(comp, lhs, ASSIGN_STORE);
        return;
    }
    if (is_kind(rhs, RULE_expr_stmt_augassign)) {
        pns_t *aug = ov_parse_node_struct(rhs);
        uintptr_t tok = ov_parse_node_leaf_arg(aug->nodes[0]);
        // Maps the token to its operator by distance: the token |= gives INPLACE_OR, and the token
        // n places after it gives the operator n places after INPLACE_OR. The two enums must
        // therefore list these operators in the same order.
        unsigned op = OV_BINARY_OP_INPLACE_OR + (unsigned)(tok - OV_TOKEN_DEL_PIPE_EQUAL);
        if (!ov_parse_node_is_id(lhs) && !is_kind(lhs, RULE_atom_expr_normal)) {
            compile_syntax_error(comp, lhs, "can't assign to expression");
            return;
        }
        // For "a[i] += v" the stack is a, i, a[i], then v; the operator leaves a, i, result, and
        // the final store uses a and i from the stack without evaluating them again.
        c_assign(comp, lhs, ASSIGN_AUG_LOAD);
        compile_node(comp, aug->nodes[1]);
        ov_emit_bc_binary_op(emit, op);
        c_assign(comp, lhs, ASSIGN_AUG_STORE);
        return;
    }
    if (is_kind(rhs, RULE_expr_stmt_assign_list)) {
        pns_t *list = ov_parse_node_struct(rhs);
        size_t n = pns_num(list);
        // The value is the last child and is computed once. In "a = b = v" the list holds b and v,
        // so n is 2: round 0 duplicates the value and stores a, round 1 stores b and uses up the
        // last copy.
        compile_node(comp, list->nodes[n - 1]);
        for (size_t i = 0; i < n; ++i) {
            ov_parse_node_t target = i == 0 ? lhs : list->nodes[i - 1];
            if (i + 1 < n) {
                ov_emit_bc_dup_top(emit);
            }
            c_assign(comp, target, ASSIGN_STORE);
        }
        return;
    }
    // a = v; a, b = c, d without building a tuple
    if (is_kind(lhs, RULE_testlist_star_expr) && is_kind(rhs, RULE_testlist_star_expr)) {
        // Both values are computed before either store, so "a, b = b, a" swaps correctly. After
        // the rotation the first value is on top and goes to the left target. Stars rule this path
        // out, since they need a real unpacking.
        pns_t *l = ov_parse_node_struct(lhs), *r = ov_parse_node_struct(rhs);
        if (pns_num(l) == 2 && pns_num(r) == 2 && !is_kind(l->nodes[0], RULE_star_expr) &&
            !is_kind(l->nodes[1], RULE_star_expr) && !is_kind(r->nodes[0], RULE_star_expr) &&
            !is_kind(r->nodes[1], RULE_star_expr)) {
            compile_node(comp, r->nodes[0]);
            compile_node(comp, r->nodes[1]);
            ov_emit_bc_rot_two(emit);
            c_assign(comp, l->nodes[0], ASSIGN_STORE);
            c_assign(comp, l->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    compile_node(comp, rhs);
    c_assign(comp, lhs, ASSIGN_STORE);
}

void compile_del_stmt(compiler_t *comp, pns_t *pns) { c_del_stmt(comp, pns->nodes[0]); }

void compile_pass_stmt(compiler_t *, pns_t *) {}

// Both statements become a jump that first leaves the exception blocks opened since the loop
// began. compile_scope resets the labels to NO_LABEL, so a loop around a nested function does not
// make break legal inside it.
void compile_break_continue(compiler_t *comp, pns_t *pns, bool is_break) {
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == NO_LABEL) {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "'break'/'continue' outside loop");
        return;
    }
    // If the loop began at level 1 and the break stands inside two further blocks, the level is 3
    // and the jump leaves 3 - 1 = 2 blocks. The block around the loop stays active.
    size_t depth = comp->cur_except_level - comp->break_continue_except_level;
    if (depth > 0x7F) {
        // UNWIND_JUMP counts the blocks to leave in 7 bits
        compile_syntax_error(comp, (ov_parse_node_t)pns, "too many statically nested blocks");
        return;
    }
    ov_emit_bc_unwind_jump(comp->emit, label, depth);
}

void compile_break_stmt(compiler_t *comp, pns_t *pns) { compile_break_continue(comp, pns, true); }
void compile_continue_stmt(compiler_t *comp, pns_t *pns) { compile_break_continue(comp, pns, false); }

void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    if (!scope_is_func_like(comp->scope_cur)) {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "'return' outside function");
        return;
    }
    if (ov_parse_node_is_null(pns->nodes[0])) {
        ov_emit_bc_load_const_tok(comp->emit, OV_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    ov_emit_bc_return_value(comp->emit);
}

// As a statement, a yield has no use for the value sent back in, so that value is popped.
void compile_yield_stmt(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ov_emit_bc_pop_top(comp->emit);
}

// The operand count distinguishes the forms: 0 raises the active exception again, 1 raises a given
// one, and 2 has the exception below its cause.
void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    ov_parse_node_t arg = pns->nodes[0];
    if (ov_parse_node_is_null(arg)) {
        ov_emit_bc_raise_varargs(comp->emit, 0);
    } else if (is_kind(arg, RULE_raise_stmt_arg)) {
        pns_t *a = ov_parse_node_struct(arg);
        compile_node(comp, a->nodes[0]);
        compile_node(comp, a->nodes[1]);
        ov_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, arg);
        ov_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// "a.b.c" as one interned name
qstr dotted_name_qstr(ov_parse_node_t *names, size_t n) {
    if (n == 1) {
        return id_of(names[0]);
    }
    vstr_t v;
    vstr_init(&v, 16);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            vstr_add_byte(&v, '.');
        }
        vstr_add_str(&v, qstr_str(id_of(names[i])));
    }
    qstr q = qstr_from_strn(v.buf, v.len);
    vstr_clear(&v);
    return q;
}

// Works in the scope pass only, since the statement emits no code and merely settles the kind of
// each name. Children are walked after their parents, so the bindings of enclosing functions are
// already known here.
void compile_global_nonlocal(compiler_t *comp, pns_t *pns, bool is_global) {
    if (comp->pass != OV_PASS_SCOPE) {
        return;
    }
    ov_parse_node_t pn_list = pns->nodes[0];
    ov_parse_node_t *names;
    size_t n = ov_parse_node_extract_list(&pn_list, RULE_name_list, &names);
    scope_t *scope = comp->scope_cur;
    if (!is_global && scope->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "can't declare nonlocal in outer code");
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        qstr q = id_of(names[i]);
        bool added;
        id_info_t *id = scope_find_or_add_id(scope, q, ID_INFO_KIND_UNDECIDED, &added);
        if (is_global) {
            // A fresh entry is UNDECIDED and a repeated declaration finds GLOBAL_EXPLICIT. Another
            // kind means that the name was used earlier in this scope or is a parameter, which
            // conflicts with the declaration.
            if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
                compile_syntax_error(comp, (ov_parse_node_t)pns, "identifier redefined as global");
                return;
            }
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
            // The module's own entry, if it has one, becomes explicit as well, so both scopes
            // address the name in the same form.
            id_info_t *gid = scope_find_global(scope, q);
            if (gid != nullptr) {
                gid->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
            }
        } else {
            // An existing entry is accepted only if it is already FREE, which is the case when the
            // same nonlocal is repeated.
            if (!added) {
                if (id->kind == ID_INFO_KIND_FREE) {
                    continue;
                }
                compile_syntax_error(comp, (ov_parse_node_t)pns, "identifier redefined as nonlocal");
                return;
            }
            // Sets the kind that scope_check_to_close_over works on and lets it search the
            // enclosing scopes. If the entry is not FREE afterwards, no enclosing function binds
            // the name.
            id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
            scope_check_to_close_over(scope, id);
            id = scope_find(scope, q);
            if (id->kind != ID_INFO_KIND_FREE) {
                compile_syntax_error(comp, (ov_parse_node_t)pns, "no binding for nonlocal found");
                return;
            }
        }
    }
}

void compile_global_stmt(compiler_t *comp, pns_t *pns) { compile_global_nonlocal(comp, pns, true); }
void compile_nonlocal_stmt(compiler_t *comp, pns_t *pns) { compile_global_nonlocal(comp, pns, false); }

void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    // A true condition jumps over the raise, so the message is evaluated only on failure. Without
    // a message the AssertionError class is raised directly, without a call.
    size_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_end);
    ov_emit_bc_load_global(comp->emit, OV_QSTR_AssertionError, OV_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!ov_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        ov_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    ov_emit_bc_raise_varargs(comp->emit, 1);
    ov_emit_bc_label_assign(comp->emit, l_end);
}

void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    size_t l_done = comp_next_label(comp);
    ov_parse_node_t *elifs;
    ov_parse_node_t pn_elifs = pns->nodes[2];
    size_t n_elif = ov_parse_node_extract_list(&pn_elifs, RULE_if_stmt_elif_list, &elifs);
    ov_parse_node_t pn_else = pns->nodes[3];
    // branch 0 is the if itself; then each elif
    for (size_t b = 0; b <= n_elif; ++b) {
        ov_parse_node_t cond, suite;
        if (b == 0) {
            cond = pns->nodes[0];
            suite = pns->nodes[1];
        } else {
            pns_t *e = ov_parse_node_struct(elifs[b - 1]);
            cond = e->nodes[0];
            suite = e->nodes[1];
        }
        // A branch with a constant false condition is not walked in any pass, so names bound only
        // there are not recorded in the scope.
        if (ov_parse_node_is_const_false(cond)) {
            continue;
        }
        // A constant true condition ends the chain: its suite is compiled without a test, and the
        // later elif and else parts are not walked.
        if (ov_parse_node_is_const_true(cond)) {
            compile_node(comp, suite);
            ov_emit_bc_label_assign(comp->emit, l_done);
            return;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, cond, false, l_fail);
        compile_node(comp, suite);
        // The jump over the rest is needed only when an elif or else follows; after the last
        // branch control is already at the end.
        if (b < n_elif || !ov_parse_node_is_null(pn_else)) {
            ov_emit_bc_jump(comp->emit, l_done);
        }
        ov_emit_bc_label_assign(comp->emit, l_fail);
    }
    compile_node(comp, pn_else);
    ov_emit_bc_label_assign(comp->emit, l_done);
}

struct loop_save_t {
    uint16_t break_label, continue_label, except_level;
};

// Makes a loop the target of break and continue, and returns the outer loop's state, which the
// caller must hand to loop_end. The current exception level is stored so that
// compile_break_continue can tell which blocks were opened inside the loop.
loop_save_t loop_start(compiler_t *comp, size_t break_label, size_t continue_label) {
    loop_save_t save = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = (uint16_t)break_label;
    comp->continue_label = (uint16_t)continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    return save;
}

void loop_end(compiler_t *comp, const loop_save_t &save) {
    comp->break_label = save.break_label;
    comp->continue_label = save.continue_label;
    comp->break_continue_except_level = save.except_level;
}

// The test is placed after the body: the code jumps to it once and then runs one conditional jump
// per round. continue goes to that test. A break lands after the else part, and so skips it.
void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    loop_save_t save = loop_start(comp, l_break, l_continue);
    ov_parse_node_t cond = pns->nodes[0];
    if (!ov_parse_node_is_const_false(cond)) {
        size_t l_top = comp_next_label(comp);
        // With a constant true condition the first test is pointless, so control falls straight
        // into the body, and the jump at the bottom is unconditional.
        if (!ov_parse_node_is_const_true(cond)) {
            ov_emit_bc_jump(comp->emit, l_continue);
        }
        ov_emit_bc_label_assign(comp->emit, l_top);
        compile_node(comp, pns->nodes[1]);
        ov_emit_bc_label_assign(comp->emit, l_continue);
        c_if_cond(comp, cond, true, l_top);
    }
    // The outer loop is restored before the else part is compiled, so a break written there leaves
    // the outer loop and not this one.
    loop_end(comp, save);
    compile_node(comp, pns->nodes[2]);
    ov_emit_bc_label_assign(comp->emit, l_break);
}

// for x in range(...) as a counting loop: answers false when the call does
// not have the form that allows it.
bool compile_for_range(compiler_t *comp, pns_t *pns) {
    // Checks the whole form before emitting anything, so the caller can fall back to the general
    // loop on false. The target must be a plain name, and the iterable a direct call of the name
    // range with one to three plain arguments.
    ov_parse_node_t target = pns->nodes[0], iter = pns->nodes[1];
    if (!ov_parse_node_is_id(target) || !is_kind(iter, RULE_atom_expr_normal)) {
        return false;
    }
    pns_t *call = ov_parse_node_struct(iter);
    if (!ov_parse_node_is_id(call->nodes[0]) || id_of(call->nodes[0]) != OV_QSTR_range ||
        !is_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ov_parse_node_t pn_args = ov_parse_node_struct(call->nodes[1])->nodes[0];
    ov_parse_node_t *args;
    size_t n = ov_parse_node_extract_list(&pn_args, RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (is_kind(args[i], RULE_arglist_star) || is_kind(args[i], RULE_arglist_dbl_star) ||
            is_kind(args[i], RULE_argument)) {
            return false;
        }
    }
    ov_parse_node_t pn_start = n == 1 ? ov_parse_node_new_small_int(0) : args[0];
    ov_parse_node_t pn_end = n == 1 ? args[0] : args[1];
    ov_parse_node_t pn_step = ov_parse_node_new_small_int(1);
    if (n == 3) {
        pn_step = args[2];
        // The sign of the step selects the comparison at compile time, so the step has to be a
        // constant small int. Zero has no direction and is left to the general loop, which calls
        // range itself.
        if (!ov_parse_node_is_small_int(pn_step) || ov_parse_node_leaf_small_int(pn_step) == 0) {
            return false;
        }
    }
    ov_int_t step = ov_parse_node_leaf_small_int(pn_step);
    ov_emit_t *emit = comp->emit;

    // start and end in source order; the end stays on the stack unless constant
    bool end_on_stack = !ov_parse_node_is_small_int(pn_end);
    int n_stacked = end_on_stack ? 2 : 1;
    if (!end_on_stack) {
        compile_node(comp, pn_start);
    } else if (ov_parse_node_is_const(pn_start)) {
        compile_node(comp, pn_end);
        compile_node(comp, pn_start);
    } else {
        compile_node(comp, pn_start);
        compile_node(comp, pn_end);
        ov_emit_bc_rot_two(emit);
    }

    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_top = comp_next_label(comp);
    size_t l_test = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    loop_save_t save = loop_start(comp, l_break, l_continue);
    // The first test comes before the first round, so an empty range does not run the body and
    // does not assign the target.
    ov_emit_bc_jump(emit, l_test);
    ov_emit_bc_label_assign(emit, l_top);
    // The target gets a copy, and the counter stays on the stack. Assigning to the loop variable
    // in the body therefore does not change the number of rounds.
    ov_emit_bc_dup_top(emit);
    c_assign(comp, target, ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    ov_emit_bc_label_assign(emit, l_continue);
    ov_emit_bc_load_const_small_int(emit, step);
    ov_emit_bc_binary_op(emit, OV_BINARY_OP_INPLACE_ADD);
    ov_emit_bc_label_assign(emit, l_test);
    if (end_on_stack) {
        // From [end, i] this makes [end, i, end, i] and then [end, i, i, end], so the comparison
        // reads i against end while the pair below is kept for the next round.
        ov_emit_bc_dup_top_two(emit);
        ov_emit_bc_rot_two(emit);
    } else {
        ov_emit_bc_dup_top(emit);
        compile_node(comp, pn_end);
    }
    // Counting up runs while i < end, counting down while i > end: range(0, 10, 3) gives 0, 3, 6,
    // 9 and stops at 12, and range(5, 0, -2) gives 5, 3, 1 and stops at -1.
    ov_emit_bc_binary_op(emit, step >= 0 ? OV_BINARY_OP_LESS : OV_BINARY_OP_MORE);
    ov_emit_bc_pop_jump_if(emit, true, l_top);
    loop_end(comp, save);

    // a break lands where exactly the counter (and end) are dropped
    if (!ov_parse_node_is_null(pns->nodes[3])) {
        for (int i = 0; i < n_stacked; ++i) {
            ov_emit_bc_pop_top(emit);
        }
        compile_node(comp, pns->nodes[3]);
        ov_emit_bc_jump(emit, l_end);
        // The jump above ended a path that had already dropped these values, but a break arrives
        // with them still on the stack. The emitter's depth is raised again to match.
        ov_emit_bc_adjust_stack_size(emit, n_stacked);
    }
    ov_emit_bc_label_assign(emit, l_break);
    for (int i = 0; i < n_stacked; ++i) {
        ov_emit_bc_pop_top(emit);
    }
    ov_emit_bc_label_assign(emit, l_end);
    return true;
}

void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    if (compile_for_range(comp, pns)) {
        return;
    }
    ov_emit_t *emit = comp->emit;
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_pop = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    ov_emit_bc_get_iter(emit, true);
    // l_break lies after the else part, where the iterator is gone from the stack, while a break
    // leaves from the middle of the loop. The flag marks it as one that has to drop the iterator
    // slots on the way.
    loop_save_t save = loop_start(comp, l_break | OV_EMIT_BREAK_FROM_FOR, l_continue);
    ov_emit_bc_label_assign(emit, l_continue);
    ov_emit_bc_for_iter(emit, l_pop);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    ov_emit_bc_jump(emit, l_continue);
    ov_emit_bc_label_assign(emit, l_pop);
    ov_emit_bc_for_iter_end(emit);
    // The else part runs when the iterator is exhausted and belongs to the outer loop as far as
    // break is concerned. The break label after it makes a break skip it.
    loop_end(comp, save);
    compile_node(comp, pns->nodes[3]);
    ov_emit_bc_label_assign(emit, l_break);
}

// Lays out the body, then the handler with one test per clause, then the else part. A body that
// completes pops its block and jumps to l_else; a clause that completes jumps to l_end and so
// passes over the else part.
void compile_try_except(compiler_t *comp, ov_parse_node_t pn_body, ov_parse_node_t pn_excepts,
                        ov_parse_node_t pn_else) {
    ov_emit_t *emit = comp->emit;
    size_t l_handler = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    ov_emit_bc_setup_block(emit, l_handler, OV_EMIT_SETUP_BLOCK_EXCEPT);
    // The level stays raised while the clauses are compiled too, because the handler's block is
    // active until pop_except_jump or end_finally. A break inside a clause must count it.
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    ov_emit_bc_pop_except_jump(emit, l_else);
    ov_emit_bc_label_assign(emit, l_handler);
    ov_emit_bc_start_except_handler(emit);

    ov_parse_node_t *clauses;
    size_t n = ov_parse_node_extract_list(&pn_excepts, RULE_try_stmt_except_list, &clauses);
    for (size_t i = 0; i < n && comp->compile_error == OV_NO_OBJECT; ++i) {
        pns_t *clause = ov_parse_node_struct(clauses[i]);
        ov_parse_node_t pn_type = clause->nodes[0];
        qstr name = 0;
        if (ov_parse_node_is_null(pn_type)) {
            // A bare except catches everything, so a clause after it could not be reached.
            if (i + 1 < n) {
                compile_syntax_error(comp, clauses[i], "default 'except' must be last");
                return;
            }
        } else if (is_kind(pn_type, RULE_try_stmt_as_name)) {
            pns_t *as = ov_parse_node_struct(pn_type);
            pn_type = as->nodes[0];
            name = id_of(as->nodes[1]);
        }
        size_t l_next = comp_next_label(comp);
        if (!ov_parse_node_is_null(pn_type)) {
            // The match uses up a copy of the exception. If it fails, the original is still on the
            // stack at l_next for the following clause.
            ov_emit_bc_dup_top(emit);
            compile_node(comp, pn_type);
            ov_emit_bc_binary_op(emit, OV_BINARY_OP_EXCEPTION_MATCH);
            ov_emit_bc_pop_jump_if(emit, false, l_next);
        }
        if (name != 0) {
            compile_store_id(comp, name);
            size_t l_fin = comp_next_label(comp);
            // The clause body runs inside a finally block so that the name is unbound however the
            // body is left. This drops the reference to the exception when the clause ends.
            ov_emit_bc_setup_block(emit, l_fin, OV_EMIT_SETUP_BLOCK_FINALLY);
            compile_increase_except_level(comp);
            compile_node(comp, clause->nodes[1]);
            ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
            ov_emit_bc_label_assign(emit, l_fin);
            // Assigns None before deleting, so that the delete succeeds even if the clause body
            // has already deleted the name.
            ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            ov_emit_bc_end_finally(emit);
            compile_decrease_except_level(comp);
        } else {
            ov_emit_bc_pop_top(emit);
            compile_node(comp, clause->nodes[1]);
        }
        ov_emit_bc_pop_except_jump(emit, l_end);
        ov_emit_bc_adjust_stack_size(emit, 1); // the next path still has the exception
        if (!ov_parse_node_is_null(pn_type)) {
            ov_emit_bc_label_assign(emit, l_next);
        }
    }
    // Reached when no clause matched: the exception is still on top, and end_finally raises it
    // again.
    ov_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
    ov_emit_bc_label_assign(emit, l_else);
    // Compiled after the block has been left, so an exception raised in the else part is not
    // caught by the clauses above.
    compile_node(comp, pn_else);
    ov_emit_bc_label_assign(emit, l_end);
}

void compile_try_finally(compiler_t *comp, ov_parse_node_t pn_body, ov_parse_node_t pn_excepts, ov_parse_node_t pn_else,
                         ov_parse_node_t pn_finally) {
    ov_emit_t *emit = comp->emit;
    size_t l_fin = comp_next_label(comp);
    ov_emit_bc_setup_block(emit, l_fin, OV_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    // With except clauses present the whole try/except is nested inside the finally block, so the
    // finally part also runs after an exception raised in a clause or in the else part.
    if (ov_parse_node_is_null(pn_excepts)) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, pn_excepts, pn_else);
    }
    // None on the stack marks a normal arrival at the finally part, where end_finally then simply
    // continues. An exception arrives at the same label with itself in that place.
    ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
    ov_emit_bc_label_assign(emit, l_fin);
    // A finally entered by break, continue or return starts with two words
    // (the value or target, and the unwind marker), one more than an
    // exception brings: reserve it for the body.
    ov_emit_bc_adjust_stack_size(emit, 1);
    compile_node(comp, pn_finally);
    ov_emit_bc_adjust_stack_size(emit, -1);
    ov_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    ov_parse_node_t body = pns->nodes[0], rest = pns->nodes[1];
    if (is_kind(rest, RULE_try_stmt_finally)) {
        compile_try_finally(comp, body, OV_PARSE_NODE_NULL, OV_PARSE_NODE_NULL, ov_parse_node_struct(rest)->nodes[0]);
    } else if (is_kind(rest, RULE_try_stmt_except_and_more)) {
        pns_t *m = ov_parse_node_struct(rest);
        // The children are the except clauses, the else part and the finally part. Without a
        // finally this is a plain try/except with an else that may be null.
        if (ov_parse_node_is_null(m->nodes[2])) {
            compile_try_except(comp, body, m->nodes[0], m->nodes[1]);
        } else {
            compile_try_finally(comp, body, m->nodes[0], m->nodes[1], ov_parse_node_struct(m->nodes[2])->nodes[0]);
        }
    } else {
        compile_try_except(comp, body, rest, OV_PARSE_NODE_NULL);
    }
}

void compile_with_items(compiler_t *comp, ov_parse_node_t *items, size_t n, ov_parse_node_t body) {
    // "with a, b" is compiled as "with a:" around "with b:", by recursion on the remaining items;
    // the body is reached at n == 0. Managers are thus left in reverse order, the innermost first.
    if (!stack_ok(comp)) {
        return;
    }
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    ov_emit_t *emit = comp->emit;
    size_t l_end = comp_next_label(comp);
    if (is_kind(items[0], RULE_with_item)) {
        pns_t *it = ov_parse_node_struct(items[0]);
        compile_node(comp, it->nodes[0]);
        ov_emit_bc_setup_block(emit, l_end, OV_EMIT_SETUP_BLOCK_WITH);
        compile_increase_except_level(comp);
        // The block is set up before the target is assigned, so a failing assignment still runs
        // the manager's exit.
        c_assign(comp, it->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, items[0]);
        ov_emit_bc_setup_block(emit, l_end, OV_EMIT_SETUP_BLOCK_WITH);
        compile_increase_except_level(comp);
        ov_emit_bc_pop_top(emit);
    }
    compile_with_items(comp, items + 1, n - 1, body);
    // Runs the exit after the inner items and the body. end_finally then continues normally or
    // raises again, depending on what the cleanup left on the stack.
    ov_emit_bc_with_cleanup(emit, l_end);
    ov_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    ov_parse_node_t pn_items = pns->nodes[0];
    ov_parse_node_t *items;
    size_t n = ov_parse_node_extract_list(&pn_items, RULE_with_stmt_list, &items);
    compile_with_items(comp, items, n, pns->nodes[1]);
}

// async with: __aenter__ awaited on entry; __aexit__ awaited on exit, with
// (None, None, None) or (type, exception, None), a true result swallowing
// the exception.
void compile_async_with_items(compiler_t *comp, ov_parse_node_t *items, size_t n, ov_parse_node_t body) {
    // Several items nest by recursion as in compile_with_items. Awaiting needs ordinary bytecode
    // around each call, so the enter and exit steps are written out here instead of using the with
    // block instructions.
    if (!stack_ok(comp)) {
        return;
    }
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    ov_emit_t *emit = comp->emit;
    ov_parse_node_t pn_target = OV_PARSE_NODE_NULL;
    if (is_kind(items[0], RULE_with_item)) {
        pns_t *it = ov_parse_node_struct(items[0]);
        compile_node(comp, it->nodes[0]);
        pn_target = it->nodes[1];
    } else {
        compile_node(comp, items[0]);
    }
    size_t l_exc = comp_next_label(comp);
    size_t l_normal = comp_next_label(comp);
    size_t l_swallow = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // [mgr] -> [mgr, entered]
    ov_emit_bc_dup_top(emit);
    // Works on a copy of the manager, because the original has to stay on the stack until
    // __aexit__ is looked up at the end.
    ov_emit_bc_load_method(emit, OV_QSTR___aenter__, false);
    ov_emit_bc_call_method(emit, 0, 0, 0);
    compile_await(comp);
    if (ov_parse_node_is_null(pn_target)) {
        ov_emit_bc_pop_top(emit);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    ov_emit_bc_setup_block(emit, l_exc, OV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    compile_async_with_items(comp, items + 1, n - 1, body);
    ov_emit_bc_pop_except_jump(emit, l_normal);
    // [mgr, exc]: await mgr.__aexit__(type(exc), exc, None), keeping exc
    ov_emit_bc_label_assign(emit, l_exc);
    ov_emit_bc_start_except_handler(emit);
    ov_emit_bc_dup_top(emit);                                    // mgr exc exc
    ov_emit_bc_rot_three(emit);                                  // exc mgr exc
    ov_emit_bc_rot_two(emit);                                    // exc exc mgr
    ov_emit_bc_attr(emit, OV_QSTR___aexit__, OV_EMIT_ATTR_LOAD); // exc exc f
    ov_emit_bc_rot_two(emit);                                    // exc f exc
    ov_emit_bc_dup_top(emit);                                    // exc f exc exc
    ov_emit_bc_attr(emit, OV_QSTR___class__, OV_EMIT_ATTR_LOAD); // exc f exc T
    ov_emit_bc_rot_two(emit);                                    // exc f T exc
    ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);           // exc f T exc None
    ov_emit_bc_call_function(emit, 3, 0, 0);                     // exc r
    compile_await(comp);
    // The result of __aexit__ is popped by this test. If it is false, the exception remaining on
    // top is raised again; if it is true, control goes to l_swallow.
    ov_emit_bc_pop_jump_if(emit, true, l_swallow); // exc
    ov_emit_bc_end_finally(emit);                  // re-raise
    compile_decrease_except_level(comp);
    ov_emit_bc_label_assign(emit, l_swallow);
    // After end_finally the emitter counts the exception as consumed, but the jump to l_swallow
    // arrives with it still there. The depth is corrected before the pop that discards it.
    ov_emit_bc_adjust_stack_size(emit, 1);
    ov_emit_bc_pop_top(emit);
    ov_emit_bc_pop_except_jump(emit, l_end);
    // [mgr]: await mgr.__aexit__(None, None, None)
    ov_emit_bc_label_assign(emit, l_normal);
    // The path from the body arrives here with only the manager on the stack, while the code just
    // before ended without it, so the depth is raised by one.
    ov_emit_bc_adjust_stack_size(emit, 1);
    ov_emit_bc_attr(emit, OV_QSTR___aexit__, OV_EMIT_ATTR_LOAD);
    for (int i = 0; i < 3; ++i) {
        ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
    }
    ov_emit_bc_call_function(emit, 3, 0, 0);
    compile_await(comp);
    ov_emit_bc_pop_top(emit);
    ov_emit_bc_label_assign(emit, l_end);
}

// async for: __aiter__ once, then await __anext__ each round under a
// handler that ends the loop on StopAsyncIteration.
void compile_async_for(compiler_t *comp, pns_t *pns) {
    ov_emit_t *emit = comp->emit;
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_exc = comp_next_label(comp);
    size_t l_got = comp_next_label(comp);
    size_t l_stop = comp_next_label(comp);
    size_t l_pop = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    ov_emit_bc_load_method(emit, OV_QSTR___aiter__, false);
    ov_emit_bc_call_method(emit, 0, 0, 0); // ait
    // Recorded before the block below is opened. That block is closed again before the body
    // starts, so a break directly in the body has no blocks to leave.
    loop_save_t save = loop_start(comp, l_break, l_continue);
    ov_emit_bc_label_assign(emit, l_continue);
    // The handler covers only the fetching of the next item. A StopAsyncIteration raised by the
    // body or by the target assignment therefore propagates and does not end the loop quietly.
    ov_emit_bc_setup_block(emit, l_exc, OV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    ov_emit_bc_dup_top(emit);
    ov_emit_bc_load_method(emit, OV_QSTR___anext__, false);
    ov_emit_bc_call_method(emit, 0, 0, 0);
    compile_await(comp); // ait value
    ov_emit_bc_pop_except_jump(emit, l_got);
    ov_emit_bc_label_assign(emit, l_exc); // ait exc
    ov_emit_bc_dup_top(emit);
    ov_emit_bc_load_global(emit, OV_QSTR_StopAsyncIteration, OV_EMIT_IDOP_GLOBAL_GLOBAL);
    ov_emit_bc_binary_op(emit, OV_BINARY_OP_EXCEPTION_MATCH);
    ov_emit_bc_pop_jump_if(emit, true, l_stop);
    ov_emit_bc_end_finally(emit); // anything else propagates
    compile_decrease_except_level(comp);
    ov_emit_bc_label_assign(emit, l_stop);
    // The exception is still on the stack when the jump to l_stop is taken, although the path
    // through end_finally has used it up. At l_got the fetched value needs the same correction.
    ov_emit_bc_adjust_stack_size(emit, 1);
    ov_emit_bc_pop_top(emit);
    ov_emit_bc_pop_except_jump(emit, l_pop);
    ov_emit_bc_label_assign(emit, l_got);
    ov_emit_bc_adjust_stack_size(emit, 1);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    ov_emit_bc_jump(emit, l_continue);
    // Restores the outer loop before the else part, which runs only when the iterator is
    // exhausted.
    loop_end(comp, save);
    ov_emit_bc_label_assign(emit, l_pop);
    ov_emit_bc_pop_top(emit); // the async iterator
    compile_node(comp, pns->nodes[3]);
    ov_emit_bc_jump(emit, l_end);
    ov_emit_bc_label_assign(emit, l_break); // break keeps the iterator
    ov_emit_bc_adjust_stack_size(emit, 1);
    ov_emit_bc_pop_top(emit);
    ov_emit_bc_label_assign(emit, l_end);
}

void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    pns_t *inner = ov_parse_node_struct(pns->nodes[0]);
    if (pns_kind(inner) == RULE_funcdef) {
        qstr name = compile_funcdef_helper(comp, inner, comp->scope_cur->emit_options, true);
        compile_store_id(comp, name);
        return;
    }
    if (!(comp->scope_cur->scope_flags & OV_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, (ov_parse_node_t)pns, "async for/with outside async function");
        return;
    }
    if (pns_kind(inner) == RULE_for_stmt) {
        compile_async_for(comp, inner);
    } else {
        ov_parse_node_t pn_items = inner->nodes[0];
        ov_parse_node_t *items;
        size_t n = ov_parse_node_extract_list(&pn_items, RULE_with_stmt_list, &items);
        compile_async_with_items(comp, items, n, inner->nodes[1]);
    }
}

void compile_import_from(compiler_t *comp, pns_t *pns);
void compile_import_name_real(compiler_t *comp, pns_t *pns);

// --- dispatch ----------------------------------------------------------------------------------------

typedef void (*compile_function_t)(compiler_t *, pns_t *);

void compile_expr(compiler_t *comp, pns_t *pns) { compile_binary_same_op(comp, pns, OV_BINARY_OP_OR); }
void compile_xor_expr(compiler_t *comp, pns_t *pns) { compile_binary_same_op(comp, pns, OV_BINARY_OP_XOR); }
void compile_and_expr(compiler_t *comp, pns_t *pns) { compile_binary_same_op(comp, pns, OV_BINARY_OP_AND); }
void compile_or_test(compiler_t *comp, pns_t *pns) { compile_or_and_test(comp, pns, true); }
void compile_and_test(compiler_t *comp, pns_t *pns) { compile_or_and_test(comp, pns, false); }
void compile_trailer_node(compiler_t *comp, pns_t *pns) { compile_trailer(comp, (ov_parse_node_t)pns); }

// Indexed directly by rule number, so the entries must follow the numbering of the RULE_ constants
// up to RULE_const_object. Adding or moving a rule there means changing the same position here.
const compile_function_t compile_function[RULE_const_object + 1] = {
    compile_generic_all_nodes,   // 0 file_input
    compile_generic_all_nodes,   // 1 file_input_2
    compile_decorated,           // 2
    compile_funcdef,             // 3
    compile_generic_all_nodes,   // 4 simple_stmt_2
    compile_expr_stmt,           // 5
    compile_generic_tuple,       // 6 testlist_star_expr
    compile_del_stmt,            // 7
    compile_pass_stmt,           // 8
    compile_break_stmt,          // 9
    compile_continue_stmt,       // 10
    compile_return_stmt,         // 11
    compile_yield_stmt,          // 12
    compile_raise_stmt,          // 13
    compile_import_name_real,    // 14
    compile_import_from,         // 15
    compile_global_stmt,         // 16
    compile_nonlocal_stmt,       // 17
    compile_assert_stmt,         // 18
    compile_async_stmt,          // 19
    compile_if_stmt,             // 20
    compile_while_stmt,          // 21
    compile_for_stmt,            // 22
    compile_try_stmt,            // 23
    compile_with_stmt,           // 24
    compile_generic_all_nodes,   // 25 suite_block_stmts
    compile_namedexpr_test,      // 26
    compile_test_if_expr,        // 27
    compile_lambdef,             // 28
    compile_lambdef,             // 29 lambdef_nocond
    compile_or_test,             // 30
    compile_and_test,            // 31
    compile_not_test_2,          // 32
    compile_comparison,          // 33
    compile_star_expr,           // 34
    compile_expr,                // 35
    compile_xor_expr,            // 36
    compile_and_expr,            // 37
    compile_binary_tok_ops,      // 38 shift_expr
    compile_binary_tok_ops,      // 39 arith_expr
    compile_binary_tok_ops,      // 40 term
    compile_factor_2,            // 41
    compile_power,               // 42
    compile_atom_expr_await,     // 43
    compile_atom_expr_normal,    // 44
    compile_atom_paren,          // 45
    compile_atom_bracket,        // 46
    compile_atom_brace,          // 47
    compile_trailer_node,        // 48 trailer_paren
    compile_trailer_node,        // 49 trailer_bracket
    compile_trailer_node,        // 50 trailer_period
    compile_generic_tuple,       // 51 subscriptlist
    compile_subscript_2,         // 52
    compile_subscript_3,         // 53
    compile_generic_tuple,       // 54 testlist
    compile_dictorsetmaker_item, // 55
    compile_classdef,            // 56
    compile_yield_expr,          // 57
    compile_const_object,        // 58
};

// Entry point of the recursion for statements and expressions. An expression leaves exactly one
// value on the stack. Once an error is pending, the emitting passes do nothing more.
void compile_node(compiler_t *comp, ov_parse_node_t pn) {
    if (comp->compile_error != OV_NO_OBJECT && comp->pass != OV_PASS_SCOPE) {
        return;
    }
    if (!stack_ok(comp)) {
        return;
    }
    ov_emit_t *emit = comp->emit;
    // An absent optional part, such as a missing else, emits nothing, so statement code can pass
    // it without a test. Where a value is required, the caller has to check for null and push None
    // itself.
    if (ov_parse_node_is_null(pn)) {
        return;
    }
    if (ov_parse_node_is_small_int(pn)) {
        ov_emit_bc_load_const_small_int(emit, ov_parse_node_leaf_small_int(pn));
        return;
    }
    if (ov_parse_node_is_leaf(pn)) {
        switch (ov_parse_node_leaf_kind(pn)) {
            case OV_PARSE_NODE_ID: compile_load_id(comp, id_of(pn)); break;
            case OV_PARSE_NODE_STRING: ov_emit_bc_load_const_str(emit, id_of(pn)); break;
            default: ov_emit_bc_load_const_tok(emit, (unsigned)ov_parse_node_leaf_arg(pn)); break;
        }
        return;
    }
    pns_t *pns = ov_parse_node_struct(pn);
    // The line is restored on the way out, so an error reported after a child has been compiled
    // refers to the parent's line and not to the last line of the child.
    size_t saved_line = comp->cur_line;
    if (pns->source_line != 0) {
        comp->cur_line = pns->source_line;
        ov_emit_bc_set_source_line(emit, pns->source_line);
    }
    size_t kind = pns_kind(pns);
    // Guards the table lookup: rules beyond the last entry have no handler and are opened by their
    // parents. Reaching one here is a syntax error, apart from the item list handled next.
    if (kind <= RULE_const_object) {
        compile_function[kind](comp, pns);
    } else if (kind == RULE_testlist_comp) {
        // a bare item list, as left by some shapes of parenthesised input
        compile_build_items(comp, pns->nodes, pns_num(pns), OV_EMIT_BUILD_TUPLE);
    } else {
        compile_syntax_error(comp, pn, "invalid syntax");
    }
    comp->cur_line = saved_line;
}

// --- imports -----------------------------------------------------------------------------------------

void compile_import_name_real(compiler_t *comp, pns_t *pns) {
    ov_parse_node_t pn_list = pns->nodes[0];
    ov_parse_node_t *items;
    size_t n = ov_parse_node_extract_list(&pn_list, RULE_dotted_as_names, &items);
    ov_emit_t *emit = comp->emit;
    for (size_t i = 0; i < n; ++i) {
        ov_parse_node_t pn_name = items[i];
        qstr as_name = 0;
        if (is_kind(pn_name, RULE_dotted_as_name)) {
            pns_t *d = ov_parse_node_struct(pn_name);
            pn_name = d->nodes[0];
            as_name = id_of(d->nodes[1]);
        }
        ov_parse_node_t *names;
        size_t n_names = ov_parse_node_extract_list(&pn_name, RULE_dotted_name, &names);
        // A plain import has level 0 and no fromlist, which makes the import return the top-level
        // module. "import a.b.c" therefore loads all three and binds the name a.
        ov_emit_bc_load_const_small_int(emit, 0);
        ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
        // The scope pass only has to record the names that get bound, so it passes the first
        // component and leaves the joining of the full dotted name to the later passes.
        qstr full = comp->pass == OV_PASS_SCOPE ? id_of(names[0]) : dotted_name_qstr(names, n_names);
        ov_emit_bc_import(emit, full, OV_EMIT_IMPORT_NAME);
        if (as_name != 0) {
            // With "as" the innermost module is wanted, but the import returned the outermost.
            // "import a.b.c as x" follows .b and .c from a and then binds x.
            for (size_t k = 1; k < n_names; ++k) {
                ov_emit_bc_attr(emit, id_of(names[k]), OV_EMIT_ATTR_LOAD);
            }
            compile_store_id(comp, as_name);
        } else {
            compile_store_id(comp, id_of(names[0]));
        }
    }
}

void compile_import_from(compiler_t *comp, pns_t *pns) {
    ov_emit_t *emit = comp->emit;
    ov_parse_node_t pn_mod = pns->nodes[0];
    // level: each "." counts 1, each "..." 3
    size_t level = 0;
    ov_parse_node_t pn_periods = OV_PARSE_NODE_NULL;
    // Separates the dots from the module name. "from .a import x" has both in one node, "from .
    // import x" has dots only, and "from a import x" has a name only, which leaves the level at 0.
    if (is_kind(pn_mod, RULE_import_from_2b)) {
        pns_t *b = ov_parse_node_struct(pn_mod);
        pn_periods = b->nodes[0];
        pn_mod = b->nodes[1];
    } else if (ov_parse_node_is_token(pn_mod) || is_kind(pn_mod, RULE_one_or_more_period_or_ellipsis)) {
        pn_periods = pn_mod;
        pn_mod = OV_PARSE_NODE_NULL;
    }
    ov_parse_node_t *periods;
    size_t n_periods = ov_parse_node_extract_list(&pn_periods, RULE_one_or_more_period_or_ellipsis, &periods);
    for (size_t i = 0; i < n_periods; ++i) {
        level += ov_parse_node_is_token_kind(periods[i], OV_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    qstr mod = OV_QSTR_;
    if (!ov_parse_node_is_null(pn_mod)) {
        ov_parse_node_t *names;
        size_t n_names = ov_parse_node_extract_list(&pn_mod, RULE_dotted_name, &names);
        mod = comp->pass == OV_PASS_SCOPE ? id_of(names[0]) : dotted_name_qstr(names, n_names);
    }
    ov_parse_node_t pn_what = pns->nodes[1];
    if (ov_parse_node_is_token_kind(pn_what, OV_TOKEN_OP_STAR)) {
        // Function locals are numbered at compile time, and the names a star import brings in are
        // known only at run time, so it is limited to the module scope.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (ov_parse_node_t)pns, "import * not at module level");
            return;
        }
        // The import takes the level and a one-name fromlist. The star import that follows uses up
        // the module, so nothing is left to pop, unlike in the named form below.
        ov_emit_bc_load_const_small_int(emit, (ov_int_t)level);
        ov_emit_bc_load_const_str(emit, OV_QSTR__star_);
        ov_emit_bc_build(emit, 1, OV_EMIT_BUILD_TUPLE);
        ov_emit_bc_import(emit, mod, OV_EMIT_IMPORT_NAME);
        ov_emit_bc_import(emit, 0, OV_EMIT_IMPORT_STAR);
        return;
    }
    ov_parse_node_t *names;
    size_t n = ov_parse_node_extract_list(&pn_what, RULE_import_as_names, &names);
    ov_emit_bc_load_const_small_int(emit, (ov_int_t)level);
    // Builds the tuple of original names, not of their "as" names. A non-empty fromlist makes the
    // import return the last module of a dotted name instead of the first.
    for (size_t i = 0; i < n; ++i) {
        ov_emit_bc_load_const_str(emit, id_of(ov_parse_node_struct(names[i])->nodes[0]));
    }
    ov_emit_bc_build(emit, n, OV_EMIT_BUILD_TUPLE);
    ov_emit_bc_import(emit, mod, OV_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        pns_t *it = ov_parse_node_struct(names[i]);
        qstr name = id_of(it->nodes[0]);
        // Pushes the named attribute and keeps the module below it for the next name. The module
        // is popped once after the loop.
        ov_emit_bc_import(emit, name, OV_EMIT_IMPORT_FROM);
        compile_store_id(comp, ov_parse_node_is_null(it->nodes[1]) ? name : id_of(it->nodes[1]));
    }
    ov_emit_bc_pop_top(emit);
}

// --- scopes: compiling one ----------------------------------------------------------------------------

void compile_scope_params(compiler_t *comp, scope_t *scope, ov_parse_node_t pn_params, size_t list_rule) {
    // Turns the parameter list into local variables and argument counts. "def f(a, b, *c, d, **e)"
    // gives 2 positional and 1 keyword-only argument and sets the flags for c and e, which are in
    // neither count.
    ov_parse_node_t *params;
    size_t n = ov_parse_node_extract_list(&pn_params, list_rule, &params);
    bool have_star = false, have_dbl_star = false;
    for (size_t i = 0; i < n; ++i) {
        // Nothing may follow a "**" parameter, so the test comes at the start of the next round
        // and a "**" in last place passes.
        if (have_dbl_star) {
            compile_syntax_error(comp, params[i], "invalid syntax");
            return;
        }
        param_t p = param_of(params[i]);
        uint8_t flags = ID_FLAG_IS_PARAM;
        if (p.kind == param_t::PLAIN) {
            if (have_star) {
                scope->num_kwonly_args += 1;
            } else {
                scope->num_pos_args += 1;
            }
        } else if (p.kind == param_t::STAR) {
            if (have_star) {
                compile_syntax_error(comp, params[i], "invalid syntax");
                return;
            }
            have_star = true;
            if (p.name == 0) {
                continue; // a bare * only starts the keyword-only part
            }
            scope->scope_flags |= OV_SCOPE_FLAG_VARARGS;
            flags |= ID_FLAG_IS_STAR_PARAM;
        } else {
            have_dbl_star = true;
            scope->scope_flags |= OV_SCOPE_FLAG_VARKEYWORDS;
            flags |= ID_FLAG_IS_DBL_STAR_PARAM;
        }
        bool added;
        id_info_t *id = scope_find_or_add_id(scope, p.name, ID_INFO_KIND_LOCAL, &added);
        // Parameters are the first names added to the scope, so an entry that already exists can
        // only be an earlier parameter of the same name.
        if (!added) {
            compile_syntax_error(comp, params[i], "argument name reused");
            return;
        }
        id->kind = ID_INFO_KIND_LOCAL;
        id->flags = flags;
    }
}

// Compiles one scope for one pass; answers the emitter's end-of-pass verdict.
bool compile_scope(compiler_t *comp, scope_t *scope, uint8_t pass, bool *overflow) {
    // Resets all state that depends on the scope, so that each pass starts equal and hands out the
    // same labels. The error is left alone, as it belongs to the whole compilation.
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->cur_except_level = 0;
    comp->break_label = comp->continue_label = NO_LABEL;
    comp->break_continue_except_level = 0;
    comp->cur_line = ov_parse_node_is_struct(scope->pn) ? ov_parse_node_struct(scope->pn)->source_line : 1;
    ov_emit_t *emit = comp->emit;
    // The number of nested functions is known from the pass before, so the array for their code
    // can be allocated once here. A scope without children gets a null pointer.
    if (pass == OV_PASS_CODE_SIZE) {
        comp->emit_common.children =
            comp->emit_common.n_children == 0 ? nullptr : m_new0(ov_raw_code_t *, comp->emit_common.n_children);
    }
    // Cleared only in the scope pass, because exc_stack_size is a maximum that later passes may
    // raise but must not lose.
    if (pass == OV_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    ov_emit_bc_start_pass(emit, pass, scope);
    if (pass != OV_PASS_SCOPE) {
        ov_emit_bc_set_source_line(
            emit, ov_parse_node_is_struct(scope->pn) ? ov_parse_node_struct(scope->pn)->source_line : 1);
    }
    ov_parse_node_t pn = scope->pn;
    switch (scope->kind) {
        case SCOPE_MODULE:
            // eval input is a single expression whose value is returned. Other module code is run
            // for its effects and returns None.
            if (is_kind(pn, RULE_eval_input)) {
                compile_node(comp, ov_parse_node_struct(pn)->nodes[0]);
                ov_emit_bc_return_value(emit);
            } else {
                compile_node(comp, pn);
                ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
                ov_emit_bc_return_value(emit);
            }
            break;
        case SCOPE_FUNCTION: {
            pns_t *pns = ov_parse_node_struct(pn);
            // Parameters are declared before the body is walked, so they come first among the
            // scope's names and the body's uses find them as locals.
            if (pass == OV_PASS_SCOPE) {
                compile_scope_params(comp, scope, pns->nodes[1], RULE_typedargslist);
            }
            compile_node(comp, pns->nodes[3]);
            // Emitted after each function body for control that runs off its end. After an
            // explicit return it is simply not reached.
            ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
            ov_emit_bc_return_value(emit);
            break;
        }
        case SCOPE_LAMBDA: {
            pns_t *pns = ov_parse_node_struct(pn);
            if (pass == OV_PASS_SCOPE) {
                compile_scope_params(comp, scope, pns->nodes[0], RULE_varargslist);
            }
            compile_node(comp, pns->nodes[1]);
            // A lambda that contains a yield is a generator, so the value of its expression is
            // dropped and None is returned at its end.
            if (scope->scope_flags & OV_SCOPE_FLAG_GENERATOR) {
                ov_emit_bc_pop_top(emit);
                ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
            }
            ov_emit_bc_return_value(emit);
            break;
        }
        case SCOPE_CLASS: {
            pns_t *pns = ov_parse_node_struct(pn);
            if (pass == OV_PASS_SCOPE) {
                // Declares __class__ before the body is walked, so that methods using super() or
                // __class__ find a binding in the class scope to capture.
                scope_find_or_add_id(scope, OV_QSTR___class__, ID_INFO_KIND_LOCAL, nullptr);
            }
            // The class body starts by copying the module's __name__ to __module__ and storing the
            // class name as __qualname__, so statements in the body can already read or replace
            // them.
            compile_load_id(comp, OV_QSTR___name__);
            compile_store_id(comp, OV_QSTR___module__);
            ov_emit_bc_load_const_str(emit, id_of(pns->nodes[0]));
            compile_store_id(comp, OV_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]);
            id_info_t *id = scope_find(scope, OV_QSTR___class__);
            // If no method captured __class__, it is still a plain local and the body returns
            // None. Otherwise the fast load returns the cell itself, which the methods share, and
            // not its contents.
            if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
                ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
            } else {
                ov_emit_bc_load_local(emit, OV_QSTR___class__, id->local_num, OV_EMIT_IDOP_LOCAL_FAST);
            }
            ov_emit_bc_return_value(emit);
            break;
        }
        default: { // comprehensions
            pns_t *pns = ov_parse_node_struct(pn);
            pns_t *pns_comp_for = ov_parse_node_struct(pns->nodes[1]);
            if (pass == OV_PASS_SCOPE) {
                // The iterable passed by compile_comprehension arrives in this one hidden
                // positional parameter, which has no counterpart in the source.
                id_info_t *id = scope_find_or_add_id(scope, OV_QSTR_, ID_INFO_KIND_LOCAL, nullptr);
                id->kind = ID_INFO_KIND_LOCAL;
                id->flags = ID_FLAG_IS_PARAM;
                scope->num_pos_args = 1;
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // four iterator slots: null says the second holds an iterator object
                ov_emit_bc_load_null(emit);
                compile_load_id(comp, OV_QSTR_);
                ov_emit_bc_load_null(emit);
                ov_emit_bc_load_null(emit);
            } else {
                // The result collection is created before the iterator, so it lies below the
                // iterator slots, where the offset computed in compile_scope_comp_iter expects it.
                ov_emit_bc_build(emit, 0,
                                 scope->kind == SCOPE_LIST_COMP   ? OV_EMIT_BUILD_LIST
                                 : scope->kind == SCOPE_DICT_COMP ? OV_EMIT_BUILD_MAP
                                                                  : OV_EMIT_BUILD_SET);
                compile_load_id(comp, OV_QSTR_);
                ov_emit_bc_get_iter(emit, true);
            }
            compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
            // The generator form leaves nothing on the stack after its loop and returns None. The
            // other kinds still have the finished collection there and return that.
            if (scope->kind == SCOPE_GEN_EXPR) {
                ov_emit_bc_load_const_tok(emit, OV_TOKEN_KW_NONE);
            }
            ov_emit_bc_return_value(emit);
            break;
        }
    }
    // A level other than 0 means that a handler opened a block without closing it. Handlers may
    // return early on an error and leave the level raised, so the check applies only when no error
    // is pending.
    if (comp->compile_error == OV_NO_OBJECT && comp->cur_except_level != 0) {
        fprintf(stderr, "internal compiler error: exception level %u at end of pass\n",
                (unsigned)comp->cur_except_level);
        abort();
    }
    return ov_emit_bc_end_pass(emit, overflow);
}

// Reads next before the scope is freed. Pointers such as scope_cur and the child slots in the
// parse nodes must not be used after this.
void free_scopes(compiler_t *comp) {
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
}

} // namespace

// Consumes the parse tree in every outcome that reaches the end: it is cleared before the result
// is returned or the error raised. On success the constants are handed over through context; on a
// compile error context is not filled in.
ov_raw_code_t *ov_compile_to_raw_code(ov_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ov_module_context_t *context, const ov_print_t *scope_dump) {
    compiler_t comp = {};
    comp.is_repl = is_repl;
    comp.break_label = comp.continue_label = NO_LABEL;
    ov_emit_common_init(&comp.emit_common, source_file);
    scope_t *module_scope = scope_new_and_link(&comp, SCOPE_MODULE, parse_tree->root, OV_EMIT_OPT_NONE);
    comp.emit = ov_emit_bc_new(&comp.emit_common);

    // the scope pass; the list grows as nested scopes are met
    size_t max_labels = 0;
    bool overflow = false;
    for (scope_t *s = comp.scope_head; s != nullptr && comp.compile_error == OV_NO_OBJECT; s = s->next) {
        compile_scope(&comp, s, OV_PASS_SCOPE, &overflow);
        // Runs after the whole scope has been walked, as a name that is read first may be assigned
        // later. Names still implicit are looked for in the enclosing functions, whose own walk is
        // already complete.
        for (size_t i = 0; i < s->id_info_len; ++i) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        // Each scope restarts its labels at 0, so one label table of the largest size serves them
        // all.
        if (comp.next_label > max_labels) {
            max_labels = comp.next_label;
        }
    }
    if (comp.compile_error == OV_NO_OBJECT) {
        // Numbers are given out only after all scopes have been resolved, because a nested
        // function can still turn a parent's local variable into a cell.
        for (scope_t *s = comp.scope_head; s != nullptr; s = s->next) {
            scope_compute_local_numbers(s);
            for (size_t i = 0; i < s->id_info_len; ++i) {
                if (s->id_info[i].kind == ID_INFO_KIND_CELL && s->id_info[i].local_num >= BYTE_ARG_LIMIT) {
                    // the cell list holds one byte per cell
                    comp.scope_cur = s;
                    compile_syntax_error(&comp, s->pn, "too many args");
                }
            }
            if (scope_dump != nullptr) {
                scope_print(scope_dump, s);
            }
        }
    }
    ov_emit_bc_set_max_num_labels(comp.emit, max_labels);

    for (scope_t *s = comp.scope_head; s != nullptr && comp.compile_error == OV_NO_OBJECT; s = s->next) {
        // These passes repeat the same walk with increasing knowledge. A scope is finished
        // completely before the next one starts, and an error in one ends the loop.
        compile_scope(&comp, s, OV_PASS_STACK_SIZE, &overflow);
        compile_scope(&comp, s, OV_PASS_CODE_SIZE, &overflow);
        // Repeats the emit pass until the emitter reports that it is done. One round can be too
        // few because the size of a jump depends on distances that may change when other jumps
        // change size.
        while (!compile_scope(&comp, s, OV_PASS_EMIT, &overflow)) {
        }
        if (overflow) {
            compile_error_obj(&comp, s->pn, ov_obj_new_exception_msg(&ov_type_RuntimeError, "bytecode overflow"));
        }
    }

    ov_raw_code_t *rc = module_scope->raw_code;
    if (comp.compile_error != OV_NO_OBJECT) {
        // Names the scope in which compilation stopped, for the traceback. It has to be read here,
        // before free_scopes releases that scope.
        qstr block = comp.scope_cur != nullptr ? (qstr)comp.scope_cur->simple_name : (qstr)OV_QSTR__lt_module_gt_;
        ov_obj_exception_add_traceback(comp.compile_error, source_file, comp.compile_error_line, block);
    } else {
        // the module's tables: 16-bit qstrs by index, then the objects, in one block
        ov_emit_common_t *common = &comp.emit_common;
        size_t n_qstr = common->qstr_map.used;
        size_t n_obj = common->const_obj_len;
        // The qstr part is padded so that the object table behind it is aligned: 5 entries of 2
        // bytes take 10, which becomes 12 with 4-byte objects or 16 with 8-byte ones. The extra
        // byte in the allocation keeps its size above zero when both tables are empty.
        size_t qstr_bytes = OV_ALIGN_UP(n_qstr * sizeof(qstr_short_t), sizeof(ov_obj_t));
        uint8_t *block = (uint8_t *)m_malloc(qstr_bytes + n_obj * sizeof(ov_obj_t) + 1);
        qstr_short_t *qstr_table = (qstr_short_t *)block;
        // The map goes from qstr to index while code is being emitted. This turns it around, so
        // that an index found in the bytecode leads to its qstr.
        for (size_t i = 0; i < common->qstr_map.alloc; ++i) {
            if (ov_map_slot_is_filled(&common->qstr_map, i)) {
                ov_map_elem_t *e = &common->qstr_map.table[i];
                qstr_table[ov_obj_small_int_value(e->value)] = (qstr_short_t)ov_obj_qstr_value(e->key);
            }
        }
        ov_obj_t *obj_table = (ov_obj_t *)(block + qstr_bytes);
        for (size_t i = 0; i < n_obj; ++i) {
            obj_table[i] = common->const_obj_list[i];
        }
        // The context now refers to the block, which therefore has to live as long as the compiled
        // code. The working lists in emit_common were copied and can be freed below.
        context->constants.qstr_table = qstr_table;
        context->constants.obj_table = obj_table;
        context->constants.n_qstr = n_qstr;
        context->constants.n_obj = n_obj;
    }

    ov_emit_bc_free(comp.emit);
    ov_parse_tree_clear(parse_tree);
    free_scopes(&comp);
    m_free(comp.emit_common.const_obj_list);
    m_free(comp.emit_common.const_hash);
    ov_map_deinit(&comp.emit_common.qstr_map);
    // The jump does not return, so it must stay after all the releases above. The exception is
    // still held in comp at this point.
    if (comp.compile_error != OV_NO_OBJECT) {
        nlr_jump(comp.compile_error);
    }
    return rc;
}

// Binds the code to the globals that are current at the time of the call, so the caller must have
// installed the right dictionary before. The result is a function that has not been run yet;
// compile errors are raised from the call above.
ov_obj_t ov_compile(ov_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    ov_module_context_t *context = ov_module_context_new(ov_state_ctx.roots.dict_globals);
    ov_raw_code_t *rc = ov_compile_to_raw_code(parse_tree, source_file, is_repl, context, nullptr);
    return ov_make_function_from_proto_fun(rc, context, nullptr);
}
