// The .ovy loader: header, qstr table, object table and the raw-code tree,
// read through a reader, each code block checked by a small verifier
// before any of it can run.
//
// Invariant: every read is bounded (the reader's end is an orderly
// ValueError, varints cannot overflow, counts are capped before they size
// an allocation), and a raw code is only assigned bytecode once its block
// has passed ov_raw_code_verify against the tables it will index.
#include "py/persistentcode.h"

#include <cstring>

#include "py/bc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// Decodes a byte stream into a module's qstr table, object table and tree of raw codes. The file
// and memory entry points each set up a reader and hand it to ov_raw_code_load, which checks the
// header, reads the table sizes, fills both tables and then recurses through load_raw_code.
// load_state_t carries the reader and the table sizes down that path, and the sizes must be set
// before any code is loaded because ov_raw_code_verify bounds operands by them. Errors leave by
// raising, so the reader is closed through a jump callback rather than by the helpers.
[[noreturn]] void raise_incompatible() { ov_raise_ValueError("incompatible .ovy file"); }
[[noreturn]] void raise_malformed(ov_rom_error_text_t what) {
    ov_raise_ValueError_varg(OV_ERROR_TEXT("malformed .ovy file: %S"), what);
}

// n_qstr and n_obj stay 0 until ov_raw_code_load has read them; load_raw_code then passes them to
// the verifier as exclusive upper bounds for indices.
struct load_state_t {
    ov_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
};

uint8_t read_byte(load_state_t *ls) {
    int c = ls->reader->readbyte(ls->reader->data);
    if (c < 0) {
        raise_incompatible(); // the file ends in the middle of the data
    }
    return (uint8_t)c;
}

void read_bytes(load_state_t *ls, uint8_t *buf, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        buf[i] = read_byte(ls);
    }
}

// Reads seven bits per byte, most significant group first, with bit 7 meaning that more follow:
// 0x81 0x00 gives 1, then (1 << 7) | 0 = 128. The size test comes before the shift, since
// afterwards the lost top bits could no longer be seen.
size_t read_uint(load_state_t *ls) {
    size_t v = 0;
    for (;;) {
        uint8_t b = read_byte(ls);
        if (v > (SIZE_MAX >> 7)) {
            raise_malformed(OV_ERROR_TEXT("number too large"));
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            return v;
        }
    }
}

// A length-prefixed text followed (for str and bytes) by its 0 byte, into a
// fresh heap buffer of len + 1 bytes (NUL-terminated for the parsers).
char *read_text(load_state_t *ls, size_t *len, bool zero_follows) {
    size_t n = read_uint(ls);
    // The cap comes before the allocation, so a length from the file cannot demand a huge buffer,
    // and n + 1 cannot wrap.
    if (n > OV_PERSISTENT_MAX_CODE) {
        raise_malformed(OV_ERROR_TEXT("constant too long"));
    }
    char *buf = m_new(char, n + 1);
    read_bytes(ls, (uint8_t *)buf, n);
    buf[n] = 0;
    if (zero_follows && read_byte(ls) != 0) {
        raise_malformed(OV_ERROR_TEXT("string not terminated"));
    }
    *len = n;
    // The caller owns buf and frees it. The returned length excludes the added NUL, and the text
    // itself may contain zero bytes.
    return buf;
}

// The low bit of the leading number picks the form. An odd value names a built-in string, so 7 is
// static qstr 3; an even value is a length, so 6 means three bytes of text and then a 0 byte.
qstr load_qstr(load_state_t *ls) {
    size_t v = read_uint(ls);
    if (v & 1) {
        if ((v >> 1) >= OV_QSTR_STATIC_COUNT) {
            raise_malformed(OV_ERROR_TEXT("static string number out of range"));
        }
        return (qstr)(v >> 1);
    }
    size_t len = v >> 1;
    if (len > QSTR_MAX_LEN) {
        raise_malformed(OV_ERROR_TEXT("name too long"));
    }
    char buf[QSTR_MAX_LEN + 1];
    read_bytes(ls, (uint8_t *)buf, len);
    if (!utf8_check((const uint8_t *)buf, len)) {
        raise_malformed(OV_ERROR_TEXT("string is not UTF-8"));
    }
    if (read_byte(ls) != 0) {
        raise_malformed(OV_ERROR_TEXT("string not terminated"));
    }
    qstr q = qstr_from_strn(buf, len);
    // ov_raw_code_load narrows the result to qstr_short_t, so a larger number is refused here
    // instead of being cut down to a different string's number.
    if (q > 0xFFFF) {
        ov_raise_msg(&ov_type_MemoryError, "too many interned strings");
    }
    return q;
}

// Reads one constant by its kind byte, calling itself for tuple items. depth counts the enclosing
// tuples and starts at 0, so 32 nested tuples load and a 33rd is refused; scalars need no depth
// test because they do not recurse.
ov_obj_t load_obj(load_state_t *ls, size_t depth) {
    uint8_t kind = read_byte(ls);
    switch (kind) {
        case OV_PERSISTENT_OBJ_NONE: return ov_const_none;
        case OV_PERSISTENT_OBJ_FALSE: return ov_const_false;
        case OV_PERSISTENT_OBJ_TRUE: return ov_const_true;
        case OV_PERSISTENT_OBJ_ELLIPSIS: return ov_const_ellipsis;
        case OV_PERSISTENT_OBJ_TUPLE: {
            if (depth >= OV_PERSISTENT_MAX_DEPTH) {
                raise_malformed(OV_ERROR_TEXT("constants nested too deeply"));
            }
            size_t n = read_uint(ls);
            if (n > OV_PERSISTENT_MAX_TABLE) {
                raise_malformed(OV_ERROR_TEXT("tuple too long"));
            }
            // Zeroed so that slots not yet filled hold no stale values while the nested load_obj
            // calls allocate. An empty tuple still gets one slot, which avoids a zero-sized
            // request.
            ov_obj_t *items = m_new0(ov_obj_t, n == 0 ? 1 : n);
            for (size_t i = 0; i < n; ++i) {
                items[i] = load_obj(ls, depth + 1);
            }
            ov_obj_t t = ov_obj_new_tuple(n, items);
            m_free(items);
            return t;
        }
        case OV_PERSISTENT_OBJ_STR:
        case OV_PERSISTENT_OBJ_BYTES:
        case OV_PERSISTENT_OBJ_INT:
        case OV_PERSISTENT_OBJ_FLOAT:
        case OV_PERSISTENT_OBJ_COMPLEX: {
            size_t len;
            // Only str and bytes carry a 0 byte after their text in the file; numbers are stored
            // as bare text and go to the number parsers.
            bool zero = kind == OV_PERSISTENT_OBJ_STR || kind == OV_PERSISTENT_OBJ_BYTES;
            char *text = read_text(ls, &len, zero);
            ov_obj_t o;
            if (kind == OV_PERSISTENT_OBJ_STR) {
                if (!utf8_check((const uint8_t *)text, len)) {
                    raise_malformed(OV_ERROR_TEXT("string is not UTF-8"));
                }
                o = ov_obj_new_str(text, len);
            } else if (kind == OV_PERSISTENT_OBJ_BYTES) {
                o = len == 0 ? ov_const_empty_bytes : ov_obj_new_bytes((const uint8_t *)text, len);
            } else if (kind == OV_PERSISTENT_OBJ_INT) {
                o = ov_parse_num_integer(text, len, 10, nullptr);
            } else {
                o = ov_parse_num_decimal(text, len, true, kind == OV_PERSISTENT_OBJ_COMPLEX, nullptr);
            }
            m_free(text);
            return o;
        }
        default:
            // FUN_TABLE (native code only) and every unknown kind
            raise_malformed(OV_ERROR_TEXT("unknown constant kind"));
    }
}

// Reads a function's own block first, then its children recursively, and verifies the block last
// because MAKE_FUNCTION operands are checked against the number of children. A child has therefore
// passed its own check before its parent is examined.
ov_raw_code_t *load_raw_code(load_state_t *ls, size_t depth) {
    if (depth >= OV_PERSISTENT_MAX_DEPTH) {
        raise_malformed(OV_ERROR_TEXT("functions nested too deeply"));
    }
    size_t k = read_uint(ls);
    if ((k & 3) != OV_PERSISTENT_RC_KIND_BYTECODE) {
        raise_incompatible();
    }
    // The leading number packs kind, children flag and length. For example 84 is binary 1010100:
    // kind 0, the children bit set, and 84 >> 3 = 10 bytes of code.
    size_t len = k >> 3;
    if (len == 0 || len > OV_PERSISTENT_MAX_CODE) {
        raise_malformed(OV_ERROR_TEXT("bad code length"));
    }
    uint8_t *code = m_new(uint8_t, len);
    read_bytes(ls, code, len);
    size_t n_children = 0;
    ov_raw_code_t **children = nullptr;
    if (k & OV_PERSISTENT_RC_HAS_CHILDREN) {
        n_children = read_uint(ls);
        if (n_children > OV_PERSISTENT_MAX_TABLE) {
            raise_malformed(OV_ERROR_TEXT("too many functions"));
        }
        children = m_new0(ov_raw_code_t *, n_children == 0 ? 1 : n_children);
        for (size_t i = 0; i < n_children; ++i) {
            children[i] = load_raw_code(ls, depth + 1);
        }
    }
    // Must run before ov_bc_decode_signature below, which is given no end pointer and relies on
    // the header having been found complete.
    ov_raw_code_verify(code, len, n_children, ls->n_qstr, ls->n_obj);
    const uint8_t *p = code;
    ov_bc_signature_t sig;
    ov_bc_decode_signature(&p, &sig);
    ov_raw_code_t *rc = ov_emit_glue_new_raw_code();
    ov_emit_glue_assign_bytecode(rc, code, len, children, n_children, sig.scope_flags);
    return rc;
}

// callback has to stay the first member: its address is what gets registered, and
// close_from_nlr_jump_callback casts the context pointer back to the whole node.
struct close_node_t {
    nlr_jump_callback_node_t callback;
    ov_reader_t *reader;
};

void close_from_nlr_jump_callback(void *ctx) {
    close_node_t *node = (close_node_t *)ctx;
    node->reader->close(node->reader->data);
}

// --- the verifier --------------------------------------------------------------------------

struct cursor_t {
    // p is the next unread byte and end is one past the last, so p == end means nothing is left.
    const uint8_t *p;
    const uint8_t *end;
};

uint8_t cur_byte(cursor_t *c) {
    if (c->p >= c->end) {
        raise_malformed(OV_ERROR_TEXT("code block ends early"));
    }
    return *c->p++;
}

// Same encoding as read_uint but limited to four bytes, so the result is below 1 << 28 and the
// shifts cannot overflow a 32-bit size_t. A fifth byte raises whatever its value.
size_t cur_uint(cursor_t *c) {
    size_t v = 0;
    for (unsigned n = 0;; ++n) {
        uint8_t b = cur_byte(c);
        if (n >= 4) {
            raise_malformed(OV_ERROR_TEXT("operand too large"));
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            return v;
        }
    }
}

// Skips bytes while bit 7 is set, at most max of them in all.
void cur_skip_continued(cursor_t *c, unsigned max) {
    for (unsigned n = 0;; ++n) {
        // Tested before the read, so with max = 5 a final byte in fifth place is accepted and a
        // sixth is never read.
        if (n >= max) {
            raise_malformed(OV_ERROR_TEXT("bad function header"));
        }
        if (!(cur_byte(c) & 0x80)) {
            return;
        }
    }
}

// Lists opcodes after which control does not continue with the next instruction. A conditional
// jump must not be added, because its untaken path would run off the end of a block that closes
// with it.
bool is_terminator(uint8_t op) {
    return op == OV_BC_RETURN_VALUE || op == OV_BC_JUMP || op == OV_BC_UNWIND_JUMP || op == OV_BC_POP_EXCEPT_JUMP ||
           op == OV_BC_RAISE_LAST || op == OV_BC_RAISE_OBJ || op == OV_BC_RAISE_FROM;
}

} // namespace

// Walks the block in layout order: signature, sizes, names and line table, cell list,
// instructions. Instructions are scanned once from front to back, recording where each starts and
// where each jump lands; landings are compared with the starts only after the scan, as a forward
// target has not been reached yet.
void ov_raw_code_verify(const uint8_t *code, size_t len, size_t n_children, size_t n_qstr, size_t n_obj) {
    cursor_t c = {code, code + len};
    // The header fields are bit-packed over bytes with bit 7 as "more": check
    // they end inside the block before the shared decoders read them.
    cur_skip_continued(&c, 10);
    // p trails c: c first proves that the bytes of a field exist, then the shared decoder reads
    // the same bytes through p.
    const uint8_t *p = code;
    ov_bc_signature_t sig;
    ov_bc_decode_signature(&p, &sig);
    cur_skip_continued(&c, 5);
    size_t n_info, n_cell;
    ov_bc_decode_sizes(&p, &n_info, &n_cell);
    if (sig.n_state > OV_PERSISTENT_MAX_STATE || sig.n_exc_stack > OV_PERSISTENT_MAX_STATE ||
        sig.n_pos_args + sig.n_kwonly_args > sig.n_state || sig.n_def_pos_args > sig.n_pos_args) {
        raise_malformed(OV_ERROR_TEXT("bad function header"));
    }
    // Written as subtractions because n_info + n_cell could wrap. With 20 bytes left and n_info =
    // 12, n_cell may be at most 8; the second subtraction is reached only once n_info is known to
    // fit.
    if (n_info > (size_t)(c.end - c.p) || n_cell > (size_t)(c.end - c.p) - n_info) {
        raise_malformed(OV_ERROR_TEXT("code block ends early"));
    }
    cursor_t info = {c.p, c.p + n_info};
    // One index more than there are arguments: two positional and one keyword-only argument make
    // four.
    size_t n_names = 1 + sig.n_pos_args + sig.n_kwonly_args;
    for (size_t i = 0; i < n_names; ++i) {
        if (cur_uint(&info) >= n_qstr) {
            raise_malformed(OV_ERROR_TEXT("string index out of range"));
        }
    }
    while (info.p < info.end) { // the line table: a two-byte entry must be whole
        if (cur_byte(&info) & 0x80) {
            cur_byte(&info);
        }
    }
    // The cell list starts right after the info section, and the size check above already proved
    // that its n_cell bytes exist.
    for (size_t i = 0; i < n_cell; ++i) {
        if (info.end[i] >= sig.n_state) {
            raise_malformed(OV_ERROR_TEXT("cell index out of range"));
        }
    }
    const uint8_t *start = info.end + n_cell;
    size_t n_code = (size_t)(c.end - start);
    if (n_code == 0) {
        raise_malformed(OV_ERROR_TEXT("function has no code"));
    }
    // Instruction starts, one bit each; jump targets are checked against them afterwards.
    uint8_t *starts = m_new0(uint8_t, n_code / 8 + 1);
    // A jump takes at least two bytes, so one slot per code byte is always enough.
    size_t *targets = m_new(size_t, n_code);
    size_t n_targets = 0;
    cursor_t bc = {start, c.end};
    uint8_t op = 0;
    while (bc.p < bc.end) {
        size_t off = (size_t)(bc.p - start);
        // Offset 13, for instance, sets bit 5 of byte 1.
        starts[off / 8] |= (uint8_t)(1u << (off % 8));
        op = cur_byte(&bc);
        switch (ov_bc_operand_kind(op)) {
            case OV_BC_OPND_INVALID: raise_malformed(OV_ERROR_TEXT("invalid opcode"));
            case OV_BC_OPND_NONE: {
                // These opcodes hold the local's number in the opcode itself, as the distance from
                // the first opcode of their range.
                uint8_t first = ov_bc_opcode_table.op[op].first;
                if ((first == OV_BC_LOAD_FAST_MULTI || first == OV_BC_STORE_FAST_MULTI) &&
                    (size_t)(op - first) >= sig.n_state) {
                    raise_malformed(OV_ERROR_TEXT("local index out of range"));
                }
                break;
            }
            case OV_BC_OPND_QSTR:
                if (cur_uint(&bc) >= n_qstr) {
                    raise_malformed(OV_ERROR_TEXT("string index out of range"));
                }
                break;
            case OV_BC_OPND_SINT:
                // The value is not needed, only its end. Up to five bytes are accepted, one more
                // than cur_uint allows, and the fifth must have bit 7 clear.
                for (unsigned n = 0; cur_byte(&bc) & 0x80; ++n) {
                    if (n >= 4) {
                        raise_malformed(OV_ERROR_TEXT("operand too large"));
                    }
                }
                break;
            case OV_BC_OPND_CHILD_BYTE:
                if (cur_uint(&bc) >= n_children) {
                    raise_malformed(OV_ERROR_TEXT("function index out of range"));
                }
                if (cur_byte(&bc) >= sig.n_state) {
                    raise_malformed(OV_ERROR_TEXT("operand count out of range"));
                }
                break;
            case OV_BC_OPND_UINT: {
                size_t u = cur_uint(&bc);
                switch (op) {
                    case OV_BC_LOAD_CONST_OBJ:
                        if (u >= n_obj) {
                            raise_malformed(OV_ERROR_TEXT("constant index out of range"));
                        }
                        break;
                    case OV_BC_MAKE_FUNCTION:
                    case OV_BC_MAKE_FUNCTION_DEFARGS:
                        if (u >= n_children) {
                            raise_malformed(OV_ERROR_TEXT("function index out of range"));
                        }
                        break;
                    case OV_BC_LOAD_FAST_N:
                    case OV_BC_STORE_FAST_N:
                    case OV_BC_DELETE_FAST:
                    case OV_BC_LOAD_DEREF:
                    case OV_BC_STORE_DEREF:
                    case OV_BC_DELETE_DEREF:
                        if (u >= sig.n_state) {
                            raise_malformed(OV_ERROR_TEXT("local index out of range"));
                        }
                        break;
                    case OV_BC_UNPACK_EX:
                        // Two counts share the operand, the low byte and the bits above it: 0x0203
                        // stands for 3 + 2 = 5 slots.
                        if ((u & 0xFF) + (u >> 8) > sig.n_state) {
                            raise_malformed(OV_ERROR_TEXT("operand count out of range"));
                        }
                        break;
                    case OV_BC_CALL_FUNCTION:
                    case OV_BC_CALL_FUNCTION_VAR_KW:
                    case OV_BC_CALL_METHOD:
                    case OV_BC_CALL_METHOD_VAR_KW:
                        // The second byte's count is doubled, so 0x0203 needs 3 + 2 * 2 = 7 slots.
                        // The separate test on u catches higher bits, which the masks would
                        // otherwise hide.
                        if ((u & 0xFF) + 2 * ((u >> 8) & 0xFF) > sig.n_state || u > 0xFFFF) {
                            raise_malformed(OV_ERROR_TEXT("operand count out of range"));
                        }
                        break;
                    case OV_BC_STORE_COMP:
                        // The low two bits are a selector for which 3 is not accepted; the
                        // remaining bits are a count bounded by the state size.
                        if ((u >> 2) > sig.n_state || (u & 3) == 3) {
                            raise_malformed(OV_ERROR_TEXT("operand count out of range"));
                        }
                        break;
                    case OV_BC_BUILD_SLICE:
                        if (u != 2 && u != 3) {
                            raise_malformed(OV_ERROR_TEXT("operand count out of range"));
                        }
                        break;
                    case OV_BC_BUILD_MAP: break;
                    default: // item counts taken from the stack
                        if (u > sig.n_state) {
                            raise_malformed(OV_ERROR_TEXT("operand count out of range"));
                        }
                        break;
                }
                break;
            }
            case OV_BC_OPND_JUMP:
            case OV_BC_OPND_JUMP_BYTE: {
                bool is_signed = ov_bc_jump_is_signed(op);
                uint8_t b0 = cur_byte(&bc);
                ov_int_t d;
                // The long form puts the low seven bits first, unlike the varints. Signed jumps
                // are stored with a bias: 0x42 means 2, and 0x85 0x80 gives 5 + 0x4000 - 0x4000 =
                // 5.
                if (b0 & 0x80) {
                    uint8_t b1 = cur_byte(&bc);
                    d = (ov_int_t)((b0 & 0x7F) | ((size_t)b1 << 7)) - (is_signed ? 0x4000 : 0);
                } else {
                    d = (ov_int_t)b0 - (is_signed ? 0x40 : 0);
                }
                // The extra byte has to be consumed before the target is computed, as
                // displacements count from the end of the whole instruction. A two-byte jump at
                // offset 10 with displacement 2 lands on 14.
                if (ov_bc_operand_kind(op) == OV_BC_OPND_JUMP_BYTE) {
                    cur_byte(&bc);
                }
                ov_int_t target = (ov_int_t)(bc.p - start) + d;
                if (target < 0 || (size_t)target >= n_code) {
                    raise_malformed(OV_ERROR_TEXT("jump target out of range"));
                }
                targets[n_targets++] = (size_t)target;
                break;
            }
        }
    }
    // op is the last opcode scanned; the n_code check guarantees there was one. An operand cut off
    // by the block's end has already raised in cur_byte.
    if (!is_terminator(op)) {
        raise_malformed(OV_ERROR_TEXT("code runs past its end"));
    }
    for (size_t i = 0; i < n_targets; ++i) {
        if (!(starts[targets[i] / 8] & (1u << (targets[i] % 8)))) {
            raise_malformed(OV_ERROR_TEXT("jump into an instruction"));
        }
    }
    m_free(targets);
    m_free(starts);
}

void ov_raw_code_load(ov_reader_t *reader, ov_compiled_module_t *cm) {
    close_node_t node;
    node.reader = reader;
    // Registered before the first read, so a raise anywhere below still closes the reader.
    nlr_push_jump_callback(&node.callback, close_from_nlr_jump_callback);
    load_state_t ls = {reader, 0, 0};

    uint8_t header[4];
    read_bytes(&ls, header, 4);
    // Tested ahead of the general header check so that these files get their own message.
    if (header[0] == OV_PERSISTENT_FOREIGN_MAGIC) {
        ov_raise_ValueError("Orvane .ovy file; use Tarnwick ovy-cross");
    }
    // The architecture number is split around bit 6, which is the feature flag: bits 2 to 5 give
    // its low four bits and bit 7 its fifth. 0x87 gives 1 + 16 = 17.
    unsigned arch = ((header[2] >> 2) & 0xF) | ((header[2] >> 3) & 0x10);
    if (header[0] != OV_PERSISTENT_MAGIC || header[1] != OV_PERSISTENT_VERSION || (arch != 0 && (header[2] & 3) != 3) ||
        header[3] > 31 || (header[2] & OV_PERSISTENT_FEATURE_FLAG_MUST_BE_CLEAR)) {
        raise_incompatible();
    }
    if (arch != 0) {
        ov_raise_ValueError("native code in .ovy unsupported");
    }

    ls.n_qstr = read_uint(&ls);
    ls.n_obj = read_uint(&ls);
    // An empty qstr table is refused, as every function needs at least one valid name index; the
    // object table may be empty.
    if (ls.n_qstr == 0 || ls.n_qstr > OV_PERSISTENT_MAX_TABLE || ls.n_obj > OV_PERSISTENT_MAX_TABLE) {
        raise_malformed(OV_ERROR_TEXT("bad table size"));
    }
    // Rounds the qstr table up to whole object slots so that the object table behind it is
    // aligned. With 2-byte qstrs and 4-byte objects, 5 entries take 10 bytes and therefore 3
    // slots.
    size_t qstr_words = (ls.n_qstr * sizeof(qstr_short_t) + sizeof(ov_obj_t) - 1) / sizeof(ov_obj_t);
    // Both tables share one zeroed block. The extra slot keeps obj_table pointing inside it even
    // when n_obj is 0.
    ov_obj_t *block = m_new0(ov_obj_t, qstr_words + ls.n_obj + 1);
    ov_module_constants_t *k = &cm->context->constants;
    // The context gets the tables before they are filled, so objects already loaded are referenced
    // from it while later ones allocate. A raise partway leaves the tables partly filled.
    k->qstr_table = (qstr_short_t *)block;
    k->obj_table = block + qstr_words;
    k->n_qstr = ls.n_qstr;
    k->n_obj = ls.n_obj;
    for (size_t i = 0; i < ls.n_qstr; ++i) {
        k->qstr_table[i] = (qstr_short_t)load_qstr(&ls);
    }
    for (size_t i = 0; i < ls.n_obj; ++i) {
        k->obj_table[i] = load_obj(&ls, 0);
    }
    // Set only once the whole tree has loaded and passed verification; after a raise cm->rc keeps
    // its earlier value.
    cm->rc = load_raw_code(&ls, 0);
    // Passing true also runs the callback, so the normal path closes the reader here.
    nlr_pop_jump_callback(true);
}

// The reader can live in this frame because ov_raw_code_load closes it before returning or
// raising; the same holds for the memory variant below.
void ov_raw_code_load_file(qstr filename, ov_compiled_module_t *cm) {
    ov_reader_t reader;
    ov_reader_new_file(&reader, filename);
    ov_raw_code_load(&reader, cm);
}

void ov_raw_code_load_mem(const uint8_t *buf, size_t len, ov_compiled_module_t *cm) {
    ov_reader_t reader;
    ov_reader_new_mem(&reader, buf, len, 0);
    ov_raw_code_load(&reader, cm);
}
