// The disassembler: a stable text form of a raw-code tree, for ovy-cross
// --dis and the compiler tests.
//
// Per function:
//   function NAME
//     prelude: state S exc E flags 0xFF pos A kwonly K def D info I cells C
//     args: NAME ...           (A + K parameter names, "*" for a free variable)
//     cells: N ...             (local numbers)
//     lines: OFFSET=LINE ...   (where each line-table entry lands)
//     OFFSET OPCODE [OPERAND]  one instruction a line; jumps show "-> TARGET",
//                              string constants are quoted, names are not
//   then each child, indented by two more spaces.
//
// Invariant: the listing is produced only from the code block and the
// module tables; every jump target is checked to be the start of an
// instruction of the same function, and a failed check is printed and
// reported, never skipped.
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/misc.h"
#include "py/print.h"
#include "py/qstr.h"

namespace {

// What one listing carries down through the recursion: the output, the two borrowed module tables
// with their lengths, and ok. Helpers that return no result clear ok, and nothing sets it again,
// so one bad name index anywhere fails the whole listing.
struct dis_t {
    const ov_print_t *print;
    const qstr_short_t *qstr_table;
    size_t n_qstr;
    const ov_obj_t *obj_table;
    size_t n_obj;
    bool ok;
};

// Indexed by the opcode's distance from OV_BC_UNARY_OP_MULTI, so the order must follow the
// operator numbering; an opcode two past the start prints "invert".
const char *const unary_names[] = {"positive", "negative", "invert", "not"};
const char *const binary_names[] = {
    "less",
    "more",
    "equal",
    "less_equal",
    "more_equal",
    "not_equal",
    "in",
    "is",
    "exception_match",
    "inplace_or",
    "inplace_xor",
    "inplace_and",
    "inplace_lshift",
    "inplace_rshift",
    "inplace_add",
    "inplace_subtract",
    "inplace_multiply",
    "inplace_mat_multiply",
    "inplace_floor_divide",
    "inplace_true_divide",
    "inplace_modulo",
    "inplace_power",
    "or",
    "xor",
    "and",
    "lshift",
    "rshift",
    "add",
    "subtract",
    "multiply",
    "mat_multiply",
    "floor_divide",
    "true_divide",
    "modulo",
    "power",
};

// These compare lengths only: adding an operator without a name stops the build, but swapping two
// names would still compile and mislabel the listing.
static_assert(sizeof(unary_names) / sizeof(unary_names[0]) == OV_UNARY_OP_NUM_BYTECODE);
static_assert(sizeof(binary_names) / sizeof(binary_names[0]) == OV_BINARY_OP_NUM_BYTECODE);

void indent(const dis_t *d, size_t depth) {
    for (size_t i = 0; i < depth; ++i) {
        ov_print_str(d->print, "  ");
    }
}

// Prints a name by its index in the module's table. A bad index is printed in place and recorded
// in d->ok, so the listing carries on.
void print_qstr_index(dis_t *d, size_t index) {
    if (index < d->n_qstr && d->qstr_table[index] == OV_QSTR_) {
        ov_print_str(d->print, "''"); // the empty name (a comprehension's parameter, the module of "from . import")
    } else if (index < d->n_qstr) {
        ov_printf(d->print, "%q", (qstr)d->qstr_table[index]);
    } else {
        ov_printf(d->print, "<bad qstr index %u>", (unsigned)index);
        d->ok = false;
    }
}

// Steps over one instruction at p (operands included); NULL past end or invalid.
const uint8_t *next_instruction(const uint8_t *p, const uint8_t *end) {
    // Reads the opcode unchecked, so callers must pass p < end; both loops in dis_function do.
    uint8_t op = *p++;
    switch (ov_bc_operand_kind(op)) {
        case OV_BC_OPND_NONE: break;
        case OV_BC_OPND_QSTR:
        case OV_BC_OPND_UINT:
        case OV_BC_OPND_SINT:
            // Bytes with the top bit set continue the number, and the first without it ends it. If
            // the code is cut off mid-number the loop stops at end, and the step below moves past
            // it, which the final test turns into NULL.
            while (p < end && (*p & 0x80)) {
                ++p;
            }
            ++p;
            break;
        case OV_BC_OPND_CHILD_BYTE:
            while (p < end && (*p & 0x80)) {
                ++p;
            }
            // One step for the number's last byte and one for the plain count byte that follows
            // it.
            p += 2;
            break;
        case OV_BC_OPND_JUMP:
        case OV_BC_OPND_JUMP_BYTE:
            if (p < end) {
                // A jump distance takes one byte, or two when the top bit of the first is set.
                p += (*p & 0x80) ? 2 : 1;
            } else {
                // No operand byte is left; stepping past end makes the final test fail.
                ++p;
            }
            if (ov_bc_operand_kind(op) == OV_BC_OPND_JUMP_BYTE) {
                ++p;
            }
            break;
        default: return nullptr;
    }
    // Landing exactly on end is valid: it is how the last instruction finishes.
    return p <= end ? p : nullptr;
}

// Prints one function, then its children depth first. The result covers bad code, object indexes
// and jump targets here and below; bad name indexes go to d->ok instead, so the caller must
// combine both.
bool dis_function(dis_t *d, const ov_raw_code_t *rc, size_t depth) {
    const ov_print_t *print = d->print;
    if (rc->kind != OV_CODE_BYTECODE) {
        indent(d, depth);
        ov_printf(print, "raw code of kind %u\n", (unsigned)rc->kind);
        return false;
    }
    ov_bc_prelude_t pre;
    ov_bc_decode_prelude(rc->fun_data, &pre);
    const uint8_t *code = pre.code;
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    // The code runs to the end of fun_data. The comparison keeps the unsigned length from wrapping
    // when the prelude already reaches that end.
    size_t code_len = end > code ? (size_t)(end - code) : 0;

    indent(d, depth);
    ov_print_str(print, "function ");
    print_qstr_index(d, pre.name_index);
    ov_print_str(print, "\n");
    indent(d, depth);
    ov_printf(print, "  prelude: state %u exc %u flags 0x%02x pos %u kwonly %u def %u info %u cells %u\n",
              (unsigned)pre.sig.n_state, (unsigned)pre.sig.n_exc_stack, pre.sig.scope_flags,
              (unsigned)pre.sig.n_pos_args, (unsigned)pre.sig.n_kwonly_args, (unsigned)pre.sig.n_def_pos_args,
              (unsigned)pre.n_info, (unsigned)pre.n_cell);
    size_t n_args = pre.sig.n_pos_args + pre.sig.n_kwonly_args;
    if (n_args > 0) {
        indent(d, depth);
        ov_print_str(print, "  args:");
        const uint8_t *a = pre.arg_names;
        for (size_t i = 0; i < n_args; ++i) {
            ov_print_str(print, " ");
            // Decoding moves a on to the next name, so the names must be read in order.
            print_qstr_index(d, ov_decode_uint(&a));
        }
        ov_print_str(print, "\n");
    }
    if (pre.n_cell > 0) {
        indent(d, depth);
        ov_print_str(print, "  cells:");
        for (size_t i = 0; i < pre.n_cell; ++i) {
            ov_printf(print, " %u", (unsigned)pre.cells[i]);
        }
        ov_print_str(print, "\n");
    }
    indent(d, depth);
    ov_print_str(print, "  lines:");
    {
        size_t offset = 0, line = 1;
        const uint8_t *p = pre.line_info;
        while (p < pre.line_info_end) {
            size_t b, l;
            // Short form: five bits of offset and two of line. 0x45 as the first entry adds 5 and
            // 2 and prints "5=3".
            if (!(*p & 0x80)) {
                b = *p & 0x1F;
                l = (*p >> 5) & 3;
                p += 1;
            } else {
                // Long form: four bits of offset and eleven of line, whose top three sit in bits 4
                // to 6 of the first byte. 0x93 0x10 adds 3 to the offset and 0x110, or 272, to the
                // line.
                b = *p & 0xF;
                l = ((size_t)(*p & 0x70) << 4) | p[1];
                p += 2;
            }
            offset += b;
            line += l;
            ov_printf(print, " %u=%u", (unsigned)offset, (unsigned)line);
        }
    }
    ov_print_str(print, "\n");

    // instruction starts, for checking jump targets
    uint8_t *starts = (uint8_t *)m_malloc_without_collect(code_len + 1);
    // A separate pass before any printing, because a forward jump names an instruction the
    // printing loop has not reached yet.
    for (const uint8_t *p = code; p < end;) {
        starts[p - code] = 1;
        const uint8_t *q = next_instruction(p, end);
        if (q == nullptr) {
            break;
        }
        p = q;
    }

    bool ok = true;
    for (const uint8_t *p = code; p < end;) {
        size_t off = (size_t)(p - code);
        uint8_t op = *p;
        indent(d, depth);
        ov_printf(print, "  %4u ", (unsigned)off);
        ov_bc_operand_kind_t kind = ov_bc_operand_kind(op);
        const uint8_t *q = next_instruction(p, end);
        // Without a known length the next instruction cannot be found, so this function's listing
        // ends here; its children are still printed.
        if (kind == OV_BC_OPND_INVALID || q == nullptr) {
            ov_printf(print, "INVALID 0x%02x\n", op);
            ok = false;
            break;
        }
        const uint8_t *arg = p + 1;
        const char *name = ov_bc_opcode_name(op);
        unsigned in_range = op - ov_bc_opcode_table.op[op].first; // a one-byte form's argument
        // The opcode ranges are tested before the operand kinds: these forms hold their argument
        // in the opcode itself, and the last branch would print the name alone. Subtracting the
        // excess lets the range include negative numbers.
        if (op >= OV_BC_LOAD_CONST_SMALL_INT_MULTI && op < OV_BC_LOAD_FAST_MULTI) {
            ov_printf(print, "%s %d", name, (int)op - OV_BC_SMALL_INT_MULTI_EXCESS);
        } else if (op >= OV_BC_LOAD_FAST_MULTI && op < OV_BC_STORE_FAST_MULTI + OV_BC_FAST_MULTI_NUM) {
            ov_printf(print, "%s %u", name, in_range);
        } else if (op >= OV_BC_UNARY_OP_MULTI && op < OV_BC_UNARY_OP_MULTI + (int)OV_UNARY_OP_NUM_BYTECODE) {
            ov_printf(print, "%s %s", name, unary_names[in_range]);
        } else if (op >= OV_BC_BINARY_OP_MULTI) {
            // No upper bound is tested, so this range must stay the last one in the opcode
            // numbering.
            ov_printf(print, "%s %s", name, binary_names[in_range]);
        } else if (op == OV_BC_LOAD_CONST_STRING) {
            // a value, not a name: quoted, so that spaces and the empty string show
            ov_printf(print, "%s ", name);
            size_t index = ov_decode_uint(&arg);
            if (index < d->n_qstr) {
                ov_obj_print_helper(print, ov_obj_new_qstr(d->qstr_table[index]), PRINT_REPR);
            } else {
                print_qstr_index(d, index);
            }
        } else if (kind == OV_BC_OPND_QSTR) {
            ov_printf(print, "%s ", name);
            print_qstr_index(d, ov_decode_uint(&arg));
        } else if (kind == OV_BC_OPND_SINT) {
            ov_printf(print, "%s %d", name, (int)ov_decode_sint(&arg));
        } else if (kind == OV_BC_OPND_CHILD_BYTE) {
            // Decoding leaves arg on the count byte, which the next line reads as the closed
            // count.
            size_t child = ov_decode_uint(&arg);
            ov_printf(print, "%s child %u closed %u", name, (unsigned)child, (unsigned)*arg);
        } else if (kind == OV_BC_OPND_UINT) {
            size_t u = ov_decode_uint(&arg);
            ov_printf(print, "%s ", name);
            switch (op) {
                case OV_BC_LOAD_CONST_OBJ:
                    if (u < d->n_obj) {
                        ov_obj_print_helper(print, d->obj_table[u], PRINT_REPR);
                    } else {
                        ov_printf(print, "<bad object index %u>", (unsigned)u);
                        ok = false;
                    }
                    break;
                case OV_BC_STORE_COMP:
                    // The low two bits choose the container and the rest is a number: 9 prints
                    // "dict 2".
                    ov_printf(print, "%s %u",
                              (u & 3) == 0   ? "list"
                              : (u & 3) == 1 ? "dict"
                                             : "set",
                              (unsigned)(u >> 2));
                    break;
                case OV_BC_UNPACK_EX: ov_printf(print, "%u %u", (unsigned)(u & 0xFF), (unsigned)(u >> 8)); break;
                case OV_BC_CALL_FUNCTION:
                case OV_BC_CALL_FUNCTION_VAR_KW:
                case OV_BC_CALL_METHOD:
                case OV_BC_CALL_METHOD_VAR_KW:
                    // The low byte is n and the bits above it nkw: 0x0203 prints "n=3 nkw=2".
                    ov_printf(print, "n=%u nkw=%u", (unsigned)(u & 0xFF), (unsigned)(u >> 8));
                    break;
                case OV_BC_MAKE_FUNCTION:
                case OV_BC_MAKE_FUNCTION_DEFARGS: ov_printf(print, "child %u", (unsigned)u); break;
                default: ov_printf(print, "%u", (unsigned)u); break;
            }
        } else if (kind == OV_BC_OPND_JUMP || kind == OV_BC_OPND_JUMP_BYTE) {
            ov_int_t dist = ov_decode_jump(&arg, ov_bc_jump_is_signed(op));
            // The distance counts from just after the jump operand, where decoding has left arg,
            // and before any depth byte. A jump at offset 10 with a one-byte operand and distance
            // 5 goes to 12 + 5 = 17.
            ov_int_t target = (ov_int_t)(arg - code) + dist;
            ov_printf(print, "%s -> %d", name, (int)target);
            if (kind == OV_BC_OPND_JUMP_BYTE) {
                // The low seven bits are the depth and the top bit is a flag: 0x82 prints "depth 2
                // pop_iter".
                ov_printf(print, " depth %u%s", (unsigned)(*arg & 0x7F), (*arg & 0x80) ? " pop_iter" : "");
            }
            // The range tests must come first, since target indexes starts. A target equal to
            // code_len is refused too, as no instruction begins there.
            if (target < 0 || (size_t)target >= code_len || !starts[target]) {
                ov_print_str(print, "  <-- BAD JUMP TARGET");
                ok = false;
            }
        } else {
            ov_print_str(print, name);
        }
        ov_print_str(print, "\n");
        // Advances by the length next_instruction gave, not by arg, so both passes visit the same
        // offsets whatever a branch above decoded.
        p = q;
    }
    // Released before the recursion, so nested functions do not each keep a map alive.
    m_free(starts);
    for (size_t i = 0; i < rc->n_children; ++i) {
        if (!dis_function(d, rc->children[i], depth + 1)) {
            ok = false;
        }
    }
    return ok;
}

} // namespace

// Entry point: lists the tree from depth 0 and returns true only when neither the functions' own
// checks nor the name lookups failed. The text is printed either way.
bool ov_bc_print_raw_code(const ov_print_t *print, const ov_raw_code_t *rc, const qstr_short_t *qstr_table,
                          size_t n_qstr, const ov_obj_t *obj_table, size_t n_obj) {
    dis_t d = {print, qstr_table, n_qstr, obj_table, n_obj, true};
    bool ok = dis_function(&d, rc, 0);
    return ok && d.ok;
}
