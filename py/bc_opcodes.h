// The one table of opcodes: every opcode byte with its name, its operand
// kind and its effect on the value stack.  The opcode numbers, the
// emitter's stack accounting, the disassembler's names, the VM's dispatch
// table and the operand-kind lookup of the bytecode readers are all made
// from these lists, so a fact about an opcode is written once.
//
// OV_BC_OPCODES(X): X(NAME, byte, operand kind, stack effect) for the
// opcodes of one byte each.  OV_BC_OPCODE_RANGES(X): X(NAME, first byte,
// count, operand kind, stack effect) for the one-byte forms that carry
// their argument in the opcode (small ints, the first 16 locals, unary and
// binary operators).  A stack effect of OV_BC_EFFECT_VAR depends on the
// operand (item counts, closed-over values, call arguments): the emitter
// states it at the call.  Invariant (checked at compile time below): no
// two entries share a byte.
#pragma once

#include <cstdint>

#include "py/obj.h"

constexpr int OV_BC_EFFECT_VAR = 100;

#define OV_BC_OPCODES(X)                                                \
    /* qstr operand */                                                  \
    X(LOAD_CONST_STRING, 0x10, QSTR, 1)                                 \
    X(LOAD_NAME, 0x11, QSTR, 1)                                         \
    X(LOAD_GLOBAL, 0x12, QSTR, 1)                                       \
    X(LOAD_ATTR, 0x13, QSTR, 0)                                         \
    X(LOAD_METHOD, 0x14, QSTR, 1)                                       \
    X(LOAD_SUPER_METHOD, 0x15, QSTR, -1)                                \
    X(STORE_NAME, 0x16, QSTR, -1)                                       \
    X(STORE_GLOBAL, 0x17, QSTR, -1)                                     \
    X(STORE_ATTR, 0x18, QSTR, -2)                                       \
    X(DELETE_NAME, 0x19, QSTR, 0)                                       \
    X(DELETE_GLOBAL, 0x1A, QSTR, 0)                                     \
    X(IMPORT_NAME, 0x1B, QSTR, -1)                                      \
    X(IMPORT_FROM, 0x1C, QSTR, 1)                                       \
    /* child index and the number of closed-over values */              \
    X(MAKE_CLOSURE, 0x20, CHILD_BYTE, OV_BC_EFFECT_VAR)                 \
    X(MAKE_CLOSURE_DEFARGS, 0x21, CHILD_BYTE, OV_BC_EFFECT_VAR)         \
    /* signed small int */                                              \
    X(LOAD_CONST_SMALL_INT, 0x22, SINT, 1)                              \
    /* unsigned operand */                                              \
    X(LOAD_CONST_OBJ, 0x23, UINT, 1)                                    \
    X(LOAD_FAST_N, 0x24, UINT, 1)                                       \
    X(LOAD_DEREF, 0x25, UINT, 1)                                        \
    X(STORE_FAST_N, 0x26, UINT, -1)                                     \
    X(STORE_DEREF, 0x27, UINT, -1)                                      \
    X(DELETE_FAST, 0x28, UINT, 0)                                       \
    X(DELETE_DEREF, 0x29, UINT, 0)                                      \
    X(BUILD_TUPLE, 0x2A, UINT, OV_BC_EFFECT_VAR)                        \
    X(BUILD_LIST, 0x2B, UINT, OV_BC_EFFECT_VAR)                         \
    X(BUILD_MAP, 0x2C, UINT, 1)                                         \
    X(BUILD_SET, 0x2D, UINT, OV_BC_EFFECT_VAR)                          \
    X(BUILD_SLICE, 0x2E, UINT, OV_BC_EFFECT_VAR)                        \
    X(STORE_COMP, 0x2F, UINT, OV_BC_EFFECT_VAR)                         \
    X(UNPACK_SEQUENCE, 0x30, UINT, OV_BC_EFFECT_VAR)                    \
    X(UNPACK_EX, 0x31, UINT, OV_BC_EFFECT_VAR)                          \
    X(MAKE_FUNCTION, 0x32, UINT, 1)                                     \
    X(MAKE_FUNCTION_DEFARGS, 0x33, UINT, -1)                            \
    X(CALL_FUNCTION, 0x34, UINT, OV_BC_EFFECT_VAR)                      \
    X(CALL_FUNCTION_VAR_KW, 0x35, UINT, OV_BC_EFFECT_VAR)               \
    X(CALL_METHOD, 0x36, UINT, OV_BC_EFFECT_VAR)                        \
    X(CALL_METHOD_VAR_KW, 0x37, UINT, OV_BC_EFFECT_VAR)                 \
    /* jump offset, then a raw byte */                                  \
    X(UNWIND_JUMP, 0x40, JUMP_BYTE, 0)                                  \
    /* jump offset: signed up to POP_JUMP_IF_FALSE, forward after it */ \
    X(JUMP, 0x42, JUMP, 0)                                              \
    X(POP_JUMP_IF_TRUE, 0x43, JUMP, -1)                                 \
    X(POP_JUMP_IF_FALSE, 0x44, JUMP, -1)                                \
    X(JUMP_IF_TRUE_OR_POP, 0x45, JUMP, -1)                              \
    X(JUMP_IF_FALSE_OR_POP, 0x46, JUMP, -1)                             \
    X(SETUP_WITH, 0x47, JUMP, 2)                                        \
    X(SETUP_EXCEPT, 0x48, JUMP, 0)                                      \
    X(SETUP_FINALLY, 0x49, JUMP, 0)                                     \
    X(POP_EXCEPT_JUMP, 0x4A, JUMP, 0)                                   \
    X(FOR_ITER, 0x4B, JUMP, 1)                                          \
    /* no operand */                                                    \
    X(LOAD_CONST_FALSE, 0x50, NONE, 1)                                  \
    X(LOAD_CONST_NONE, 0x51, NONE, 1)                                   \
    X(LOAD_CONST_TRUE, 0x52, NONE, 1)                                   \
    X(LOAD_NULL, 0x53, NONE, 1)                                         \
    X(LOAD_BUILD_CLASS, 0x54, NONE, 1)                                  \
    X(LOAD_SUBSCR, 0x55, NONE, -1)                                      \
    X(STORE_SUBSCR, 0x56, NONE, -3)                                     \
    X(DUP_TOP, 0x57, NONE, 1)                                           \
    X(DUP_TOP_TWO, 0x58, NONE, 2)                                       \
    X(POP_TOP, 0x59, NONE, -1)                                          \
    X(ROT_TWO, 0x5A, NONE, 0)                                           \
    X(ROT_THREE, 0x5B, NONE, 0)                                         \
    X(WITH_CLEANUP, 0x5C, NONE, -2)                                     \
    X(END_FINALLY, 0x5D, NONE, -1)                                      \
    X(GET_ITER, 0x5E, NONE, 0)                                          \
    X(GET_ITER_STACK, 0x5F, NONE, 3)                                    \
    X(STORE_MAP, 0x62, NONE, -2)                                        \
    X(RETURN_VALUE, 0x63, NONE, -1)                                     \
    X(RAISE_LAST, 0x64, NONE, 0)                                        \
    X(RAISE_OBJ, 0x65, NONE, -1)                                        \
    X(RAISE_FROM, 0x66, NONE, -2)                                       \
    X(YIELD_VALUE, 0x67, NONE, 0)                                       \
    X(YIELD_FROM, 0x68, NONE, -1)                                       \
    X(IMPORT_STAR, 0x69, NONE, -1)

#define OV_BC_OPCODE_RANGES(X)                                 \
    /* small ints -16..47: value = opcode - 0x80 */            \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, NONE, 1)           \
    X(LOAD_FAST_MULTI, 0xB0, 16, NONE, 1)                      \
    X(STORE_FAST_MULTI, 0xC0, 16, NONE, -1)                    \
    X(UNARY_OP_MULTI, 0xD0, OV_UNARY_OP_NUM_BYTECODE, NONE, 0) \
    X(BINARY_OP_MULTI, 0xD7, OV_BINARY_OP_NUM_BYTECODE, NONE, -1)

enum : uint8_t {
#define OV_BC_ENUM_ONE(name, byte, kind, effect) OV_BC_##name = byte,
#define OV_BC_ENUM_RANGE(name, first, count, kind, effect) OV_BC_##name = first,
    OV_BC_OPCODES(OV_BC_ENUM_ONE) OV_BC_OPCODE_RANGES(OV_BC_ENUM_RANGE)
#undef OV_BC_ENUM_ONE
#undef OV_BC_ENUM_RANGE
};

enum ov_bc_operand_kind_t : uint8_t {
    OV_BC_OPND_NONE,       // no operand (also the one-byte MULTI forms)
    OV_BC_OPND_QSTR,       // varint qstr-table index
    OV_BC_OPND_UINT,       // varint
    OV_BC_OPND_SINT,       // signed small int
    OV_BC_OPND_CHILD_BYTE, // varint child index, then a raw byte (MAKE_CLOSURE*)
    OV_BC_OPND_JUMP,       // signed or unsigned jump offset
    OV_BC_OPND_JUMP_BYTE,  // signed jump offset, then a raw byte (UNWIND_JUMP)
    OV_BC_OPND_INVALID,    // not an opcode
};

// What the table says about one opcode byte.
struct ov_bc_opcode_info_t {
    const char *name;          // nullptr for bytes that are no opcode
    ov_bc_operand_kind_t kind; // OV_BC_OPND_INVALID for bytes that are no opcode
    int8_t stack_effect;       // OV_BC_EFFECT_VAR: depends on the operand
    uint8_t first;             // the range's first byte (the byte itself for single opcodes)
};

struct ov_bc_opcode_table_t {
    ov_bc_opcode_info_t op[256];
};

constexpr ov_bc_opcode_table_t ov_bc_make_opcode_table() {
    ov_bc_opcode_table_t t{};
    bool clash = false;
    for (auto &e : t.op) {
        e = {nullptr, OV_BC_OPND_INVALID, 0, 0};
    }
#define OV_BC_INFO_ONE(op_name, byte, kind, effect) \
    clash |= t.op[byte].name != nullptr;            \
    t.op[byte] = {#op_name, OV_BC_OPND_##kind, (int8_t)(effect), (uint8_t)(byte)};
#define OV_BC_INFO_RANGE(op_name, first, count, kind, effect)                                  \
    for (unsigned i = 0; i < (unsigned)(count); ++i) {                                         \
        clash |= (first) + i > 255 || t.op[(first) + i].name != nullptr;                       \
        t.op[(first) + i] = {#op_name, OV_BC_OPND_##kind, (int8_t)(effect), (uint8_t)(first)}; \
    }
    OV_BC_OPCODES(OV_BC_INFO_ONE)
    OV_BC_OPCODE_RANGES(OV_BC_INFO_RANGE)
#undef OV_BC_INFO_ONE
#undef OV_BC_INFO_RANGE
    if (clash) {
        t.op[0].name = "two opcodes share a byte";
    }
    return t;
}

inline constexpr ov_bc_opcode_table_t ov_bc_opcode_table = ov_bc_make_opcode_table();
static_assert(ov_bc_opcode_table.op[0].name == nullptr, "two opcodes share a byte");

// The operand kind of an opcode byte (OV_BC_OPND_INVALID for undefined ones).
constexpr ov_bc_operand_kind_t ov_bc_operand_kind(uint8_t op) { return ov_bc_opcode_table.op[op].kind; }
// The opcode's fixed stack effect, or OV_BC_EFFECT_VAR.
constexpr int ov_bc_stack_effect(uint8_t op) { return ov_bc_opcode_table.op[op].stack_effect; }
// The opcode's name (a range's name for its one-byte forms), or nullptr.
constexpr const char *ov_bc_opcode_name(uint8_t op) { return ov_bc_opcode_table.op[op].name; }
