// Compiled modules (.ovy files): the file layout's constants and the
// loader that turns such a file into a module context's tables and a tree
// of raw codes.
//
// Invariant: the loader trusts nothing after the header.  Every count,
// length, index and jump target is checked before the code can run; a bad
// file raises ValueError (MemoryError when the heap is short) and the
// reader is closed on every path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/reader.h"

constexpr uint8_t OV_PERSISTENT_MAGIC = 0x54;         // 'T'
constexpr uint8_t OV_PERSISTENT_FOREIGN_MAGIC = 0x4F; // 'O': the upstream interpreter's files
constexpr uint8_t OV_PERSISTENT_VERSION = 6;
constexpr uint8_t OV_PERSISTENT_FEATURE_FLAG_MUST_BE_CLEAR = 0x40;

enum : uint8_t {
    OV_PERSISTENT_OBJ_FUN_TABLE = 0,
    OV_PERSISTENT_OBJ_NONE = 1,
    OV_PERSISTENT_OBJ_FALSE = 2,
    OV_PERSISTENT_OBJ_TRUE = 3,
    OV_PERSISTENT_OBJ_ELLIPSIS = 4,
    OV_PERSISTENT_OBJ_STR = 5,
    OV_PERSISTENT_OBJ_BYTES = 6,
    OV_PERSISTENT_OBJ_INT = 7,
    OV_PERSISTENT_OBJ_FLOAT = 8,
    OV_PERSISTENT_OBJ_COMPLEX = 9,
    OV_PERSISTENT_OBJ_TUPLE = 10,
};

// Raw-code kind in bits 0..1 of a raw code's leading varint; bit 2: children follow.
constexpr size_t OV_PERSISTENT_RC_KIND_BYTECODE = 0;
constexpr size_t OV_PERSISTENT_RC_HAS_CHILDREN = 4;

// Limits a file must keep (beyond them it is refused, never truncated).
constexpr size_t OV_PERSISTENT_MAX_DEPTH = 32;      // nested raw codes, nested tuples
constexpr size_t OV_PERSISTENT_MAX_TABLE = 65535;   // qstr and object table entries
constexpr size_t OV_PERSISTENT_MAX_CODE = 1u << 20; // bytes in one code block
constexpr size_t OV_PERSISTENT_MAX_STATE = 1024;    // locals plus value stack of one function

struct ov_compiled_module_t {
    ov_module_context_t *context; // its module is the one being imported
    const ov_raw_code_t *rc;      // on return: the module's top-level code
};

// Loads from reader (and closes it); fills cm->context's tables and cm->rc.
void ov_raw_code_load(ov_reader_t *reader, ov_compiled_module_t *cm);
void ov_raw_code_load_file(qstr filename, ov_compiled_module_t *cm);
void ov_raw_code_load_mem(const uint8_t *buf, size_t len, ov_compiled_module_t *cm);

// Checks one code block against the tables and its children count; raises
// ValueError when an operand or target is out of range.
void ov_raw_code_verify(const uint8_t *code, size_t len, size_t n_children, size_t n_qstr, size_t n_obj);
