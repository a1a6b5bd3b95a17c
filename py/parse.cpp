// The parser: a table-driven, non-recursive, backtracking recogniser.
//
// Two explicit stacks replace recursion: the rule stack holds the rules in
// progress (rule, index of the next argument to try, start line), the result
// stack the nodes built so far.  Popping a rule resumes it at its argument
// index; a child rule that fails sets `backtrack` for its parent.  A rule
// backtracks only when it consumed no token, so a failure after tokens were
// consumed is a syntax error and no token is ever re-read.
//
// Finished rules are shaped before their node is made: parentheses around a
// single expression vanish, single-child rules are replaced by their child,
// constant expressions are folded, const() names substituted, constant
// tuples prebuilt and lone constant statements (doc strings) dropped.
//
// Invariant: the result stack holds, bottom to top, nodes in the order they
// were allocated in chunk memory (except a const() value, which is consumed
// at once), so the space of constant nodes folded into a tuple can be handed
// back to the current chunk.
#include "py/parse.h"

#include <cstdio>

#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/runtime.h"

#include "genhdr/parse_tables.generated.inc"

enum : uint8_t {
    RULE_ACT_ARG_MASK = 0x0F,
    RULE_ACT_KIND_MASK = 0x30,
    RULE_ACT_OR = 0x10,
    RULE_ACT_AND = 0x20,
    RULE_ACT_LIST = 0x30,
    RULE_ACT_ALLOW_IDENT = 0x40, // the single flag
    RULE_ACT_ADD_BLANK = 0x80,   // the blank flag
};

enum : uint16_t {
    RULE_ARG_KIND_MASK = 0xF000,
    RULE_ARG_ARG_MASK = 0x0FFF,
    RULE_ARG_TOK = 0x1000,
    RULE_ARG_RULE = 0x2000,
    RULE_ARG_OPT_RULE = 0x3000,
};

// Strings up to this length are interned; longer ones only when already interned.
constexpr size_t PARSE_INTERN_STRING_LEN = 10;
// Usable bytes of a fresh chunk (chunks grow in place from there).
constexpr size_t PARSE_CHUNK_INIT = 16;
constexpr size_t RULE_STACK_INIT = 64;
constexpr size_t RESULT_STACK_INIT = 32;
constexpr size_t STACK_GROW = 16;

struct rule_stack_t {
    size_t src_line : 24; // line where the rule started
    size_t rule_id : 8;
    size_t arg_i; // index of the next argument to try
};

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ov_parse_node_t *result_stack;

    ov_lexer_t *lexer;
    ov_parse_tree_t tree;        // retired chunks collect here
    ov_parse_chunk_t *cur_chunk; // chunk being filled, or NULL
    ov_map_t consts;             // qstr -> value bound by const(...)
};

static const uint16_t *get_rule_arg(size_t rule_id) {
    size_t off = rule_arg_offset_table[rule_id];
    if (rule_id >= 100) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

const char *ov_parse_rule_name(size_t rule) { return rule < OV_PARSE_NUM_RULES ? rule_name_table[rule] : "?"; }

// --- chunk memory -----------------------------------------------------------------

// Shrinks the current chunk to what it uses and puts it on the tree's list.
static void parser_retire_chunk(parser_t *parser) {
    ov_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    size_t used = chunk->union_.used;
    (void)m_realloc_maybe(chunk, sizeof(ov_parse_chunk_t) + used, false);
    chunk->alloc = used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    ov_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow in place if the heap allows: nodes already point into it.
        if (m_realloc_maybe(chunk, sizeof(ov_parse_chunk_t) + chunk->alloc + num_bytes, false) != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            parser_retire_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > PARSE_CHUNK_INIT ? num_bytes : PARSE_CHUNK_INIT;
        chunk = (ov_parse_chunk_t *)m_malloc(sizeof(ov_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// Hands the space of a consumed node back when it lies in the current chunk.
static void parser_free_parse_node_struct(parser_t *parser, ov_parse_node_struct_t *pns) {
    ov_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->data <= (uint8_t *)pns && (uint8_t *)pns < chunk->data + chunk->union_.used) {
        size_t size = sizeof(ov_parse_node_struct_t) + ov_parse_node_struct_num_nodes(pns) * sizeof(ov_parse_node_t);
        chunk->union_.used -= size;
    }
}

void ov_parse_tree_clear(ov_parse_tree_t *tree) {
    ov_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        ov_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

// --- the two stacks -------------------------------------------------------------------

static void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t n = parser->rule_stack_alloc + STACK_GROW;
        parser->rule_stack = (rule_stack_t *)m_realloc(parser->rule_stack, n * sizeof(rule_stack_t));
        parser->rule_stack_alloc = n;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *parser, size_t arg) {
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

static size_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return rs->rule_id;
}

// The rule n entries below the top (0: the top).
static size_t peek_rule(parser_t *parser, size_t n) {
    if (n >= parser->rule_stack_top) {
        return OV_PARSE_NUM_RULES; // no such rule: matches nothing
    }
    return parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

static void push_result_node(parser_t *parser, ov_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t n = parser->result_stack_alloc + STACK_GROW;
        parser->result_stack = (ov_parse_node_t *)m_realloc(parser->result_stack, n * sizeof(ov_parse_node_t));
        parser->result_stack_alloc = n;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static ov_parse_node_t pop_result(parser_t *parser) { return parser->result_stack[--parser->result_stack_top]; }

// The node pos entries below the top (0: the top).
static ov_parse_node_t peek_result(parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// --- constant nodes ----------------------------------------------------------------------

static ov_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, ov_obj_t obj) {
    ov_parse_node_struct_t *pn =
        (ov_parse_node_struct_t *)parser_alloc(parser, sizeof(ov_parse_node_struct_t) + sizeof(ov_obj_t));
    pn->source_line = src_line;
    pn->kind_num_nodes = RULE_const_object | (1 << 8);
    pn->nodes[0] = obj;
    return (ov_parse_node_t)pn;
}

// A small int stays a leaf (the same bits); anything else gets a node.
static ov_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, ov_obj_t obj) {
    if (ov_obj_is_small_int(obj)) {
        return (ov_parse_node_t)obj;
    }
    return make_node_const_object(parser, src_line, obj);
}

static ov_obj_t const_object_value(ov_parse_node_t pn) { return (ov_obj_t)ov_parse_node_struct(pn)->nodes[0]; }

bool ov_parse_node_is_const(ov_parse_node_t pn) {
    if (ov_parse_node_is_small_int(pn) || ov_parse_node_is_string(pn)) {
        return true;
    }
    if (ov_parse_node_is_token(pn)) {
        uintptr_t k = ov_parse_node_leaf_arg(pn);
        return k == OV_TOKEN_ELLIPSIS || k == OV_TOKEN_KW_FALSE || k == OV_TOKEN_KW_NONE || k == OV_TOKEN_KW_TRUE;
    }
    if (ov_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return true;
    }
    // "()" keeps its atom_paren node with a null child: the empty tuple.
    return ov_parse_node_is_struct_kind(pn, RULE_atom_paren) &&
           ov_parse_node_is_null(ov_parse_node_struct(pn)->nodes[0]);
}

bool ov_parse_node_is_const_false(ov_parse_node_t pn) {
    return ov_parse_node_is_token_kind(pn, OV_TOKEN_KW_FALSE) || ov_parse_node_is_token_kind(pn, OV_TOKEN_KW_NONE) ||
           (ov_parse_node_is_small_int(pn) && ov_parse_node_leaf_small_int(pn) == 0) ||
           (ov_parse_node_is_string(pn) && ov_parse_node_leaf_arg(pn) == OV_QSTR_);
}

bool ov_parse_node_is_const_true(ov_parse_node_t pn) {
    return ov_parse_node_is_token_kind(pn, OV_TOKEN_KW_TRUE) || ov_parse_node_is_token_kind(pn, OV_TOKEN_ELLIPSIS) ||
           (ov_parse_node_is_small_int(pn) && ov_parse_node_leaf_small_int(pn) != 0) ||
           (ov_parse_node_is_string(pn) && ov_parse_node_leaf_arg(pn) != OV_QSTR_);
}

ov_obj_t ov_parse_node_convert_to_obj(ov_parse_node_t pn) {
    if (ov_parse_node_is_small_int(pn)) {
        return ov_obj_new_small_int(ov_parse_node_leaf_small_int(pn));
    }
    if (ov_parse_node_is_string(pn)) {
        return ov_obj_new_qstr(ov_parse_node_leaf_arg(pn));
    }
    if (ov_parse_node_is_token(pn)) {
        switch (ov_parse_node_leaf_arg(pn)) {
            case OV_TOKEN_KW_FALSE: return ov_const_false;
            case OV_TOKEN_KW_TRUE: return ov_const_true;
            case OV_TOKEN_ELLIPSIS: return ov_const_ellipsis;
            default: return ov_const_none;
        }
    }
    if (ov_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return const_object_value(pn);
    }
    return ov_const_empty_tuple; // atom_paren with a null child
}

bool ov_parse_node_get_number_maybe(ov_parse_node_t pn, ov_obj_t *o) {
    if (ov_parse_node_is_small_int(pn)) {
        *o = ov_obj_new_small_int(ov_parse_node_leaf_small_int(pn));
        return true;
    }
    if (ov_parse_node_is_struct_kind(pn, RULE_const_object)) {
        ov_obj_t v = const_object_value(pn);
        if (ov_obj_is_small_int(v) || ov_obj_is_float(v) || ov_obj_is_type(v, &ov_type_int)) {
            *o = v;
            return true;
        }
    }
    return false;
}

size_t ov_parse_node_extract_list(ov_parse_node_t *pn, size_t rule, ov_parse_node_t **nodes) {
    if (ov_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (ov_parse_node_is_struct_kind(*pn, rule)) {
        ov_parse_node_struct_t *pns = ov_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return ov_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}

// --- folding -------------------------------------------------------------------------------

// One step of a constant expression on two small ints, without allocation;
// false when the result is not a small int.
static bool fold_small_int_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs, ov_obj_t *res) {
    if (!ov_obj_is_small_int(lhs) || !ov_obj_is_small_int(rhs)) {
        return false;
    }
    int64_t a = ov_obj_small_int_value(lhs);
    int64_t b = ov_obj_small_int_value(rhs);
    int64_t r;
    switch (op) {
        case OV_BINARY_OP_OR: r = a | b; break;
        case OV_BINARY_OP_XOR: r = a ^ b; break;
        case OV_BINARY_OP_AND: r = a & b; break;
        case OV_BINARY_OP_LSHIFT:
            if (b < 0) {
                return false; // ValueError at run time
            }
            if (a == 0) {
                r = 0;
            } else if (b >= 31) {
                return false; // cannot stay small
            } else {
                r = a * ((int64_t)1 << b);
            }
            break;
        case OV_BINARY_OP_RSHIFT:
            if (b < 0) {
                return false;
            }
            r = a >> (b > 62 ? 62 : b);
            break;
        case OV_BINARY_OP_ADD: r = a + b; break;
        case OV_BINARY_OP_SUBTRACT: r = a - b; break;
        case OV_BINARY_OP_MULTIPLY: r = a * b; break;
        case OV_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                return false; // ZeroDivisionError at run time
            }
            r = a / b;
            if (a % b != 0 && ((a < 0) != (b < 0))) {
                r -= 1;
            }
            break;
        case OV_BINARY_OP_MODULO:
            if (b == 0) {
                return false;
            }
            r = a % b;
            if (r != 0 && ((r < 0) != (b < 0))) {
                r += b;
            }
            break;
        case OV_BINARY_OP_POWER: {
            if (b < 0) {
                return false; // a float result
            }
            int64_t base = a;
            r = 1;
            for (uint64_t e = (uint64_t)b; e != 0;) {
                if (e & 1) {
                    r *= base;
                    if (!ov_small_int_fits(r)) {
                        return false;
                    }
                }
                e >>= 1;
                if (e != 0) {
                    // A base that left the small range would be multiplied in
                    // later (the top bit of e is still to come).
                    base *= base;
                    if (!ov_small_int_fits(base)) {
                        return false;
                    }
                }
            }
            break;
        }
        default: return false;
    }
    if (!ov_small_int_fits(r)) {
        return false;
    }
    *res = ov_obj_new_small_int((ov_int_t)r);
    return true;
}

// The normal operation under an exception handler: any error abandons the
// fold (the expression then raises at run time); only int and float
// results are kept.
static bool fold_result_is_number(ov_obj_t r) {
    return ov_obj_is_small_int(r) || ov_obj_is_float(r) || ov_obj_is_type(r, &ov_type_int);
}

// One step of a constant expression (int or float operands).
static bool fold_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs, ov_obj_t *res) {
    if (fold_small_int_binary_op(op, lhs, rhs, res)) {
        return true;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t r = ov_binary_op(op, lhs, rhs);
        nlr_pop();
        if (fold_result_is_number(r)) {
            *res = r;
            return true;
        }
    }
    return false;
}

// False when the operation raises; apart so the caller's locals stay out of the jump.
static bool try_unary_op(ov_unary_op_t op, ov_obj_t arg, ov_obj_t *res) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *res = ov_unary_op(op, arg);
        nlr_pop();
        return true;
    }
    return false;
}

static bool fold_unary_op(uintptr_t tok, ov_obj_t arg, ov_obj_t *res) {
    if (ov_obj_is_type(arg, &ov_type_int) ||
        (ov_obj_is_small_int(arg) && tok == OV_TOKEN_OP_MINUS && ov_obj_small_int_value(arg) == OV_SMALL_INT_MIN)) {
        ov_unary_op_t op = tok == OV_TOKEN_OP_PLUS    ? OV_UNARY_OP_POSITIVE
                           : tok == OV_TOKEN_OP_MINUS ? OV_UNARY_OP_NEGATIVE
                                                      : OV_UNARY_OP_INVERT;
        ov_obj_t r;
        if (try_unary_op(op, arg, &r) && fold_result_is_number(r)) {
            *res = r;
            return true;
        }
        return false;
    }
    if (ov_obj_is_small_int(arg)) {
        int64_t v = ov_obj_small_int_value(arg);
        int64_t r = tok == OV_TOKEN_OP_PLUS ? v : tok == OV_TOKEN_OP_MINUS ? -v : ~v;
        if (!ov_small_int_fits(r)) {
            return false;
        }
        *res = ov_obj_new_small_int((ov_int_t)r);
        return true;
    }
    if (ov_obj_is_float(arg) && tok != OV_TOKEN_OP_TILDE) {
        ov_float_t f = ov_obj_float_value(arg);
        *res = ov_obj_new_float(tok == OV_TOKEN_OP_MINUS ? -f : f);
        return true;
    }
    return false;
}

// or/and drop the operands that cannot decide and the ones that are never
// reached; not on a constant becomes the constant.  True when the rule has
// been replaced by a single node.
static bool fold_logical_constants(parser_t *parser, size_t rule_id, size_t *num_args) {
    if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        bool is_or = rule_id == RULE_or_test;
        size_t n = *num_args;
        ov_parse_node_t *ops = &parser->result_stack[parser->result_stack_top - n];
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            ov_parse_node_t pn = ops[i];
            bool decides = is_or ? ov_parse_node_is_const_true(pn) : ov_parse_node_is_const_false(pn);
            bool neutral = is_or ? ov_parse_node_is_const_false(pn) : ov_parse_node_is_const_true(pn);
            if (decides || i == n - 1) {
                ops[kept++] = pn; // the value of the whole expression when reached
                break;
            }
            if (!neutral) {
                ops[kept++] = pn;
            }
        }
        parser->result_stack_top -= n - kept;
        *num_args = kept;
        return kept == 1;
    }
    if (rule_id == RULE_not_test_2) {
        ov_parse_node_t pn = peek_result(parser, 0);
        if (ov_parse_node_is_const_false(pn)) {
            pn = ov_parse_node_new_leaf(OV_PARSE_NODE_TOKEN, OV_TOKEN_KW_TRUE);
        } else if (ov_parse_node_is_const_true(pn)) {
            pn = ov_parse_node_new_leaf(OV_PARSE_NODE_TOKEN, OV_TOKEN_KW_FALSE);
        } else {
            return false;
        }
        pop_result(parser);
        push_result_node(parser, pn);
        return true;
    }
    return false;
}

[[noreturn]] static void raise_at_line(parser_t *parser, const ov_obj_type_t *type, ov_rom_error_text_t msg,
                                       size_t line) {
    ov_obj_t exc = ov_obj_new_exception_msg(type, msg);
    ov_obj_exception_add_traceback(exc, parser->lexer->source_name, line, OV_QSTRnull);
    nlr_jump(exc);
}

// name = const(value): remember the value; private names (_X) make no
// variable at all.  True when the statement has been replaced.
static bool fold_const_declaration(parser_t *parser, size_t src_line) {
    ov_parse_node_t pn0 = peek_result(parser, 1);
    ov_parse_node_t pn1 = peek_result(parser, 0);
    if (!ov_parse_node_is_id(pn0) || !ov_parse_node_is_struct_kind(pn1, RULE_atom_expr_normal)) {
        return false;
    }
    ov_parse_node_struct_t *call = ov_parse_node_struct(pn1);
    if (!ov_parse_node_is_id(call->nodes[0]) || ov_parse_node_leaf_arg(call->nodes[0]) != OV_QSTR_const ||
        !ov_parse_node_is_struct_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ov_parse_node_t args = ov_parse_node_struct(call->nodes[1])->nodes[0];
    if (ov_parse_node_is_struct_kind(args, RULE_arglist)) {
        if (ov_parse_node_struct_num_nodes(ov_parse_node_struct(args)) != 1) {
            return false; // not the one-argument form
        }
        args = ov_parse_node_struct(args)->nodes[0];
    }
    if (ov_parse_node_is_null(args)) {
        return false;
    }
    if (!ov_parse_node_is_const(args)) {
        raise_at_line(parser, &ov_type_SyntaxError, "not a constant", call->source_line);
    }
    qstr id = ov_parse_node_leaf_arg(pn0);
    ov_obj_t value = ov_parse_node_convert_to_obj(args);
    ov_map_elem_t *elem = ov_map_lookup(&parser->consts, ov_obj_new_qstr(id), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = value;

    if (qstr_str(id)[0] == '_') {
        pop_result(parser);
        pop_result(parser);
        ov_parse_node_struct_t *pass = (ov_parse_node_struct_t *)parser_alloc(parser, sizeof(ov_parse_node_struct_t));
        pass->source_line = src_line;
        pass->kind_num_nodes = RULE_pass_stmt;
        push_result_node(parser, (ov_parse_node_t)pass);
        return true;
    }
    pop_result(parser);
    push_result_node(parser, args); // the assignment stays, with the value in place of the call
    return false;
}

// Constant folding of arithmetic, const() declarations and errno.NAME.
// True when the rule has been replaced by a single node.
static bool fold_constants(parser_t *parser, size_t rule_id, size_t src_line, size_t num_args) {
    ov_obj_t arg0;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr || rule_id == RULE_power) {
        ov_binary_op_t op = rule_id == RULE_expr       ? OV_BINARY_OP_OR
                            : rule_id == RULE_xor_expr ? OV_BINARY_OP_XOR
                            : rule_id == RULE_and_expr ? OV_BINARY_OP_AND
                                                       : OV_BINARY_OP_POWER;
        if (!ov_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        for (size_t i = num_args - 1; i-- > 0;) {
            ov_obj_t arg1;
            if (!ov_parse_node_get_number_maybe(peek_result(parser, i), &arg1) ||
                !fold_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // operand (operator operand)*, the operators as token leaves
        if (!ov_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            ov_parse_node_t tok_pn = peek_result(parser, i - 1);
            ov_obj_t arg1;
            if (!ov_parse_node_is_token(tok_pn) || !ov_parse_node_get_number_maybe(peek_result(parser, i - 2), &arg1)) {
                return false;
            }
            uintptr_t tok = ov_parse_node_leaf_arg(tok_pn);
            if (tok < OV_TOKEN_OP_DBL_LESS || tok > OV_TOKEN_OP_PERCENT) {
                return false;
            }
            ov_binary_op_t op = (ov_binary_op_t)(OV_BINARY_OP_LSHIFT + (tok - OV_TOKEN_OP_DBL_LESS));
            if (!fold_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        ov_parse_node_t tok_pn = peek_result(parser, 1);
        if (!ov_parse_node_get_number_maybe(peek_result(parser, 0), &arg0) || !ov_parse_node_is_token(tok_pn) ||
            !fold_unary_op(ov_parse_node_leaf_arg(tok_pn), arg0, &arg0)) {
            return false;
        }
    } else if (rule_id == RULE_expr_stmt) {
        return fold_const_declaration(parser, src_line);
    } else if (rule_id == RULE_atom_expr_normal) {
        // module.attr of a constant module
        ov_parse_node_t pn0 = peek_result(parser, 1);
        ov_parse_node_t pn1 = peek_result(parser, 0);
        if (!ov_parse_node_is_id(pn0) || !ov_parse_node_is_struct_kind(pn1, RULE_trailer_period)) {
            return false;
        }
        ov_parse_node_t attr = ov_parse_node_struct(pn1)->nodes[0];
        if (!ov_parse_node_is_id(attr) ||
            !ov_parse_const_module_attr(ov_parse_node_leaf_arg(pn0), ov_parse_node_leaf_arg(attr), &arg0)) {
            return false;
        }
    } else {
        return false;
    }
    for (size_t i = 0; i < num_args; ++i) {
        pop_result(parser);
    }
    push_result_node(parser, make_node_const_object_optimised(parser, 0, arg0));
    return true;
}

// --- constant tuples -------------------------------------------------------------------------

static bool build_tuple_from_stack(parser_t *parser, size_t src_line, size_t num_args) {
    for (size_t i = 0; i < num_args; ++i) {
        if (!ov_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    ov_obj_t tuple = ov_obj_new_tuple(num_args, nullptr);
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(tuple);
    for (size_t i = num_args; i > 0;) {
        ov_parse_node_t pn = pop_result(parser);
        t->items[--i] = ov_parse_node_convert_to_obj(pn);
        if (ov_parse_node_is_struct(pn)) {
            parser_free_parse_node_struct(parser, ov_parse_node_struct(pn));
        }
    }
    push_result_node(parser, make_node_const_object(parser, src_line, tuple));
    return true;
}

static bool build_tuple(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    if (rule_id == RULE_testlist_comp) {
        if (peek_rule(parser, 0) == RULE_atom_paren) {
            return build_tuple_from_stack(parser, src_line, num_args); // (a,) and (a, b)
        }
        return false;
    }
    if (rule_id == RULE_testlist_comp_3c) {
        // (a, b, ...): inside testlist_comp_3b inside testlist_comp inside atom_paren
        if (peek_rule(parser, 0) == RULE_testlist_comp_3b && peek_rule(parser, 1) == RULE_testlist_comp &&
            peek_rule(parser, 2) == RULE_atom_paren && build_tuple_from_stack(parser, src_line, num_args)) {
            parser->rule_stack_top -= 2; // the tuple stands for both enclosing rules
            return true;
        }
        return false;
    }
    if (rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist || rule_id == RULE_subscriptlist) {
        return build_tuple_from_stack(parser, src_line, num_args); // x = 1, 2 / return 1, 2 / a[1, 2]
    }
    return false;
}

// --- building nodes ---------------------------------------------------------------------------

static void push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        ov_parse_node_t pn = peek_result(parser, 0);
        if (!ov_parse_node_is_null(pn) && !ov_parse_node_is_struct_kind(pn, RULE_testlist_comp)) {
            return; // (expr) is just expr
        }
    } else if (rule_id == RULE_testlist_comp) {
        ov_parse_node_t pn = peek_result(parser, 0);
        if (ov_parse_node_is_struct_kind(pn, RULE_testlist_comp_3b)) {
            pop_result(parser); // one item and a trailing comma
            --num_args;
        } else if (ov_parse_node_is_struct_kind(pn, RULE_testlist_comp_3c)) {
            // Several items: the 3c node already holds them all (it took the
            // first one); it becomes the testlist_comp itself.
            pop_result(parser);
            ov_parse_node_struct_t *pns = ov_parse_node_struct(pn);
            pns->kind_num_nodes = RULE_testlist_comp | (ov_parse_node_struct_num_nodes(pns) << 8);
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        ++num_args; // take the first item of the enclosing testlist_comp
    }

    if (fold_logical_constants(parser, rule_id, &num_args)) {
        return;
    }
    if (fold_constants(parser, rule_id, src_line, num_args)) {
        return;
    }
    if (build_tuple(parser, src_line, rule_id, num_args)) {
        return;
    }

    ov_parse_node_struct_t *pn = (ov_parse_node_struct_t *)parser_alloc(
        parser, sizeof(ov_parse_node_struct_t) + sizeof(ov_parse_node_t) * num_args);
    pn->source_line = src_line;
    pn->kind_num_nodes = (rule_id & 0xFF) | (num_args << 8);
    for (size_t i = num_args; i > 0; --i) {
        pn->nodes[i - 1] = pop_result(parser);
    }
    if (rule_id == RULE_testlist_comp_3c) {
        push_result_node(parser, (ov_parse_node_t)pn); // stands in for the item it took
    }
    push_result_node(parser, (ov_parse_node_t)pn);
}

// The leaf (or constant node) for the token just matched.
static void push_result_token(parser_t *parser, size_t rule_id) {
    ov_lexer_t *lex = parser->lexer;
    ov_parse_node_t pn;
    switch (lex->tok_kind) {
        case OV_TOKEN_NAME: {
            if (lex->vstr.len > QSTR_MAX_LEN) {
                raise_at_line(parser, &ov_type_SyntaxError, "name too long", lex->tok_line);
            }
            qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            ov_map_elem_t *elem;
            if (rule_id == RULE_atom &&
                (elem = ov_map_lookup(&parser->consts, ov_obj_new_qstr(id), OV_MAP_LOOKUP)) != nullptr) {
                pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
            } else {
                pn = ov_parse_node_new_leaf(OV_PARSE_NODE_ID, id);
            }
            break;
        }
        case OV_TOKEN_INTEGER:
            pn = make_node_const_object_optimised(parser, lex->tok_line,
                                                  ov_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex));
            break;
        case OV_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(parser, lex->tok_line,
                                        ov_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex));
            break;
        case OV_TOKEN_STRING: {
            // Long strings (doc strings, mostly) are not interned: they would
            // fill the pool with text that is dropped or used once.
            qstr q = lex->vstr.len <= PARSE_INTERN_STRING_LEN ? qstr_from_strn(lex->vstr.buf, lex->vstr.len)
                                                              : qstr_find_strn(lex->vstr.buf, lex->vstr.len);
            if (q != OV_QSTRnull) {
                pn = ov_parse_node_new_leaf(OV_PARSE_NODE_STRING, q);
            } else {
                pn = make_node_const_object(parser, lex->tok_line, ov_obj_new_str(lex->vstr.buf, lex->vstr.len));
            }
            break;
        }
        case OV_TOKEN_BYTES:
            pn = make_node_const_object(parser, lex->tok_line,
                                        ov_obj_new_bytes((const uint8_t *)lex->vstr.buf, lex->vstr.len));
            break;
        default: pn = ov_parse_node_new_leaf(OV_PARSE_NODE_TOKEN, lex->tok_kind); break;
    }
    push_result_node(parser, pn);
}

// --- the main loop ----------------------------------------------------------------------------

// The stacks start at their preferred size; a nearly full heap gets smaller ones.
static void *alloc_stack(size_t *alloc, size_t want, size_t elem_size, bool scanned) {
    for (size_t n = want; n >= 2; n /= 2) {
        void *p = scanned ? m_malloc_maybe(n * elem_size) : m_malloc_maybe_without_collect(n * elem_size);
        if (p != nullptr) {
            *alloc = n;
            return p;
        }
    }
    return nullptr;
}

static void free_lexer_callback(void *lex) { ov_lexer_free((ov_lexer_t *)lex); }

ov_parse_tree_t ov_parse(ov_lexer_t *lex, ov_parse_input_kind_t input_kind) {
    // Free the lexer however the parse ends.
    nlr_jump_callback_node_call_function_1_t free_lexer;
    free_lexer.func = free_lexer_callback;
    free_lexer.arg = lex;
    nlr_push_jump_callback(&free_lexer.callback, ov_call_function_1_from_nlr_jump_callback);

    parser_t parser;
    parser.rule_stack_top = 0;
    parser.result_stack_top = 0;
    parser.rule_stack =
        (rule_stack_t *)alloc_stack(&parser.rule_stack_alloc, RULE_STACK_INIT, sizeof(rule_stack_t), false);
    parser.result_stack =
        (ov_parse_node_t *)alloc_stack(&parser.result_stack_alloc, RESULT_STACK_INIT, sizeof(ov_parse_node_t), true);
    parser.lexer = lex;
    parser.tree.root = OV_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    ov_map_init(&parser.consts, 0);
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        ov_raise_msg(&ov_type_MemoryError, "Unable to init parser");
    }

    size_t top_level_rule = input_kind == OV_PARSE_SINGLE_INPUT ? RULE_single_input
                            : input_kind == OV_PARSE_EVAL_INPUT ? RULE_eval_input
                                                                : RULE_file_input;
    push_rule(&parser, lex->line, top_level_rule, 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t rule_src_line;
        size_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t rule_act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = rule_act & RULE_ACT_ARG_MASK;

        switch (rule_act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                if (i > 0 && !backtrack) {
                    break; // an alternative matched
                }
                backtrack = false;
                bool pushed = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            ov_lexer_to_next(lex);
                            pushed = true;
                            break;
                        }
                    } else {
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1); // come back for the next alternative
                        }
                        push_rule_from_arg(&parser, arg);
                        pushed = true;
                        break;
                    }
                }
                if (!pushed) {
                    backtrack = true;
                }
                break;
            }

            case RULE_ACT_AND: {
                if (backtrack) {
                    if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        push_result_node(&parser, OV_PARSE_NODE_NULL); // an absent optional part
                        backtrack = false;
                    } else if (i > 1) {
                        goto syntax_error; // tokens were consumed: no way back
                    } else {
                        break; // the whole rule fails
                    }
                }
                bool suspended = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        size_t tok_kind = arg & RULE_ARG_ARG_MASK;
                        if (lex->tok_kind == tok_kind) {
                            if (tok_kind == OV_TOKEN_NAME) {
                                push_result_token(&parser, rule_id); // only names become children
                            }
                            ov_lexer_to_next(lex);
                        } else if (i > 0) {
                            goto syntax_error;
                        } else {
                            backtrack = true;
                            suspended = true;
                            break;
                        }
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        suspended = true;
                        break;
                    }
                }
                if (suspended) {
                    break;
                }

                // A statement that is only a constant (a doc string) does nothing.
                if (input_kind != OV_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                    ov_parse_node_is_null(peek_result(&parser, 0))) {
                    ov_parse_node_t p = peek_result(&parser, 1);
                    if ((ov_parse_node_is_leaf(p) && !ov_parse_node_is_id(p)) ||
                        ov_parse_node_is_struct_kind(p, RULE_const_object)) {
                        pop_result(&parser);
                        pop_result(&parser);
                        push_result_rule(&parser, rule_src_line, RULE_pass_stmt, 0);
                        break;
                    }
                }

                // Children: one per rule argument and one per NAME token.
                size_t num_children = 0;
                size_t num_not_nil = 0;
                for (size_t x = n; x > 0;) {
                    --x;
                    if ((rule_arg[x] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if ((rule_arg[x] & RULE_ARG_ARG_MASK) == OV_TOKEN_NAME) {
                            ++num_children;
                            ++num_not_nil;
                        }
                    } else {
                        if (!ov_parse_node_is_null(peek_result(&parser, num_children))) {
                            ++num_not_nil;
                        }
                        ++num_children;
                    }
                }
                if (num_not_nil == 1 && (rule_act & RULE_ACT_ALLOW_IDENT)) {
                    ov_parse_node_t pn = OV_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_children; ++x) {
                        ov_parse_node_t pn2 = pop_result(&parser);
                        if (!ov_parse_node_is_null(pn2)) {
                            pn = pn2;
                        }
                    }
                    push_result_node(&parser, pn);
                } else {
                    if (rule_act & RULE_ACT_ADD_BLANK) {
                        push_result_node(&parser, OV_PARSE_NODE_NULL); // the compiler's scope slot
                        ++num_children;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_children);
                }
                break;
            }

            default: { // RULE_ACT_LIST
                // n = 1: item (sep item)*   n = 2: item+   n = 3: item (sep item)* [sep]
                bool has_sep = (n & 1) != 0;
                bool had_trailing_sep = false;
                bool suspended = false;
                if (!backtrack) {
                    for (;;) {
                        bool at_sep = has_sep && (i & 1) != 0;
                        uint16_t arg = rule_arg[at_sep ? 1 : 0];
                        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                            if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                                if (!at_sep) {
                                    push_result_token(&parser, rule_id); // separators are not kept
                                }
                                ov_lexer_to_next(lex);
                                ++i;
                            } else {
                                ++i;
                                backtrack = true;
                                break;
                            }
                        } else {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(&parser, arg);
                            suspended = true;
                            break;
                        }
                    }
                }
                if (suspended) {
                    break;
                }
                // Step i - 1 failed.
                if (i == 1) {
                    break; // not even one item: the list fails (backtrack stays set)
                }
                if (has_sep && (i & 1) == 1) {
                    // An item after a separator failed.
                    if (n != 3) {
                        goto syntax_error;
                    }
                    had_trailing_sep = true;
                }
                backtrack = false;

                size_t num = i - 1;
                if (has_sep && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    num = (num + 1) / 2; // token separators were not pushed
                }
                if (num > 1 || had_trailing_sep) {
                    push_result_rule(&parser, rule_src_line, rule_id, num);
                }
                // One item without a trailing separator stands for itself.
                break;
            }
        }
    }

    ov_map_deinit(&parser.consts);
    parser_retire_chunk(&parser);

    if (lex->tok_kind != OV_TOKEN_END || parser.result_stack_top == 0) {
        goto syntax_error;
    }
    parser.tree.root = parser.result_stack[0];
    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    nlr_pop_jump_callback(true); // frees the lexer
    return parser.tree;

syntax_error : {
    const ov_obj_type_t *type = &ov_type_SyntaxError;
    ov_rom_error_text_t msg = OV_ERROR_TEXT("invalid syntax");
    if (lex->tok_kind == OV_TOKEN_INDENT) {
        type = &ov_type_IndentationError;
        msg = OV_ERROR_TEXT("unexpected indent");
    } else if (lex->tok_kind == OV_TOKEN_DEDENT_MISMATCH) {
        type = &ov_type_IndentationError;
        msg = OV_ERROR_TEXT("unindent doesn't match any outer indent level");
    }
    raise_at_line(&parser, type, msg, lex->tok_line);
}
}
