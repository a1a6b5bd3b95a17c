// The bytecode format: opcode numbers, operand encodings and the layout of
// one function's code block, shared by the emitter, the disassembler, the
// compiled-module loader and the virtual machine.
//
// A code block is, in order:
//   signature   1+ bytes: S (state size - 1), E (exception depth), F (scope
//               flags & 0x1F), A (positional args incl. free vars), K
//               (keyword-only args), D (positional defaults), bit-packed
//   sizes       1+ bytes: I (code-info bytes, 6 bits a byte) and C (cells,
//               1 bit a byte), least significant first
//   code info   I bytes: name index, one name index per A+K parameter,
//               then the line-number table
//   cell list   C bytes: local numbers of the cell locals
//   bytecode
// Invariant: every encoder here has its decoder beside it, and the two are
// exact inverses for every value they accept; qstr operands are indices
// into the module's qstr table, never raw qstrs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc_opcodes.h"
#include "py/obj.h"

// --- opcodes (the numbers, operand kinds and stack effects: py/bc_opcodes.h) ----------

constexpr int OV_BC_SMALL_INT_MULTI_MIN = -16; // one-byte small ints: -16 <= v < 48
constexpr int OV_BC_SMALL_INT_MULTI_END = 48;
constexpr int OV_BC_SMALL_INT_MULTI_EXCESS = 0x80;
constexpr unsigned OV_BC_FAST_MULTI_NUM = 16; // locals 0..15 have one-byte loads/stores

// Bit 7 of UNWIND_JUMP's byte: drop a for loop's 4 iterator slots first.
constexpr uint8_t OV_BC_UNWIND_POP_ITER = 0x80;

// STORE_COMP operand: (stack index << 2) | kind.
enum : unsigned { OV_BC_STORE_COMP_LIST = 0, OV_BC_STORE_COMP_DICT = 1, OV_BC_STORE_COMP_SET = 2 };

// Scope flags as stored in the signature (F) and in scopes.
enum : unsigned {
    OV_SCOPE_FLAG_GENERATOR = 0x01,
    OV_SCOPE_FLAG_VARKEYWORDS = 0x02,
    OV_SCOPE_FLAG_VARARGS = 0x04,
    OV_SCOPE_FLAG_DEFKWARGS = 0x08,
    OV_SCOPE_FLAG_ASYNC = 0x10,
    OV_SCOPE_FLAG_ALL_SIG = 0x1F,
};

// Jumps up to POP_JUMP_IF_FALSE take signed offsets; the others go forward.
static inline bool ov_bc_jump_is_signed(uint8_t op) { return op <= OV_BC_POP_JUMP_IF_FALSE; }

// --- varints and small ints -------------------------------------------------------------

// 7 bits a byte, most significant group first, bit 7 set on all but the last.
size_t ov_encode_uint_len(size_t v);
size_t ov_encode_uint(uint8_t *out, size_t v); // out may be NULL: only measures
size_t ov_decode_uint(const uint8_t **ptr);
// The signed small-int operand: big-endian 7-bit groups of the two's
// complement, fewest groups such that bit 6 of the first equals the sign.
size_t ov_encode_sint(uint8_t *out, ov_int_t v); // out may be NULL
ov_int_t ov_decode_sint(const uint8_t **ptr);

// --- jump operands -----------------------------------------------------------------------

// Distance d = target - (opcode offset + 1 + operand bytes).  One byte when
// it fits: signed -64..63 stored as d + 0x40, unsigned 0..127; two bytes
// otherwise, the first with bit 7 set, low 7 bits first.
static inline bool ov_bc_jump_fits_1(bool is_signed, ov_int_t d) {
    return is_signed ? (d >= -64 && d <= 63) : (d >= 0 && d <= 127);
}
static inline bool ov_bc_jump_fits_2(bool is_signed, ov_int_t d) {
    return is_signed ? (d >= -16384 && d <= 16383) : (d >= 0 && d <= 32767);
}
// Decodes a jump operand at *ptr, advancing it; answers the distance.
ov_int_t ov_decode_jump(const uint8_t **ptr, bool is_signed);

// --- the signature and sizes -------------------------------------------------------------

struct ov_bc_signature_t {
    size_t n_state;        // S + 1: locals plus the deepest value stack, at least 1
    size_t n_exc_stack;    // E
    unsigned scope_flags;  // F
    size_t n_pos_args;     // A
    size_t n_kwonly_args;  // K
    size_t n_def_pos_args; // D
};

size_t ov_bc_encode_signature(uint8_t *out, const ov_bc_signature_t *sig); // out may be NULL
void ov_bc_decode_signature(const uint8_t **ptr, ov_bc_signature_t *sig);
size_t ov_bc_encode_sizes(uint8_t *out, size_t n_info, size_t n_cell); // out may be NULL
void ov_bc_decode_sizes(const uint8_t **ptr, size_t *n_info, size_t *n_cell);

// The whole prelude of a code block, decoded.
struct ov_bc_prelude_t {
    ov_bc_signature_t sig;
    size_t n_info; // bytes of code info (name, parameter names, line table)
    size_t n_cell;
    size_t name_index;        // qstr-table index of the function's name
    const uint8_t *arg_names; // A + K varint qstr-table indices
    const uint8_t *line_info; // start of the line table
    const uint8_t *line_info_end;
    const uint8_t *cells; // n_cell local numbers
    const uint8_t *code;  // first opcode
};
void ov_bc_decode_prelude(const uint8_t *fun_data, ov_bc_prelude_t *prelude);

// What a call needs of the prelude, decoded once per call: no walk over the
// parameter names to find the line table.
struct ov_bc_call_prelude_t {
    ov_bc_signature_t sig;
    size_t n_cell;
    const uint8_t *arg_names; // A + K varint qstr-table indices
    const uint8_t *cells;     // n_cell local numbers
    const uint8_t *code;      // first opcode
};
void ov_bc_decode_call_prelude(const uint8_t *fun_data, ov_bc_call_prelude_t *prelude);

// The call prelude packed small enough to keep in every raw code, decoded
// once when the code is assigned, so a call only widens it.  Offsets are
// from the start of the code block; fits is 0 when some count is too wide
// for its field, and calls then decode the prelude itself.
struct ov_bc_call_info_t {
    uint16_t n_state;
    uint16_t n_exc_stack;
    uint16_t n_pos_args;
    uint16_t n_kwonly_args;
    uint16_t n_def_pos_args;
    uint16_t n_cell;
    uint8_t scope_flags;
    uint8_t fits;
    uint16_t arg_names_off;
    uint32_t cells_off; // the bytecode follows the n_cell cell bytes
};
static_assert(sizeof(ov_bc_call_info_t) == 20);
void ov_bc_pack_call_prelude(const uint8_t *fun_data, ov_bc_call_info_t *info);
static inline void ov_bc_unpack_call_prelude(const uint8_t *fun_data, const ov_bc_call_info_t *info,
                                             ov_bc_call_prelude_t *prelude) {
    if (!info->fits) {
        ov_bc_decode_call_prelude(fun_data, prelude);
        return;
    }
    prelude->sig.n_state = info->n_state;
    prelude->sig.n_exc_stack = info->n_exc_stack;
    prelude->sig.scope_flags = info->scope_flags;
    prelude->sig.n_pos_args = info->n_pos_args;
    prelude->sig.n_kwonly_args = info->n_kwonly_args;
    prelude->sig.n_def_pos_args = info->n_def_pos_args;
    prelude->n_cell = info->n_cell;
    prelude->arg_names = fun_data + info->arg_names_off;
    prelude->cells = fun_data + info->cells_off;
    prelude->code = prelude->cells + info->n_cell;
}

// --- the line-number table -------------------------------------------------------------

// Appends entries advancing the offset by bytes and the line by lines; out
// may be NULL.  Answers the bytes written.
size_t ov_bc_encode_line_delta(uint8_t *out, size_t bytes, size_t lines);
// The line of bytecode offset `offset`, walking the table from line 1.
size_t ov_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_end, size_t offset);

// --- the disassembler (py/showbc.cpp) ----------------------------------------------------

struct ov_print_t;
struct ov_raw_code_t;
// Prints the raw code tree below rc as text: per function a header, the
// decoded prelude, the line table and one instruction a line; jump targets
// are printed as absolute offsets.  qstr_table/obj_table resolve operands.
// Answers false (after printing the reason) when a jump lands inside an
// instruction or outside the code, or an opcode is invalid.
bool ov_bc_print_raw_code(const ov_print_t *print, const ov_raw_code_t *rc, const qstr_short_t *qstr_table,
                          size_t n_qstr, const ov_obj_t *obj_table, size_t n_obj);
