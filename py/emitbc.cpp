// The bytecode emitter (see py/emitbc.h for the passes and the invariant).
//
// Layout while emitting: the code block is [signature][sizes][code info:
// name, parameter names, line table][cell list][bytecode].  Bytecode
// offsets (labels, jump sites) count from the first opcode, so the code-info
// part may change size without moving any label.
#include "py/emitbc.h"

#include <cstdio>
#include <cstdlib>

#include "py/bc.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Turns the compiler's calls for one scope into a code block by running the same sequence of calls
// through several passes, each settling more of the layout. ov_emit_bc_start_pass resets the
// running counters, the operations move the stack depth and the bytecode offset, and
// ov_emit_bc_end_pass records the sizes the next pass builds on and says whether to repeat. Label
// offsets, jump ends and the previous sizes outlive a pass, because forward jumps are measured
// with them. The qstr and constant tables live in the shared ov_emit_common_t, not here. The label
// tables must be allocated before a label or jump is emitted in a pass after the scope pass.
struct ov_emit_t {
    ov_emit_common_t *common;
    uint8_t pass;
    bool suppress; // after an unconditional jump, return or raise: dead until a label
    bool overflow; // a jump did not fit even the 2-byte form
    scope_t *scope;

    int stack_depth; // current value-stack depth
    int max_stack_depth;

    size_t max_num_labels;
    uint32_t *label_offsets; // bytecode offset of each label (from this pass or the last)
    uint16_t *label_pass;    // pass_serial of the pass that last assigned the label
    uint16_t pass_serial;    // distinguishes every pass of every scope

    // The j-th jump of one pass is paired with the j-th of the next, so the passes after the scope
    // pass must emit the same jumps in the same order.
    uint32_t *jump_sites; // end of each jump's operand in the last pass, by order of emission
    size_t jump_sites_alloc;
    size_t jump_index;

    // layout of this pass
    size_t bytecode_offset; // next opcode offset
    size_t info_len;        // code-info bytes so far (name, parameter names, line table)
    // Byte lengths of the signature and of the cell list (one byte per cell), worked out in
    // ov_emit_bc_start_pass from the code-size pass on.
    size_t n_sig;
    size_t n_cell;
    size_t last_line; // line-table position
    size_t last_line_offset;

    // layout of the previous pass (the one the written block follows)
    size_t prev_info_len;
    // Compared with bytecode_offset at the end of an emit pass: a smaller offset asks for another
    // pass, a larger one is fatal.
    size_t prev_bytecode_len;
    size_t prev_sizes_len;

    // Allocated at the end of the code-size pass and passed to ov_emit_glue_assign_bytecode once
    // the layout is stable; ov_emit_bc_free leaves it alone.
    uint8_t *code_base; // the block (code-size pass on)
    size_t code_alloc;
};

[[noreturn]] static void emit_internal_error(const char *what) {
    // A compiler fault, not a property of the program: nothing sane can follow.
    fprintf(stderr, "internal compiler error: %s\n", what);
    abort();
}

// --- the per-module tables ------------------------------------------------------------------

void ov_emit_common_init(ov_emit_common_t *common, qstr source_file) {
    *common = {};
    ov_map_init(&common->qstr_map, 0);
    ov_emit_common_use_qstr(common, source_file); // entry 0
}

// Gives a qstr its index in the module's table, adding it on first use. An index never changes
// afterwards, so repeated passes get the same operand and the same operand length.
size_t ov_emit_common_use_qstr(ov_emit_common_t *common, qstr q) {
    ov_map_elem_t *elem = ov_map_lookup(&common->qstr_map, ov_obj_new_qstr(q), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // An entry without a value was added by this very lookup and is already counted in used, hence
    // the - 1: the first qstr gets 0, the third gets 2.
    if (elem->value == OV_NO_OBJECT) {
        elem->value = ov_obj_new_small_int((ov_int_t)common->qstr_map.used - 1);
    }
    return (size_t)ov_obj_small_int_value(elem->value);
}

// Stricter than ov_obj_equal, because two constants that share an entry must be interchangeable: 1
// and 1.0 are equal in Python but need separate entries. The tests run from cheap to costly: the
// word, the type, then the contents.
bool ov_emit_const_equal(ov_obj_t a, ov_obj_t b) {
    if (a == b) {
        return true; // also every NaN: they share one word
    }
    if (!ov_obj_is_obj(a) || !ov_obj_is_obj(b)) {
        return false; // distinct immediate words are distinct constants (floats: also -0.0 vs 0.0)
    }
    const ov_obj_type_t *ta = ov_obj_get_type(a);
    if (ta != ov_obj_get_type(b)) {
        return false;
    }
    // Items go through this same function, so (1,) and (1.0,) stay apart; two empty tuples count
    // as equal.
    if (ta == &ov_type_tuple) {
        size_t na, nb;
        ov_obj_t *ia, *ib;
        ov_obj_tuple_get(a, &na, &ia);
        ov_obj_tuple_get(b, &nb, &ib);
        if (na != nb) {
            return false;
        }
        for (size_t i = 0; i < na; ++i) {
            if (!ov_emit_const_equal(ia[i], ib[i])) {
                return false;
            }
        }
        return true;
    }
    if (ta->name == OV_QSTR_complex) {
        // compare the parts by their bits, so -0.0 and NaN parts behave as above
        ov_float_t ra, ia, rb, ib;
        ov_obj_get_complex(a, &ra, &ia);
        ov_obj_get_complex(b, &rb, &ib);
        return ov_obj_new_float(ra) == ov_obj_new_float(rb) && ov_obj_new_float(ia) == ov_obj_new_float(ib);
    }
    return ov_obj_equal(a, b);
}

// Declared ahead because const_hash mixes its result. The tuple case recurses on this raw form, so
// mixing happens once, on the final value.
static size_t const_hash_raw(ov_obj_t o);

// A hash that agrees with ov_emit_const_equal (equal constants hash alike),
// mixed so that words differing only in high bits (floats such as 1.5, 2.5)
// spread over the table instead of piling into one probe run.
static size_t const_hash(ov_obj_t o) {
    uint32_t h = (uint32_t)const_hash_raw(o);
    // Slots are picked by the low bits only, so the high bits must be folded down. In a 16-slot
    // table the raw words 0x10000 and 0x20000 would both start at slot 0; after this first step
    // they end in 1 and 2.
    h ^= h >> 16;
    h *= 0x45D9F3Bu;
    h ^= h >> 16;
    h *= 0x45D9F3Bu;
    h ^= h >> 16;
    return h;
}

static size_t const_hash_raw(ov_obj_t o) {
    // An immediate value hashes as its own word, matching ov_emit_const_equal, which compares
    // immediates by word.
    if (!ov_obj_is_obj(o)) {
        return o;
    }
    const ov_obj_type_t *t = ov_obj_get_type(o);
    if (t == &ov_type_str || t == &ov_type_bytes) {
        // Adding the type's address keeps a str and a bytes object with the same string hash from
        // colliding.
        return ov_obj_str_get_hash(o) * 31 + (size_t)t;
    }
    if (t == &ov_type_tuple) {
        size_t n;
        ov_obj_t *items;
        ov_obj_tuple_get(o, &n, &items);
        // Starting from the length and multiplying before each item makes the hash depend on both
        // the number and the order of the items.
        size_t h = n;
        for (size_t i = 0; i < n; ++i) {
            h = h * 1000003u ^ const_hash_raw(items[i]);
        }
        return h;
    }
    // Constants of one such type share a single probe run. Lookups remain correct because
    // ov_emit_const_equal decides the match; they only compare more entries.
    return (size_t)t; // big ints, complex: equal values share the type at least
}

// Puts a constant that is already in the list, but not yet in the table, into the first free slot
// at or after its hash position. The loop ends only if a slot is free, which the half-full limit
// in ov_emit_common_use_const_obj provides.
static void const_hash_insert(ov_emit_common_t *common, size_t index) {
    // Masking works because the size is a power of two: with 16 slots the mask is 15, and the
    // probe goes from slot 15 back to slot 0.
    size_t mask = common->const_hash_alloc - 1;
    size_t pos = const_hash(common->const_obj_list[index]) & mask;
    while (common->const_hash[pos] != 0) {
        pos = (pos + 1) & mask;
    }
    // Stored as index + 1 so that constant 0 cannot be mistaken for a free slot.
    common->const_hash[pos] = (uint32_t)index + 1;
}

// Returns the index of a strictly equal constant, or appends the new one. Entries are never moved
// or removed, so an index written in one pass still holds in the next.
size_t ov_emit_common_use_const_obj(ov_emit_common_t *common, ov_obj_t obj) {
    if (common->const_hash_alloc != 0) {
        size_t mask = common->const_hash_alloc - 1;
        // Probing may stop at the first free slot, since insertion would have used that slot and
        // nothing is ever deleted.
        for (size_t pos = const_hash(obj) & mask; common->const_hash[pos] != 0; pos = (pos + 1) & mask) {
            size_t i = common->const_hash[pos] - 1;
            if (ov_emit_const_equal(common->const_obj_list[i], obj)) {
                return i;
            }
        }
    }
    if (common->const_obj_len >= common->const_obj_alloc) {
        size_t alloc = common->const_obj_alloc == 0 ? 4 : common->const_obj_alloc * 2;
        common->const_obj_list = (ov_obj_t *)m_realloc(common->const_obj_list, alloc * sizeof(ov_obj_t));
        common->const_obj_alloc = alloc;
    }
    size_t index = common->const_obj_len++;
    common->const_obj_list[index] = obj;
    // The new constant is already counted. The first one gives 2 > 0 and creates 16 slots; the
    // ninth gives 18 > 16 and doubles the table to 32.
    if (2 * common->const_obj_len > common->const_hash_alloc) {
        // keep the table at most half full; rebuild from the list
        size_t alloc = common->const_hash_alloc == 0 ? 16 : common->const_hash_alloc * 2;
        m_free(common->const_hash);
        common->const_hash = (uint32_t *)m_malloc_without_collect(alloc * sizeof(uint32_t));
        common->const_hash_alloc = alloc;
        // Positions depend on the mask, so entries cannot be copied over from the old table. The
        // loop includes the constant just appended, which is why only the other branch inserts it
        // separately.
        for (size_t i = 0; i < common->const_obj_len; ++i) {
            const_hash_insert(common, i);
        }
    } else {
        const_hash_insert(common, index);
    }
    return index;
}

// --- set-up -------------------------------------------------------------------------------

ov_emit_t *ov_emit_bc_new(ov_emit_common_t *common) {
    // The zeroed start is relied on: jump_sites grows from nothing, and pass_serial at 0 makes the
    // first pass number 1.
    ov_emit_t *emit = m_new0(ov_emit_t, 1);
    emit->common = common;
    return emit;
}

// Releases the working tables and the emitter itself; common stays with the caller, which supplied
// it.
void ov_emit_bc_free(ov_emit_t *emit) {
    m_free(emit->label_offsets);
    m_free(emit->label_pass);
    m_free(emit->jump_sites);
    m_free(emit);
}

// Valid labels are 0 to max_num_labels - 1. The spare entry keeps both allocations non-empty for a
// scope without labels.
void ov_emit_bc_set_max_num_labels(ov_emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = (uint32_t *)m_malloc_without_collect((max_num_labels + 1) * sizeof(uint32_t));
    emit->label_pass = (uint16_t *)m_malloc_without_collect((max_num_labels + 1) * sizeof(uint16_t));
}

// --- writing ------------------------------------------------------------------------------

static size_t bytecode_start(ov_emit_t *emit) {
    // Built on the previous pass's info length because the current one still grows while bytecode
    // is written: line entries are added in between. The two agree only in a stable pass.
    return emit->n_sig + emit->prev_sizes_len + emit->prev_info_len + emit->n_cell;
}

static void write_info_bytes(ov_emit_t *emit, const uint8_t *bytes, size_t n) {
    if (emit->pass == OV_PASS_EMIT) {
        size_t at = emit->n_sig + emit->prev_sizes_len + emit->info_len;
        // With out-of-date sizes the code info may be longer than planned. The bound keeps such a
        // pass inside the block, and ov_emit_bc_end_pass then has it repeated, which rewrites the
        // bytes.
        for (size_t i = 0; i < n && at + i < emit->code_alloc; ++i) {
            emit->code_base[at + i] = bytes[i];
        }
    }
    emit->info_len += n;
}

static void write_info_uint(ov_emit_t *emit, size_t v) {
    uint8_t buf[8];
    size_t n = ov_encode_uint(buf, v);
    write_info_bytes(emit, buf, n);
}

static void write_code_bytes(ov_emit_t *emit, const uint8_t *bytes, size_t n) {
    if (emit->pass == OV_PASS_EMIT) {
        size_t at = bytecode_start(emit) + emit->bytecode_offset;
        for (size_t i = 0; i < n && at + i < emit->code_alloc; ++i) {
            emit->code_base[at + i] = bytes[i];
        }
    }
    // Advances in passes that store nothing too, which is how labels and jumps are measured before
    // the block exists.
    emit->bytecode_offset += n;
}

// Tracks the depth and its maximum; the maximum becomes scope->stack_size at the end of the
// stack-size pass. Later passes keep counting, so an unbalanced sequence is caught there as well.
static void adjust_stack(ov_emit_t *emit, int delta) {
    if (emit->pass == OV_PASS_SCOPE) {
        return;
    }
    emit->stack_depth += delta;
    if (emit->stack_depth < 0) {
        emit_internal_error("value stack below zero");
    }
    if (emit->stack_depth > emit->max_stack_depth) {
        emit->max_stack_depth = emit->stack_depth;
    }
}

// An instruction with its stack effect; nothing is written while dead.
static bool op_start(ov_emit_t *emit, int stack_delta) {
    // The depth moves in dead code too, so the compiler's pushes and pops still balance when a
    // label makes the code live again. Only the bytes are left out.
    adjust_stack(emit, stack_delta);
    return emit->pass != OV_PASS_SCOPE && !emit->suppress;
}

// The stack effect the opcode table gives; opcodes whose effect depends on
// the operand say theirs at the call (emit_op_uint_var).
static int fixed_effect(uint8_t op) {
    int delta = ov_bc_stack_effect(op);
    if (delta == OV_BC_EFFECT_VAR) {
        emit_internal_error("opcode without a fixed stack effect");
    }
    return delta;
}

// Neither counts the stack nor checks for dead code; callers go through op_start first. They also
// compute table indices only after that check, so a dead instruction adds no qstr, constant or
// child.
static void write_op_uint(ov_emit_t *emit, uint8_t op, size_t arg) {
    uint8_t buf[8];
    buf[0] = op;
    size_t n = ov_encode_uint(buf + 1, arg);
    write_code_bytes(emit, buf, 1 + n);
}

static void emit_op(ov_emit_t *emit, uint8_t op) {
    if (op_start(emit, fixed_effect(op))) {
        write_code_bytes(emit, &op, 1);
    }
}

static void emit_op_uint(ov_emit_t *emit, uint8_t op, size_t arg) {
    if (op_start(emit, fixed_effect(op))) {
        write_op_uint(emit, op, arg);
    }
}

static void emit_op_uint_var(ov_emit_t *emit, uint8_t op, size_t arg, int stack_delta) {
    // The counterpart of the check in fixed_effect: an effect comes either from the opcode table
    // or from the call, never from both.
    if (ov_bc_stack_effect(op) != OV_BC_EFFECT_VAR) {
        emit_internal_error("opcode with a fixed stack effect");
    }
    if (op_start(emit, stack_delta)) {
        write_op_uint(emit, op, arg);
    }
}

static void emit_op_qstr(ov_emit_t *emit, uint8_t op, qstr q) {
    if (op_start(emit, fixed_effect(op))) {
        write_op_uint(emit, op, ov_emit_common_use_qstr(emit->common, q));
    }
}

// Writes a jump with the shortest operand the known distance allows. A dead jump returns before
// taking a number; suppression follows from the same calls in the passes after the scope pass, so
// the numbering still matches between them.
static void emit_op_jump(ov_emit_t *emit, uint8_t op, size_t label, bool has_byte, uint8_t byte) {
    if (!op_start(emit, fixed_effect(op))) {
        return;
    }
    // The flag shares the word with the label number: 0x8003 means label 3, reached by a break out
    // of a for loop.
    label &= ~(size_t)OV_EMIT_BREAK_FROM_FOR;
    if (label >= emit->max_num_labels) {
        emit_internal_error("label past the label table");
    }
    size_t j = emit->jump_index++;
    if (j >= emit->jump_sites_alloc) {
        // Grows from 0 to 16, 48, 112 and so on; the + 16 gets it off zero.
        size_t alloc = emit->jump_sites_alloc * 2 + 16;
        emit->jump_sites = (uint32_t *)m_realloc(emit->jump_sites, alloc * sizeof(uint32_t));
        emit->jump_sites_alloc = alloc;
    }
    bool is_signed = ov_bc_jump_is_signed(op);
    ov_int_t o = (ov_int_t)emit->bytecode_offset;
    // The stack-size pass keeps this longer form for all jumps, because forward labels have no
    // offset yet. It therefore yields the largest layout, from which later passes shrink.
    size_t n_bytes = 2;
    ov_int_t d = 0;
    if (emit->pass != OV_PASS_STACK_SIZE) {
        ov_int_t t = (ov_int_t)emit->label_offsets[label];
        // The distance counts from the end of the operand, so it does not
        // depend on the operand's own size.
        ov_int_t estimate;
        // A stamp from this pass means the label has already been placed, so it lies behind the
        // jump.
        if (emit->label_pass[label] == emit->pass_serial) {
            // Tries the 1-byte form, whose operand ends at o + 2. With o = 100 and the label at 40
            // the distance is -62, which a signed jump can hold in 7 bits biased by 0x40 (-64 to
            // 63).
            estimate = t - (o + 2); // backward: both ends known in this pass
        } else {
            // Both values still come from the previous pass: the label has not been reached again,
            // and jump_sites[j] is overwritten only further down. An operand end of 103 and a
            // label at 160 give 57.
            estimate = t - (ov_int_t)emit->jump_sites[j]; // forward: the last pass's distance bounds this one
        }
        n_bytes = ov_bc_jump_fits_1(is_signed, estimate) ? 1 : 2;
        // For a forward jump this mixes the current offset with the label's old one, so it is
        // exact only once nothing moves any more. Until then the value and the overflow flag are
        // provisional, and ov_emit_bc_end_pass looks at the flag only after a stable pass.
        d = t - o - 1 - (ov_int_t)n_bytes;
        if (!ov_bc_jump_fits_2(is_signed, d)) {
            emit->overflow = true;
        }
    }
    emit->jump_sites[j] = (uint32_t)(o + 1 + (ov_int_t)n_bytes); // where this pass's distance starts
    uint8_t buf[4];
    buf[0] = op;
    if (n_bytes == 1) {
        buf[1] = (uint8_t)((is_signed ? d + 0x40 : d) & 0x7F);
    } else {
        // The top bit of the first byte marks the 2-byte form; it carries the low 7 bits and the
        // second byte 8 more. A signed distance of 100 becomes 0x4064, written as 0xE4 0x80.
        ov_uint_t v = (ov_uint_t)(is_signed ? d + 0x4000 : d);
        buf[1] = (uint8_t)(0x80 | (v & 0x7F));
        buf[2] = (uint8_t)((v >> 7) & 0xFF);
    }
    size_t n = 1 + n_bytes;
    // The extra byte follows the point from which the distance counts, so it does not enter the
    // distance or the recorded jump site.
    if (has_byte) {
        buf[n++] = byte;
    }
    write_code_bytes(emit, buf, n);
}

// --- passes -------------------------------------------------------------------------------

void ov_emit_bc_start_pass(ov_emit_t *emit, uint8_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->scope = scope;
    emit->suppress = false;
    emit->overflow = false;
    emit->stack_depth = 0;
    // Only the index restarts. The contents of jump_sites and label_offsets are kept, since the
    // new pass measures forward jumps with them.
    emit->jump_index = 0;
    emit->bytecode_offset = 0;
    emit->info_len = 0;
    emit->last_line = 1;
    emit->last_line_offset = 0;
    emit->common->pass = pass;
    emit->common->ct_cur_child = 0;
    // A fresh number per pass separates labels already placed in this pass from those of earlier
    // passes and scopes without clearing the table each time.
    ++emit->pass_serial;
    if (emit->pass_serial == 0) {
        // wrapped: forget every stamp so that none matches by accident
        for (size_t i = 0; i <= emit->max_num_labels; ++i) {
            emit->label_pass[i] = 0;
        }
        emit->pass_serial = 1;
    }
    if (pass == OV_PASS_STACK_SIZE) {
        emit->max_stack_depth = 0;
        emit->code_base = nullptr;
        emit->code_alloc = 0;
    }
    // The signature needs scope->stack_size, which is known only after the stack-size pass has
    // ended, so the earlier passes stop here.
    if (pass < OV_PASS_CODE_SIZE) {
        return;
    }

    // signature, then the sizes as the previous pass measured them
    ov_bc_signature_t sig;
    // Locals and value stack are sized as one area: 3 locals and a maximum depth of 5 give 8. A
    // scope with neither still gets 1.
    size_t n_state = scope->num_locals + scope->stack_size;
    sig.n_state = n_state == 0 ? 1 : n_state;
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[16];
    emit->n_sig = ov_bc_encode_signature(buf, &sig);
    emit->n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        emit->n_cell += scope->id_info[i].kind == ID_INFO_KIND_CELL;
    }
    if (pass == OV_PASS_EMIT) {
        for (size_t i = 0; i < emit->n_sig; ++i) {
            emit->code_base[i] = buf[i];
        }
        // Written with the previous pass's info length. If this pass ends with another length it
        // is repeated, and the header is written again.
        ov_bc_encode_sizes(emit->code_base + emit->n_sig, emit->prev_info_len, emit->n_cell);
        // the cell list sits between code info and bytecode
        uint8_t *cells = emit->code_base + emit->n_sig + emit->prev_sizes_len + emit->prev_info_len;
        // Uses the same test as the counting loop above, so exactly n_cell bytes are filled.
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            if (scope->id_info[i].kind == ID_INFO_KIND_CELL) {
                *cells++ = (uint8_t)scope->id_info[i].local_num;
            }
        }
    }

    // code info: the name, then the parameter names by local number
    write_info_uint(emit, ov_emit_common_use_qstr(emit->common, scope->simple_name));
    for (size_t i = 0; i < (size_t)scope->num_pos_args + scope->num_kwonly_args; ++i) {
        // Keeps the names positional: an argument number for which no parameter is found still
        // gets an entry, with this placeholder.
        qstr q = OV_QSTR__star_;
        for (size_t k = 0; k < scope->id_info_len; ++k) {
            const id_info_t *id = &scope->id_info[k];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                q = id->qst;
                break;
            }
        }
        write_info_uint(emit, ov_emit_common_use_qstr(emit->common, q));
    }
}

bool ov_emit_bc_end_pass(ov_emit_t *emit, bool *overflow) {
    *overflow = false;
    scope_t *scope = emit->scope;
    ov_emit_common_t *common = emit->common;
    switch (emit->pass) {
        case OV_PASS_SCOPE: return true;
        case OV_PASS_STACK_SIZE:
            if (emit->max_stack_depth > 0xFFFF) {
                emit_internal_error("value stack too deep");
            }
            scope->stack_size = (uint16_t)emit->max_stack_depth;
            // Counts only MAKE_* instructions outside dead code, the same ones that use_child
            // numbers in later passes.
            common->n_children = common->ct_cur_child;
            return true;
        case OV_PASS_CODE_SIZE: {
            emit->prev_info_len = emit->info_len;
            emit->prev_bytecode_len = emit->bytecode_offset;
            // Called without a buffer to learn the length only. It must be set before
            // bytecode_start is used below, which adds up the prev_ fields.
            emit->prev_sizes_len = ov_bc_encode_sizes(nullptr, emit->info_len, emit->n_cell);
            emit->code_alloc = bytecode_start(emit) + emit->bytecode_offset;
            emit->code_base = (uint8_t *)m_malloc_without_collect(emit->code_alloc);
            return true;
        }
        default: break;
    }
    if (emit->info_len != emit->prev_info_len || emit->bytecode_offset != emit->prev_bytecode_len) {
        // Jumps may only shrink from pass to pass. Growth would break the bound that forward jumps
        // rely on, so it is treated as a compiler fault.
        if (emit->bytecode_offset > emit->prev_bytecode_len) {
            emit_internal_error("bytecode grew between emit passes");
        }
        emit->prev_info_len = emit->info_len;
        emit->prev_bytecode_len = emit->bytecode_offset;
        emit->prev_sizes_len = ov_bc_encode_sizes(nullptr, emit->info_len, emit->n_cell);
        size_t need = bytecode_start(emit) + emit->bytecode_offset;
        // Only the bytecode is barred from growing. The code info may get longer, so the whole
        // block can outgrow its allocation.
        if (need > emit->code_alloc) {
            emit->code_base = (uint8_t *)m_realloc(emit->code_base, need);
            emit->code_alloc = need;
        }
        return false;
    }
    // Distances are exact at this point, so a jump that does not fit now never will. Returning
    // true ends the repetition, and the caller must look at *overflow.
    if (emit->overflow) {
        *overflow = true;
        return true;
    }
    size_t len = bytecode_start(emit) + emit->bytecode_offset;
    if (len < emit->code_alloc) {
        uint8_t *shrunk = (uint8_t *)m_realloc_maybe(emit->code_base, len, false);
        // If the block cannot be trimmed, the larger one is kept; the real length is passed on
        // separately.
        if (shrunk != nullptr) {
            emit->code_base = shrunk;
        }
    }
    ov_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, len, common->children, common->n_children,
                                 scope->scope_flags);
    return true;
}

// Wider than its name: also true after a raise or an unconditional jump, until a label is
// assigned. It stays false throughout the scope pass.
bool ov_emit_bc_last_emit_was_return_value(ov_emit_t *emit) { return emit->suppress; }

void ov_emit_bc_adjust_stack_size(ov_emit_t *emit, int delta) { adjust_stack(emit, delta); }

int ov_emit_bc_get_stack_size(ov_emit_t *emit) { return emit->stack_depth; }

void ov_emit_bc_set_source_line(ov_emit_t *emit, size_t line) {
    if (emit->pass < OV_PASS_CODE_SIZE || line <= emit->last_line) {
        return;
    }
    size_t bytes = emit->bytecode_offset - emit->last_line_offset;
    size_t lines = line - emit->last_line;
    uint8_t small[32];
    // The first call only measures; an encoding longer than 32 bytes gets a temporary heap buffer.
    size_t n = ov_bc_encode_line_delta(nullptr, bytes, lines);
    uint8_t *buf = n <= sizeof(small) ? small : (uint8_t *)m_malloc_without_collect(n);
    ov_bc_encode_line_delta(buf, bytes, lines);
    write_info_bytes(emit, buf, n);
    if (buf != small) {
        m_free(buf);
    }
    emit->last_line = line;
    emit->last_line_offset = emit->bytecode_offset;
}

// --- operations -----------------------------------------------------------------------------

void ov_emit_bc_label_assign(ov_emit_t *emit, size_t label) {
    if (emit->pass == OV_PASS_SCOPE) {
        return;
    }
    // A jump may arrive here, so the code that follows is live whatever came before.
    emit->suppress = false;
    label &= ~(size_t)OV_EMIT_BREAK_FROM_FOR;
    if (label >= emit->max_num_labels) {
        emit_internal_error("label past the label table");
    }
    // Guards the bound that forward jumps depend on. The stack-size pass is exempt because its
    // table may still hold offsets of another scope.
    if (emit->pass >= OV_PASS_CODE_SIZE && emit->bytecode_offset > emit->label_offsets[label]) {
        emit_internal_error("label offset grew between passes");
    }
    emit->label_offsets[label] = (uint32_t)emit->bytecode_offset;
    // From here on, jumps to this label count as backward in this pass.
    emit->label_pass[label] = emit->pass_serial;
}

void ov_emit_bc_load_const_tok(ov_emit_t *emit, unsigned tok) {
    switch (tok) {
        case OV_TOKEN_KW_FALSE: emit_op(emit, OV_BC_LOAD_CONST_FALSE); break;
        case OV_TOKEN_KW_NONE: emit_op(emit, OV_BC_LOAD_CONST_NONE); break;
        case OV_TOKEN_KW_TRUE: emit_op(emit, OV_BC_LOAD_CONST_TRUE); break;
        // Any token other than the three above is taken to be the ellipsis, which goes through the
        // constant table.
        default: ov_emit_bc_load_const_obj(emit, ov_const_ellipsis); break;
    }
}

void ov_emit_bc_load_const_small_int(ov_emit_t *emit, ov_int_t value) {
    // Values in this range (the end is exclusive) are part of the opcode and take one byte; others
    // carry a signed variable-length operand.
    if (value >= OV_BC_SMALL_INT_MULTI_MIN && value < OV_BC_SMALL_INT_MULTI_END) {
        emit_op(emit, (uint8_t)(OV_BC_SMALL_INT_MULTI_EXCESS + value));
    } else if (op_start(emit, fixed_effect(OV_BC_LOAD_CONST_SMALL_INT))) {
        uint8_t buf[8];
        buf[0] = OV_BC_LOAD_CONST_SMALL_INT;
        size_t n = ov_encode_sint(buf + 1, value);
        write_code_bytes(emit, buf, 1 + n);
    }
}

void ov_emit_bc_load_const_str(ov_emit_t *emit, qstr q) { emit_op_qstr(emit, OV_BC_LOAD_CONST_STRING, q); }

void ov_emit_bc_load_const_obj(ov_emit_t *emit, ov_obj_t obj) {
    if (op_start(emit, fixed_effect(OV_BC_LOAD_CONST_OBJ))) {
        write_op_uint(emit, OV_BC_LOAD_CONST_OBJ, ov_emit_common_use_const_obj(emit->common, obj));
    }
}

void ov_emit_bc_load_null(ov_emit_t *emit) { emit_op(emit, OV_BC_LOAD_NULL); }

// Picks one of three forms: through a cell, a one-byte opcode with the slot number built in for
// low slots, or an opcode with an operand. The name q plays no part; ov_emit_bc_store_local
// mirrors this.
void ov_emit_bc_load_local(ov_emit_t *emit, qstr q, size_t local, int kind) {
    if (kind == OV_EMIT_IDOP_LOCAL_DEREF) {
        emit_op_uint(emit, OV_BC_LOAD_DEREF, local);
    } else if (local < OV_BC_FAST_MULTI_NUM) {
        emit_op(emit, (uint8_t)(OV_BC_LOAD_FAST_MULTI + local));
    } else {
        emit_op_uint(emit, OV_BC_LOAD_FAST_N, local);
    }
}

void ov_emit_bc_load_global(ov_emit_t *emit, qstr q, int kind) {
    emit_op_qstr(emit, kind == OV_EMIT_IDOP_GLOBAL_NAME ? OV_BC_LOAD_NAME : OV_BC_LOAD_GLOBAL, q);
}

void ov_emit_bc_load_method(ov_emit_t *emit, qstr q, bool is_super) {
    emit_op_qstr(emit, is_super ? OV_BC_LOAD_SUPER_METHOD : OV_BC_LOAD_METHOD, q);
}

void ov_emit_bc_load_build_class(ov_emit_t *emit) { emit_op(emit, OV_BC_LOAD_BUILD_CLASS); }

void ov_emit_bc_store_local(ov_emit_t *emit, qstr q, size_t local, int kind) {
    if (kind == OV_EMIT_IDOP_LOCAL_DEREF) {
        emit_op_uint(emit, OV_BC_STORE_DEREF, local);
    } else if (local < OV_BC_FAST_MULTI_NUM) {
        emit_op(emit, (uint8_t)(OV_BC_STORE_FAST_MULTI + local));
    } else {
        emit_op_uint(emit, OV_BC_STORE_FAST_N, local);
    }
}

void ov_emit_bc_store_global(ov_emit_t *emit, qstr q, int kind) {
    emit_op_qstr(emit, kind == OV_EMIT_IDOP_GLOBAL_NAME ? OV_BC_STORE_NAME : OV_BC_STORE_GLOBAL, q);
}

void ov_emit_bc_delete_local(ov_emit_t *emit, qstr q, size_t local, int kind) {
    emit_op_uint(emit, kind == OV_EMIT_IDOP_LOCAL_DEREF ? OV_BC_DELETE_DEREF : OV_BC_DELETE_FAST, local);
}

void ov_emit_bc_delete_global(ov_emit_t *emit, qstr q, int kind) {
    emit_op_qstr(emit, kind == OV_EMIT_IDOP_GLOBAL_NAME ? OV_BC_DELETE_NAME : OV_BC_DELETE_GLOBAL, q);
}

void ov_emit_bc_attr(ov_emit_t *emit, qstr q, int kind) {
    if (kind == OV_EMIT_ATTR_LOAD) {
        emit_op_qstr(emit, OV_BC_LOAD_ATTR, q);
    } else {
        // Deleting is storing a null. The object is on top, so the pushed null has to go beneath
        // it: [obj] becomes [obj, null], then [null, obj].
        if (kind == OV_EMIT_ATTR_DELETE) {
            emit_op(emit, OV_BC_LOAD_NULL);
            emit_op(emit, OV_BC_ROT_TWO);
        }
        emit_op_qstr(emit, OV_BC_STORE_ATTR, q);
    }
}

void ov_emit_bc_subscr(ov_emit_t *emit, int kind) {
    if (kind == OV_EMIT_ATTR_LOAD) {
        emit_op(emit, OV_BC_LOAD_SUBSCR);
    } else {
        // Same idea with two operands: [obj, index] becomes [obj, index, null] and, after the
        // rotation, [null, obj, index], the order a store expects.
        if (kind == OV_EMIT_ATTR_DELETE) {
            emit_op(emit, OV_BC_LOAD_NULL);
            emit_op(emit, OV_BC_ROT_THREE);
        }
        emit_op(emit, OV_BC_STORE_SUBSCR);
    }
}

void ov_emit_bc_dup_top(ov_emit_t *emit) { emit_op(emit, OV_BC_DUP_TOP); }
void ov_emit_bc_dup_top_two(ov_emit_t *emit) { emit_op(emit, OV_BC_DUP_TOP_TWO); }
void ov_emit_bc_pop_top(ov_emit_t *emit) { emit_op(emit, OV_BC_POP_TOP); }
void ov_emit_bc_rot_two(ov_emit_t *emit) { emit_op(emit, OV_BC_ROT_TWO); }
void ov_emit_bc_rot_three(ov_emit_t *emit) { emit_op(emit, OV_BC_ROT_THREE); }

void ov_emit_bc_jump(ov_emit_t *emit, size_t label) {
    emit_op_jump(emit, OV_BC_JUMP, label, false, 0);
    // Set after the jump is emitted, or the jump itself would be dropped as dead code.
    emit->suppress = emit->pass != OV_PASS_SCOPE;
}

void ov_emit_bc_pop_jump_if(ov_emit_t *emit, bool cond, size_t label) {
    emit_op_jump(emit, cond ? OV_BC_POP_JUMP_IF_TRUE : OV_BC_POP_JUMP_IF_FALSE, label, false, 0);
}

void ov_emit_bc_jump_if_or_pop(ov_emit_t *emit, bool cond, size_t label) {
    emit_op_jump(emit, cond ? OV_BC_JUMP_IF_TRUE_OR_POP : OV_BC_JUMP_IF_FALSE_OR_POP, label, false, 0);
}

void ov_emit_bc_unwind_jump(ov_emit_t *emit, size_t label, size_t depth) {
    bool from_for = (label & OV_EMIT_BREAK_FROM_FOR) != 0;
    // Without blocks to unwind, a plain jump is enough, and a break out of a for loop pops the 4
    // iterator slots itself.
    if (depth == 0) {
        if (from_for) {
            for (int i = 0; i < 4; ++i) {
                ov_emit_bc_pop_top(emit);
            }
        }
        ov_emit_bc_jump(emit, label);
        if (from_for) {
            adjust_stack(emit, 4); // the code after the break still sees the loop's slots
        }
        return;
    }
    // The extra byte holds the depth in its low 7 bits plus a flag for the iterator slots, so no
    // separate pops are emitted on this path.
    emit_op_jump(emit, OV_BC_UNWIND_JUMP, label, true,
                 (uint8_t)((depth & 0x7F) | (from_for ? OV_BC_UNWIND_POP_ITER : 0)));
    emit->suppress = emit->pass != OV_PASS_SCOPE;
}

void ov_emit_bc_setup_block(ov_emit_t *emit, size_t label, int kind) {
    uint8_t op = kind == OV_EMIT_SETUP_BLOCK_WITH     ? OV_BC_SETUP_WITH
                 : kind == OV_EMIT_SETUP_BLOCK_EXCEPT ? OV_BC_SETUP_EXCEPT
                                                      : OV_BC_SETUP_FINALLY;
    emit_op_jump(emit, op, label, false, 0);
    // room for what the handler and the unwinder push above this depth
    adjust_stack(emit, OV_EMIT_HANDLER_RESERVE);
    // Together the two calls leave the depth unchanged and only raise the maximum: set up at depth
    // 3, the scope gets room for at least 7.
    adjust_stack(emit, -OV_EMIT_HANDLER_RESERVE);
}

void ov_emit_bc_with_cleanup(ov_emit_t *emit, size_t label) {
    emit_op(emit, OV_BC_LOAD_CONST_NONE);
    // The label comes after the None, so only normal fall-through pushes it; code that arrives
    // through the label skips that load.
    ov_emit_bc_label_assign(emit, label);
    emit_op(emit, OV_BC_WITH_CLEANUP);
}

void ov_emit_bc_end_finally(ov_emit_t *emit) { emit_op(emit, OV_BC_END_FINALLY); }

void ov_emit_bc_get_iter(ov_emit_t *emit, bool use_stack) {
    emit_op(emit, use_stack ? OV_BC_GET_ITER_STACK : OV_BC_GET_ITER);
}

void ov_emit_bc_for_iter(ov_emit_t *emit, size_t label) { emit_op_jump(emit, OV_BC_FOR_ITER, label, false, 0); }

// Writes no instruction; it only takes the loop's 4 iterator slots off the count. Breaks deal with
// their slots in ov_emit_bc_unwind_jump.
void ov_emit_bc_for_iter_end(ov_emit_t *emit) { adjust_stack(emit, -4); }

void ov_emit_bc_pop_except_jump(ov_emit_t *emit, size_t label) {
    emit_op_jump(emit, OV_BC_POP_EXCEPT_JUMP, label, false, 0);
    emit->suppress = emit->pass != OV_PASS_SCOPE;
}

// The operator number is added to a base opcode, so the operator numbering and the opcode range
// must stay in step.
void ov_emit_bc_unary_op(ov_emit_t *emit, unsigned op) { emit_op(emit, (uint8_t)(OV_BC_UNARY_OP_MULTI + op)); }

void ov_emit_bc_binary_op(ov_emit_t *emit, unsigned op) {
    bool invert = false;
    // The two negated operators are emitted as the plain test followed by a NOT on its result.
    if (op == OV_BINARY_OP_NOT_IN) {
        op = OV_BINARY_OP_IN;
        invert = true;
    } else if (op == OV_BINARY_OP_IS_NOT) {
        op = OV_BINARY_OP_IS;
        invert = true;
    }
    emit_op(emit, (uint8_t)(OV_BC_BINARY_OP_MULTI + op));
    if (invert) {
        ov_emit_bc_unary_op(emit, OV_UNARY_OP_NOT);
    }
}

void ov_emit_bc_build(ov_emit_t *emit, size_t n, int kind) {
    // Indexed by kind, so the order must match OV_EMIT_BUILD_TUPLE to OV_EMIT_BUILD_SLICE.
    static const uint8_t ops[] = {OV_BC_BUILD_TUPLE, OV_BC_BUILD_LIST, OV_BC_BUILD_MAP, OV_BC_BUILD_SET,
                                  OV_BC_BUILD_SLICE};
    if (kind == OV_EMIT_BUILD_MAP) {
        emit_op_uint(emit, OV_BC_BUILD_MAP, n); // n only sizes the new dict
    } else {
        // n items are replaced by one object: 3 items change the depth by -2, an empty tuple by
        // +1.
        emit_op_uint_var(emit, ops[kind], n, 1 - (int)n);
    }
}

void ov_emit_bc_store_map(ov_emit_t *emit) { emit_op(emit, OV_BC_STORE_MAP); }

void ov_emit_bc_store_comp(ov_emit_t *emit, int kind, size_t index) {
    // kind: OV_BC_STORE_COMP_*; a dict has key and value above it
    int delta = -1;
    if (kind == OV_BC_STORE_COMP_DICT) {
        index += 1;
        delta = -2;
    }
    // The low 2 bits carry the kind and the rest the stack index. For a dict, index 2 becomes 3 to
    // step over the extra value, giving 12 plus the kind.
    emit_op_uint_var(emit, OV_BC_STORE_COMP, (index << 2) | (size_t)kind, delta);
}

void ov_emit_bc_unpack_sequence(ov_emit_t *emit, size_t n) {
    // The sequence is replaced by its n items: 3 items change the depth by +2, none by -1.
    emit_op_uint_var(emit, OV_BC_UNPACK_SEQUENCE, n, (int)n - 1);
}

void ov_emit_bc_unpack_ex(ov_emit_t *emit, size_t left, size_t right) {
    // The sequence makes way for left + right items and the starred list, a net left + right. For
    // a, *b, c the operand is 1 | 1 << 8 = 257 and the depth rises by 2. left must stay below 256
    // to keep clear of right.
    emit_op_uint_var(emit, OV_BC_UNPACK_EX, left | (right << 8), (int)(left + right));
}

// Numbers child scopes in order of emission. Earlier passes need the number too, since it decides
// the operand's length, but the raw code pointer is stored only in the emit pass, when the array
// exists.
static size_t use_child(ov_emit_t *emit, scope_t *scope) {
    ov_emit_common_t *common = emit->common;
    size_t c = common->ct_cur_child++;
    if (emit->pass == OV_PASS_EMIT && c < common->n_children) {
        common->children[c] = scope->raw_code;
    }
    return c;
}

void ov_emit_bc_make_function(ov_emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    // The default counts only choose the opcode; they are not encoded.
    bool defargs = n_pos_defaults != 0 || n_kw_defaults != 0;
    uint8_t op = defargs ? OV_BC_MAKE_FUNCTION_DEFARGS : OV_BC_MAKE_FUNCTION;
    if (op_start(emit, fixed_effect(op))) {
        write_op_uint(emit, op, use_child(emit, scope));
    }
}

void ov_emit_bc_make_closure(ov_emit_t *emit, scope_t *scope, size_t n_closed, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    bool defargs = n_pos_defaults != 0 || n_kw_defaults != 0;
    // Pops the n_closed cells and pushes the function; the form with defaults pops two more
    // values. Two cells with defaults give -3.
    if (op_start(emit, (defargs ? -1 : 1) - (int)n_closed)) {
        uint8_t buf[8];
        buf[0] = defargs ? OV_BC_MAKE_CLOSURE_DEFARGS : OV_BC_MAKE_CLOSURE;
        size_t n = ov_encode_uint(buf + 1, use_child(emit, scope));
        buf[1 + n] = (uint8_t)n_closed; // the compiler refuses more than 255
        write_code_bytes(emit, buf, 2 + n);
    }
}

static void emit_call(ov_emit_t *emit, uint8_t op, size_t n_pos, size_t n_kw, unsigned star_flags, int extra) {
    // The callable's slot is reused for the result, so only the arguments count, with two slots
    // per keyword. f(a, b, k=1) gives -4 and the operand 2 | 1 << 8 = 258. A method call has one
    // more slot to drop, hence extra.
    int delta = -(int)n_pos - 2 * (int)n_kw - extra;
    if (star_flags != 0) {
        // Star arguments take one further slot. The variant is reached as op + 1, so it must
        // directly follow the plain opcode in the numbering.
        emit_op_uint_var(emit, (uint8_t)(op + 1), n_pos | (n_kw << 8), delta - 1);
    } else {
        emit_op_uint_var(emit, op, n_pos | (n_kw << 8), delta);
    }
}

void ov_emit_bc_call_function(ov_emit_t *emit, size_t n_pos, size_t n_kw, unsigned star_flags) {
    emit_call(emit, OV_BC_CALL_FUNCTION, n_pos, n_kw, star_flags, 0);
}

void ov_emit_bc_call_method(ov_emit_t *emit, size_t n_pos, size_t n_kw, unsigned star_flags) {
    emit_call(emit, OV_BC_CALL_METHOD, n_pos, n_kw, star_flags, 1);
}

void ov_emit_bc_return_value(ov_emit_t *emit) {
    emit_op(emit, OV_BC_RETURN_VALUE);
    emit->suppress = emit->pass != OV_PASS_SCOPE;
}

void ov_emit_bc_raise_varargs(ov_emit_t *emit, size_t n) {
    static const uint8_t ops[] = {OV_BC_RAISE_LAST, OV_BC_RAISE_OBJ, OV_BC_RAISE_FROM};
    // n selects the form directly and must be 0, 1 or 2.
    emit_op(emit, ops[n]);
    emit->suppress = emit->pass != OV_PASS_SCOPE;
}

void ov_emit_bc_yield(ov_emit_t *emit, int kind) {
    // Set outside op_start, so a yield in dead code still makes the scope a generator, as Python
    // requires. It is also set in the scope pass, well before the signature is encoded from
    // scope_flags.
    emit->scope->scope_flags |= OV_SCOPE_FLAG_GENERATOR;
    emit_op(emit, kind == OV_EMIT_YIELD_VALUE ? OV_BC_YIELD_VALUE : OV_BC_YIELD_FROM);
}

void ov_emit_bc_import(ov_emit_t *emit, qstr q, int kind) {
    if (kind == OV_EMIT_IMPORT_NAME) {
        emit_op_qstr(emit, OV_BC_IMPORT_NAME, q);
    } else if (kind == OV_EMIT_IMPORT_FROM) {
        emit_op_qstr(emit, OV_BC_IMPORT_FROM, q);
    } else {
        emit_op(emit, OV_BC_IMPORT_STAR);
    }
}

void ov_emit_bc_start_except_handler(ov_emit_t *emit) { adjust_stack(emit, 1); }

void ov_emit_bc_end_except_handler(ov_emit_t *emit) { adjust_stack(emit, -1); }
