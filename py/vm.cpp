// The bytecode virtual machine: runs one activation's frame (py/vmstate.h)
// until it returns, yields or lets an exception out.
//
// Dispatch is a computed jump through a 256-entry table.  Before each
// instruction the frame's ip is set to its address, so an exception always
// knows where it happened; ip and sp live in locals while running and are
// rebuilt from the frame after a non-local return lands here.
//
// Handlers: SETUP_* push an entry (handler address, stack level, tagged for
// finally/with).  An entry whose handler address lies at or before the
// current instruction is running.  break/continue/return that leave
// finally or with blocks run those handlers as inline subroutines: a small
// int pushed on the stack tells END_FINALLY (or WITH_CLEANUP) how to carry
// on — negative: finish the return; otherwise: keep unwinding that many
// handlers (bit 7: then drop a for loop's 4 slots) and jump.
//
// Invariant: every exception raised while an instruction runs ends in the
// exception handler below with the frame's ip at that instruction; the
// frame's exception stack holds exactly the live handlers (exc_sp).
#include <cstring>

#include "py/bc.h"
#include "py/builtinimport.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun_bc.h"
#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/smallint.h"
#include "py/state.h"
#include "py/vmstate.h"
#include "py/scheduler.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

// super() method loads (py/objtype.cpp).
void ov_load_super_method(qstr attr, ov_obj_t *dest);

// A for loop keeps its iterator in this many value-stack slots. The VM hard-codes positions inside
// them (sp[-3] and sp[-2] in GET_ITER_STACK and FOR_ITER), so a buffer of another size has to fail
// the build instead of shifting those slots.
constexpr size_t ITER_NSLOTS = sizeof(ov_obj_iter_buf_t) / sizeof(ov_obj_t);
static_assert(ITER_NSLOTS == 4);

void ov_handle_pending(ov_handle_pending_behaviour_t behaviour) {
    if (behaviour == OV_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    // A cheap unlocked look first: the word is only ever set from elsewhere.
    if (ov_state_ctx.roots.ov_pending_exception == OV_NO_OBJECT) {
        return;
    }
    // Taken with interrupts masked; the shared KeyboardInterrupt is reset there.
    ov_obj_t exc = ov_take_pending_exception();
    if (exc != OV_NO_OBJECT && behaviour == OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        nlr_jump(exc);
    }
}

// The innermost exception being handled in this frame (NULL if none).
static ov_obj_t active_exception(ov_exc_stack_t *exc_sp, ov_exc_stack_t *exc_stack) {
    // Walks outward from the innermost entry. prev_exc is filled in when the exception handler
    // enters an entry's handler and is empty for a block that is merely set up, or whose finally
    // runs because of a return or jump, so those are passed over. An empty stack has exc_sp one
    // below exc_stack and gives OV_NO_OBJECT at once.
    for (; exc_sp >= exc_stack; --exc_sp) {
        if (exc_sp->prev_exc != OV_NO_OBJECT) {
            return exc_sp->prev_exc;
        }
    }
    return OV_NO_OBJECT;
}

// exc.__context__ = handled, unless that would make a cycle.
static void chain_context(ov_obj_t exc, ov_obj_t handled, bool only_if_unset) {
    // Callers pass only_if_unset as false for an explicit raise, which replaces an older context,
    // and as true from the exception handler, which must keep what the raise instruction has just
    // set.
    if (handled == OV_NO_OBJECT || handled == exc) {
        return;
    }
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    if (e == nullptr || (only_if_unset && e->context != OV_NO_OBJECT)) {
        return;
    }
    // Follows the context chain of the handled exception looking for exc. Example: while B is
    // handled and B's context is A, raising A again walks B, then A, finds exc and returns;
    // linking A to B there would close a loop that anyone following the chain could never leave.
    for (ov_obj_t c = handled; c != OV_NO_OBJECT;) {
        ov_obj_exception_t *ce = ov_obj_exception_get_native(c);
        if (ce == nullptr) {
            break;
        }
        if (c == exc) {
            return;
        }
        c = ce->context;
    }
    e->context = handled;
}

// Adds the traceback entry for the frame's current instruction.
static void add_traceback(ov_code_state_t *code_state, ov_obj_t exc) {
    // The line is found from the offset of the current instruction within the code that follows
    // the prelude. This relies on DISPATCH having stored the address of the opcode byte itself,
    // not of its operands.
    const ov_obj_fun_bc_t *fun = code_state->fun_bc;
    ov_bc_prelude_t prelude;
    ov_bc_decode_prelude(fun->bytecode, &prelude);
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    size_t offset = (size_t)(code_state->ip - prelude.code);
    size_t line = ov_bc_get_line(prelude.line_info, prelude.line_info_end, offset);
    ov_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.name_index]);
}

// Values below 0x80 take one byte and are handled here. For a longer one ip has not been moved
// yet, so ov_decode_uint starts again from the first byte.
static inline size_t decode_uint(const uint8_t **ip) {
    uint8_t b = **ip;
    if (b < 0x80) {
        *ip += 1;
        return b;
    }
    return ov_decode_uint(ip);
}

// A one-byte signed offset is stored with 0x40 added, giving -64 to 63: byte 0x45 means 5 forward
// and 0x3E means 2 back. An unsigned one-byte offset is 0 to 127 and so can only go forward.
// Longer forms go to ov_decode_jump with ip still at the first byte.
static inline ov_int_t decode_jump(const uint8_t **ip, bool is_signed) {
    uint8_t b = **ip;
    if (b < 0x80) {
        *ip += 1;
        return is_signed ? (ov_int_t)b - 0x40 : (ov_int_t)b;
    }
    return ov_decode_jump(ip, is_signed);
}

static inline bool is_stop_iteration(ov_obj_t exc) {
    return ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_StopIteration));
}

ov_vm_return_kind_t ov_execute_bytecode(ov_code_state_t *code_state, ov_obj_t inject_exc_in) {
    // Volatile: read again after a non-local return lands here.
    volatile ov_obj_t inject_exc = inject_exc_in;
    static const void *dispatch_table[256];
    if (dispatch_table[0] == nullptr) {
        for (size_t i = 0; i < 256; ++i) {
            dispatch_table[i] = &&entry_invalid;
        }
#define SET_ENTRY(name, byte, kind, effect) dispatch_table[OV_BC_##name] = &&entry_##name;
#define SET_RANGE(name, first, count, kind, effect)        \
    for (size_t i = 0; i < (size_t)(count); ++i) {         \
        dispatch_table[OV_BC_##name + i] = &&entry_##name; \
    }
        OV_BC_OPCODES(SET_ENTRY)
        OV_BC_OPCODE_RANGES(SET_RANGE)
#undef SET_ENTRY
#undef SET_RANGE
#define SET_BINARY(op, name) dispatch_table[OV_BC_BINARY_OP_MULTI + (size_t)OV_BINARY_OP_##op] = &&binary_##name;
        SET_BINARY(ADD, add)
        SET_BINARY(INPLACE_ADD, add)
        SET_BINARY(SUBTRACT, subtract)
        SET_BINARY(INPLACE_SUBTRACT, subtract)
        SET_BINARY(MULTIPLY, multiply)
        SET_BINARY(INPLACE_MULTIPLY, multiply)
        SET_BINARY(FLOOR_DIVIDE, floor_divide)
        SET_BINARY(INPLACE_FLOOR_DIVIDE, floor_divide)
        SET_BINARY(MODULO, modulo)
        SET_BINARY(INPLACE_MODULO, modulo)
        SET_BINARY(AND, and)
        SET_BINARY(INPLACE_AND, and)
        SET_BINARY(OR, or)
        SET_BINARY(INPLACE_OR, or)
        SET_BINARY(XOR, xor)
        SET_BINARY(INPLACE_XOR, xor)
        SET_BINARY(LSHIFT, lshift)
        SET_BINARY(INPLACE_LSHIFT, lshift)
        SET_BINARY(RSHIFT, rshift)
        SET_BINARY(INPLACE_RSHIFT, rshift)
        SET_BINARY(LESS, less)
        SET_BINARY(MORE, more)
        SET_BINARY(LESS_EQUAL, less_equal)
        SET_BINARY(MORE_EQUAL, more_equal)
        SET_BINARY(EQUAL, equal)
        SET_BINARY(NOT_EQUAL, not_equal)
#undef SET_BINARY
    }

    ov_obj_t *const fastn = &code_state->state[code_state->n_state - 1]; // local i is fastn[-i]
    ov_obj_t *const stack_base = code_state->state;
    // Derived at each use: a local would be held across the jump buffer.
#define EXC_STACK() ov_code_state_exc_stack(code_state)
    // Volatile: SETUP_*/END_FINALLY change it between registering the jump
    // buffer and an exception landing.
    ov_exc_stack_t *volatile exc_sp = EXC_STACK() + code_state->exc_sp_idx - 1;
    const ov_module_context_t *const context = code_state->fun_bc->context;
    const qstr_short_t *const qstr_table = context->constants.qstr_table;
    ov_obj_t *const obj_table = context->constants.obj_table;
    const size_t n_state = code_state->n_state;

    nlr_buf_t nlr;
    ov_obj_t raised;

#define DISPATCH()                   \
    do {                             \
        code_state->ip = ip;         \
        goto *dispatch_table[*ip++]; \
    } while (0)
#define ENTRY(op) entry_##op:
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
// Operands: the one-byte forms inline, longer ones through the decoders.
#define DECODE_UINT size_t unum = decode_uint(&ip)
#define DECODE_QSTR qstr qst = qstr_table[decode_uint(&ip)]
#define DECODE_SLABEL ov_int_t slab = decode_jump(&ip, true)
#define DECODE_ULABEL ov_int_t ulab = decode_jump(&ip, false)
#define RAISE(o)                \
    do {                        \
        nlr_pop();              \
        raised = (o);           \
        goto exception_handler; \
    } while (0)
// What is checked against the frame while a code block runs, exactly:
// - CHECK_DEPTH: the item counts of BUILD_TUPLE/LIST/SET/SLICE, STORE_COMP,
//   MAKE_FUNCTION_DEFARGS, MAKE_CLOSURE*, the CALL_* forms, LOAD_SUPER_METHOD
//   and YIELD_FROM against the values on the stack;
// - CHECK_ROOM: the slots that UNPACK_SEQUENCE, UNPACK_EX, LOAD_METHOD,
//   GET_ITER_STACK, SETUP_WITH and UNWIND_JUMP push into;
// - CHECK_LOCAL: the local numbers of LOAD/STORE_FAST_N, DELETE_FAST and the
//   *_DEREF forms;
// - the handler stack before POP_EXCEPT_JUMP, END_FINALLY and unwinding pop it.
// Not checked here: the fixed pushes and pops of every other opcode (the
// state size the compiler computed covers them), the one-byte local forms,
// jump targets, and constant, qstr and child indices.  Code from the
// compiler is right by construction; code from a file must be verified
// before it runs.
#define CHECK_DEPTH(n)                                     \
    do {                                                   \
        if ((size_t)(n) > (size_t)(sp + 1 - stack_base)) { \
            goto bad_operand;                              \
        }                                                  \
    } while (0)
#define CHECK_ROOM(n)                                                \
    do {                                                             \
        if ((size_t)(n) > (size_t)(stack_base + n_state - 1 - sp)) { \
            goto bad_operand;                                        \
        }                                                            \
    } while (0)
#define CHECK_LOCAL(n)        \
    do {                      \
        if ((n) >= n_state) { \
            goto bad_operand; \
        }                     \
    } while (0)
#define PENDING_CHECK()                                                    \
    do {                                                                   \
        background_callback_run_all();                                     \
        if (ov_state_ctx.roots.ov_pending_exception != OV_NO_OBJECT) {     \
            ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); \
        }                                                                  \
    } while (0)
#define DISPATCH_WITH_PEND_EXC_CHECK() \
    do {                               \
        PENDING_CHECK();               \
        DISPATCH();                    \
    } while (0)
#define PUSH_EXC_BLOCK(is_finally)                                                               \
    do {                                                                                         \
        DECODE_ULABEL;                                                                           \
        ov_exc_stack_t *e = exc_sp + 1;                                                          \
        e->handler = ip + ulab;                                                                  \
        e->val_sp = (ov_obj_t *)((uintptr_t)sp | ((is_finally) ? OV_EXC_STACK_FINALLY_TAG : 0)); \
        e->prev_exc = OV_NO_OBJECT;                                                              \
        exc_sp = e;                                                                              \
    } while (0)
#define POP_EXC_BLOCK() (exc_sp = exc_sp - 1)

run:
    if (nlr_push(&nlr) == 0) {
        const uint8_t *ip = code_state->ip;
        ov_obj_t *sp = code_state->sp;

        if (inject_exc != OV_NO_OBJECT && *ip != OV_BC_YIELD_FROM) {
            ov_obj_t exc = inject_exc;
            inject_exc = OV_NO_OBJECT;
            RAISE(ov_make_raise_obj(exc));
        }

        DISPATCH();

        ENTRY(LOAD_CONST_FALSE) {
            PUSH(ov_const_false);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_NONE) {
            PUSH(ov_const_none);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_TRUE) {
            PUSH(ov_const_true);
            DISPATCH();
        }
        ENTRY(LOAD_NULL) {
            PUSH(OV_NO_OBJECT);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_SMALL_INT) {
            ov_int_t v = ov_decode_sint(&ip);
            PUSH(ov_obj_new_small_int(v));
            DISPATCH();
        }
        ENTRY(LOAD_CONST_SMALL_INT_MULTI) {
            PUSH(ov_obj_new_small_int((ov_int_t)ip[-1] - OV_BC_SMALL_INT_MULTI_EXCESS));
            DISPATCH();
        }
        ENTRY(LOAD_CONST_STRING) {
            DECODE_QSTR;
            PUSH(ov_obj_new_qstr(qst));
            DISPATCH();
        }
        ENTRY(LOAD_CONST_OBJ) {
            DECODE_UINT;
            PUSH(obj_table[unum]);
            DISPATCH();
        }

        // --- locals and cells ---
        ENTRY(LOAD_FAST_MULTI) {
            ov_obj_t v = fastn[-(ptrdiff_t)(ip[-1] - OV_BC_LOAD_FAST_MULTI)];
            if (v == OV_NO_OBJECT) {
                goto local_unbound;
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY(LOAD_FAST_N) {
            DECODE_UINT;
            CHECK_LOCAL(unum);
            ov_obj_t v = fastn[-(ptrdiff_t)unum];
            if (v == OV_NO_OBJECT) {
                goto local_unbound;
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY(STORE_FAST_MULTI) {
            fastn[-(ptrdiff_t)(ip[-1] - OV_BC_STORE_FAST_MULTI)] = POP();
            DISPATCH();
        }
        ENTRY(STORE_FAST_N) {
            DECODE_UINT;
            CHECK_LOCAL(unum);
            fastn[-(ptrdiff_t)unum] = POP();
            DISPATCH();
        }
        ENTRY(DELETE_FAST) {
            DECODE_UINT;
            CHECK_LOCAL(unum);
            if (fastn[-(ptrdiff_t)unum] == OV_NO_OBJECT) {
                goto local_unbound;
            }
            fastn[-(ptrdiff_t)unum] = OV_NO_OBJECT;
            DISPATCH();
        }
        ENTRY(LOAD_DEREF) {
            DECODE_UINT;
            CHECK_LOCAL(unum);
            ov_obj_t v = ov_obj_cell_get(fastn[-(ptrdiff_t)unum]);
            if (v == OV_NO_OBJECT) {
                goto local_unbound;
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY(STORE_DEREF) {
            DECODE_UINT;
            CHECK_LOCAL(unum);
            ov_obj_cell_set(fastn[-(ptrdiff_t)unum], POP());
            DISPATCH();
        }
        ENTRY(DELETE_DEREF) {
            DECODE_UINT;
            CHECK_LOCAL(unum);
            ov_obj_t cell = fastn[-(ptrdiff_t)unum];
            if (ov_obj_cell_get(cell) == OV_NO_OBJECT) {
                goto local_unbound;
            }
            ov_obj_cell_set(cell, OV_NO_OBJECT);
            DISPATCH();
        }

        // --- names and attributes ---
        ENTRY(LOAD_NAME) {
            DECODE_QSTR;
            PUSH(ov_load_name(qst));
            DISPATCH();
        }
        ENTRY(LOAD_GLOBAL) {
            DECODE_QSTR;
            PUSH(ov_load_global(qst));
            DISPATCH();
        }
        ENTRY(STORE_NAME) {
            DECODE_QSTR;
            ov_store_name(qst, TOP());
            sp--;
            DISPATCH();
        }
        ENTRY(STORE_GLOBAL) {
            DECODE_QSTR;
            ov_store_global(qst, TOP());
            sp--;
            DISPATCH();
        }
        ENTRY(DELETE_NAME) {
            DECODE_QSTR;
            ov_delete_name(qst);
            DISPATCH();
        }
        ENTRY(DELETE_GLOBAL) {
            DECODE_QSTR;
            ov_delete_global(qst);
            DISPATCH();
        }
        ENTRY(LOAD_ATTR) {
            DECODE_QSTR;
            SET_TOP(ov_load_attr(TOP(), qst));
            DISPATCH();
        }
        ENTRY(LOAD_METHOD) {
            DECODE_QSTR;
            CHECK_ROOM(1);
            ov_load_method(TOP(), qst, sp);
            sp += 1;
            DISPATCH();
        }
        ENTRY(LOAD_SUPER_METHOD) {
            DECODE_QSTR;
            CHECK_DEPTH(3);
            sp -= 1;
            ov_load_super_method(qst, sp - 1);
            DISPATCH();
        }
        ENTRY(STORE_ATTR) {
            DECODE_QSTR;
            ov_store_attr(sp[0], qst, sp[-1]);
            sp -= 2;
            DISPATCH();
        }
        ENTRY(LOAD_SUBSCR) {
            ov_obj_t index = POP();
            SET_TOP(ov_obj_subscr(TOP(), index, OV_MARKER_OBJECT));
            DISPATCH();
        }
        ENTRY(STORE_SUBSCR) {
            ov_obj_subscr(sp[-1], sp[0], sp[-2]);
            sp -= 3;
            DISPATCH();
        }
        ENTRY(LOAD_BUILD_CLASS) {
            PUSH(ov_load_build_class());
            DISPATCH();
        }

        // --- stack shuffles ---
        ENTRY(DUP_TOP) {
            ov_obj_t v = TOP();
            PUSH(v);
            DISPATCH();
        }
        ENTRY(DUP_TOP_TWO) {
            sp += 2;
            sp[0] = sp[-2];
            sp[-1] = sp[-3];
            DISPATCH();
        }
        ENTRY(POP_TOP) {
            sp -= 1;
            DISPATCH();
        }
        ENTRY(ROT_TWO) {
            ov_obj_t v = sp[0];
            sp[0] = sp[-1];
            sp[-1] = v;
            DISPATCH();
        }
        ENTRY(ROT_THREE) {
            ov_obj_t top = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = top;
            DISPATCH();
        }

        // --- containers ---
        ENTRY(BUILD_TUPLE) {
            DECODE_UINT;
            CHECK_DEPTH(unum);
            sp -= unum;
            ov_obj_t built = ov_obj_new_tuple(unum, sp + 1);
            PUSH(built);
            DISPATCH();
        }
        ENTRY(BUILD_LIST) {
            DECODE_UINT;
            CHECK_DEPTH(unum);
            sp -= unum;
            ov_obj_t built = ov_obj_new_list(unum, sp + 1);
            PUSH(built);
            DISPATCH();
        }
        ENTRY(BUILD_SET) {
            DECODE_UINT;
            CHECK_DEPTH(unum);
            sp -= unum;
            ov_obj_t built = ov_obj_new_set(unum, sp + 1);
            PUSH(built);
            DISPATCH();
        }
        ENTRY(BUILD_MAP) {
            DECODE_UINT;
            PUSH(ov_obj_new_dict(unum));
            DISPATCH();
        }
        ENTRY(STORE_MAP) {
            sp -= 2;
            ov_obj_dict_store(sp[0], sp[2], sp[1]);
            DISPATCH();
        }
        ENTRY(BUILD_SLICE) {
            DECODE_UINT;
            if (unum != 2 && unum != 3) {
                goto bad_operand;
            }
            CHECK_DEPTH(unum + 1);
            ov_obj_t step = unum == 3 ? POP() : ov_const_none;
            ov_obj_t stop = POP();
            ov_obj_t start = TOP();
            // A slice used at once for subscripting lives on this stack
            // when the sequence's type promises not to keep it.
            uint8_t next = *ip;
            if (next == OV_BC_LOAD_SUBSCR || next == OV_BC_STORE_SUBSCR) {
                ov_obj_t seq = sp[-1];
                const ov_obj_type_t *type = ov_obj_get_type(seq);
                if (type->flags & OV_TYPEBIT_TEMP_SLICE_OK) {
                    ov_obj_slice_t slice = {{&ov_type_slice}, start, stop, step};
                    ip += 1;
                    if (next == OV_BC_LOAD_SUBSCR) {
                        sp -= 1;
                        SET_TOP(ov_obj_subscr(seq, ov_obj_from_ptr(&slice), OV_MARKER_OBJECT));
                    } else {
                        ov_obj_subscr(seq, ov_obj_from_ptr(&slice), sp[-2]);
                        sp -= 3;
                    }
                    DISPATCH();
                }
            }
            SET_TOP(ov_obj_new_slice(start, stop, step));
            DISPATCH();
        }
        ENTRY(STORE_COMP) {
            DECODE_UINT;
            size_t depth = unum >> 2;
            CHECK_DEPTH(depth + 1);
            ov_obj_t coll = sp[-(ptrdiff_t)depth];
            switch (unum & 3) {
                case OV_BC_STORE_COMP_LIST:
                    ov_obj_list_append(coll, sp[0]);
                    sp -= 1;
                    break;
                case OV_BC_STORE_COMP_DICT:
                    ov_obj_dict_store(coll, sp[0], sp[-1]);
                    sp -= 2;
                    break;
                case OV_BC_STORE_COMP_SET:
                    ov_obj_set_store(coll, sp[0]);
                    sp -= 1;
                    break;
                default: goto bad_operand;
            }
            DISPATCH();
        }
        ENTRY(UNPACK_SEQUENCE) {
            DECODE_UINT;
            if (unum > 0) {
                CHECK_ROOM(unum - 1);
            }
            ov_unpack_sequence(sp[0], unum, sp);
            sp += (ptrdiff_t)unum - 1;
            DISPATCH();
        }
        ENTRY(UNPACK_EX) {
            DECODE_UINT;
            size_t n = (unum & 0xFF) + (unum >> 8);
            CHECK_ROOM(n);
            ov_unpack_ex(sp[0], unum, sp);
            sp += n;
            DISPATCH();
        }

        // --- functions and calls ---
        ENTRY(MAKE_FUNCTION) {
            DECODE_UINT;
            PUSH(ov_make_function_from_proto_fun(code_state->fun_bc->rc->children[unum], context, nullptr));
            DISPATCH();
        }
        ENTRY(MAKE_FUNCTION_DEFARGS) {
            DECODE_UINT;
            CHECK_DEPTH(2);
            sp -= 1;
            SET_TOP(ov_make_function_from_proto_fun(code_state->fun_bc->rc->children[unum], context, sp));
            DISPATCH();
        }
        ENTRY(MAKE_CLOSURE) {
            DECODE_UINT;
            size_t n_closed = *ip++;
            CHECK_DEPTH(n_closed);
            if (n_closed == 0) {
                goto bad_operand;
            }
            sp -= n_closed - 1;
            SET_TOP(ov_make_closure_from_proto_fun(code_state->fun_bc->rc->children[unum], context, n_closed, sp));
            DISPATCH();
        }
        ENTRY(MAKE_CLOSURE_DEFARGS) {
            DECODE_UINT;
            size_t n_closed = *ip++;
            CHECK_DEPTH(n_closed + 2);
            sp -= 2 + n_closed - 1;
            SET_TOP(
                ov_make_closure_from_proto_fun(code_state->fun_bc->rc->children[unum], context, 0x100 | n_closed, sp));
            DISPATCH();
        }
        ENTRY(CALL_FUNCTION) {
            DECODE_UINT;
            size_t n_pos = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            CHECK_DEPTH(1 + n_pos + 2 * n_kw);
            sp -= n_pos + 2 * n_kw;
            SET_TOP(ov_call_function_n_kw(*sp, n_pos, n_kw, sp + 1));
            DISPATCH();
        }
        ENTRY(CALL_FUNCTION_VAR_KW) {
            DECODE_UINT;
            size_t n_pos = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            CHECK_DEPTH(2 + n_pos + 2 * n_kw);
            sp -= n_pos + 2 * n_kw + 1;
            SET_TOP(ov_call_method_n_kw_var(false, n_pos | (n_kw << 8), sp));
            DISPATCH();
        }
        ENTRY(CALL_METHOD) {
            DECODE_UINT;
            size_t n_pos = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            CHECK_DEPTH(2 + n_pos + 2 * n_kw);
            sp -= n_pos + 2 * n_kw + 1;
            SET_TOP(ov_call_method_n_kw(n_pos, n_kw, sp));
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(CALL_METHOD_VAR_KW) {
            DECODE_UINT;
            size_t n_pos = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            CHECK_DEPTH(3 + n_pos + 2 * n_kw);
            sp -= n_pos + 2 * n_kw + 2;
            SET_TOP(ov_call_method_n_kw_var(true, n_pos | (n_kw << 8), sp));
            DISPATCH_WITH_PEND_EXC_CHECK();
        }

        // --- operators ---
        ENTRY(UNARY_OP_MULTI) {
            SET_TOP(ov_unary_op((ov_unary_op_t)(ip[-1] - OV_BC_UNARY_OP_MULTI), TOP()));
            DISPATCH();
        }
        ENTRY(BINARY_OP_MULTI) {
            ov_binary_op_t op = (ov_binary_op_t)(ip[-1] - OV_BC_BINARY_OP_MULTI);
            ov_obj_t rhs = POP();
            SET_TOP(ov_binary_op(op, TOP(), rhs));
            DISPATCH();
        }

        // Two small ints, the commonest loop arithmetic: each operator (and
        // its in-place form) has a handler of its own with its own dispatch
        // jump.  Any other operand, a result outside the small range or a
        // division by zero goes the general way above.
#define SMALL_INT_OP(name, ...)                                                    \
    binary_##name : {                                                              \
        ov_obj_t rhs = sp[0], lhs = sp[-1];                                        \
        if ((lhs & rhs & 1) == 0) {                                                \
            goto entry_BINARY_OP_MULTI;                                            \
        }                                                                          \
        ov_int_t a = ov_obj_small_int_value(lhs), b = ov_obj_small_int_value(rhs); \
        (void)a;                                                                   \
        (void)b;                                                                   \
        __VA_ARGS__                                                                \
        goto entry_BINARY_OP_MULTI;                                                \
    }
#define SMALL_INT_ANSWER(v) \
    do {                    \
        --sp;               \
        SET_TOP(v);         \
        DISPATCH();         \
    } while (0)
        SMALL_INT_OP(add, {
            ov_int_t r = a + b; // 31-bit operands: no 32-bit overflow
            if (ov_small_int_fits(r)) {
                SMALL_INT_ANSWER(ov_obj_new_small_int(r));
            }
        })
        SMALL_INT_OP(subtract, {
            ov_int_t r = a - b;
            if (ov_small_int_fits(r)) {
                SMALL_INT_ANSWER(ov_obj_new_small_int(r));
            }
        })
        SMALL_INT_OP(multiply, {
            int64_t r = (int64_t)a * b;
            if (ov_small_int_fits(r)) {
                SMALL_INT_ANSWER(ov_obj_new_small_int((ov_int_t)r));
            }
        })
        SMALL_INT_OP(floor_divide, {
            if (ov_small_int_floor_div_fits(a, b)) {
                SMALL_INT_ANSWER(ov_obj_new_small_int(ov_small_int_floor_div(a, b)));
            }
        })
        SMALL_INT_OP(modulo, {
            if (b != 0) {
                SMALL_INT_ANSWER(ov_obj_new_small_int(ov_small_int_floor_mod(a, b)));
            }
        })
        // The bit operators work on the tagged words: the tag bit survives.
        SMALL_INT_OP(and, { SMALL_INT_ANSWER(lhs & rhs); })
        SMALL_INT_OP(or, { SMALL_INT_ANSWER(lhs | rhs); })
        SMALL_INT_OP(xor, {
          SMALL_INT_ANSWER((lhs ^ rhs) | 1);
        })
        SMALL_INT_OP(lshift, {
            if (ov_small_int_lshift_fits(a, b)) {
                SMALL_INT_ANSWER(ov_obj_new_small_int(ov_small_int_lshift(a, b)));
            }
        })
        SMALL_INT_OP(rshift, {
            if (b >= 0) {
                SMALL_INT_ANSWER(ov_obj_new_small_int(ov_small_int_rshift(a, b)));
            }
        })
        // Tagged small ints order and compare as their values do.
        SMALL_INT_OP(less, { SMALL_INT_ANSWER(ov_obj_new_bool((ov_int_t)lhs < (ov_int_t)rhs)); })
        SMALL_INT_OP(more, { SMALL_INT_ANSWER(ov_obj_new_bool((ov_int_t)lhs > (ov_int_t)rhs)); })
        SMALL_INT_OP(less_equal, { SMALL_INT_ANSWER(ov_obj_new_bool((ov_int_t)lhs <= (ov_int_t)rhs)); })
        SMALL_INT_OP(more_equal, { SMALL_INT_ANSWER(ov_obj_new_bool((ov_int_t)lhs >= (ov_int_t)rhs)); })
        SMALL_INT_OP(equal, { SMALL_INT_ANSWER(ov_obj_new_bool(lhs == rhs)); })
        SMALL_INT_OP(not_equal, { SMALL_INT_ANSWER(ov_obj_new_bool(lhs != rhs)); })
#undef SMALL_INT_OP
#undef SMALL_INT_ANSWER

        // --- jumps ---
        ENTRY(JUMP) {
            DECODE_SLABEL;
            ip += slab;
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(POP_JUMP_IF_TRUE) {
            DECODE_SLABEL;
            if (ov_obj_is_true(POP())) {
                ip += slab;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(POP_JUMP_IF_FALSE) {
            DECODE_SLABEL;
            if (!ov_obj_is_true(POP())) {
                ip += slab;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(JUMP_IF_TRUE_OR_POP) {
            DECODE_ULABEL;
            if (ov_obj_is_true(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(JUMP_IF_FALSE_OR_POP) {
            DECODE_ULABEL;
            if (ov_obj_is_true(TOP())) {
                sp -= 1;
            } else {
                ip += ulab;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }

        // --- iteration ---
        ENTRY(GET_ITER) {
            SET_TOP(ov_getiter(TOP(), nullptr));
            DISPATCH();
        }
        ENTRY(GET_ITER_STACK) {
            CHECK_ROOM(ITER_NSLOTS - 1);
            ov_obj_t obj = TOP();
            ov_obj_iter_buf_t *iter_buf = (ov_obj_iter_buf_t *)sp;
            sp += ITER_NSLOTS - 1;
            obj = ov_getiter(obj, iter_buf);
            if (obj != ov_obj_from_ptr(iter_buf)) {
                // A heap iterator: mark the slots so FOR_ITER finds it.
                sp[-3] = OV_NO_OBJECT;
                sp[-2] = obj;
            }
            DISPATCH();
        }
        ENTRY(FOR_ITER) {
            DECODE_ULABEL;
            code_state->sp = sp; // the handler drops the slots if next raises StopIteration
            ov_obj_t iter = sp[-3] == OV_NO_OBJECT ? sp[-2] : ov_obj_from_ptr(&sp[-3]);
            ov_obj_t value = ov_iternext_allow_raise(iter);
            if (value == OV_ITER_DONE) {
                sp -= ITER_NSLOTS;
                ip += ulab;
            } else {
                PUSH(value);
            }
            DISPATCH();
        }

        // --- handlers ---
        ENTRY(SETUP_EXCEPT) {
            PUSH_EXC_BLOCK(false);
            DISPATCH();
        }
        ENTRY(SETUP_FINALLY) {
            PUSH_EXC_BLOCK(true);
            DISPATCH();
        }
        ENTRY(SETUP_WITH) {
            CHECK_ROOM(3);
            ov_obj_t mgr = TOP();
            ov_load_method(mgr, OV_QSTR___exit__, sp);
            ov_load_method(mgr, OV_QSTR___enter__, sp + 2);
            ov_obj_t entered = ov_call_method_n_kw(0, 0, sp + 2);
            sp += 1; // the handler's level is the manager's slot
            PUSH_EXC_BLOCK(true);
            PUSH(entered);
            DISPATCH();
        }
        ENTRY(POP_EXCEPT_JUMP) {
            if (exc_sp < EXC_STACK()) {
                goto bad_operand;
            }
            POP_EXC_BLOCK();
            DECODE_ULABEL;
            ip += ulab;
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(WITH_CLEANUP) {
            // Stack: (..., __exit__, manager, marker).  The emitter leaves
            // room above the marker for the call's extra arguments.
            ov_obj_t marker = TOP();
            if (marker == ov_const_none) {
                sp[1] = ov_const_none;
                sp[2] = ov_const_none;
                sp -= 2;
                ov_call_method_n_kw(3, 0, sp);
                SET_TOP(ov_const_none);
            } else if (ov_obj_is_small_int(marker)) {
                // Unwinding a return or a jump: (..., __exit__, manager, value, marker).
                ov_obj_t data = sp[-1];
                sp[-1] = ov_const_none;
                sp[0] = ov_const_none;
                sp[1] = ov_const_none;
                ov_call_method_n_kw(3, 0, sp - 3);
                sp[-3] = data;
                sp[-2] = marker;
                sp -= 2;
            } else {
                // An exception: __exit__(type, exception, None); true swallows it.
                sp[1] = marker;
                sp[0] = ov_obj_from_ptr(ov_obj_get_type(marker));
                sp[2] = ov_const_none;
                sp -= 2;
                ov_obj_t ret = ov_call_method_n_kw(3, 0, sp);
                if (ov_obj_is_true(ret)) {
                    SET_TOP(ov_const_none);
                } else {
                    sp[0] = sp[3];
                }
            }
            DISPATCH();
        }
        ENTRY(END_FINALLY) {
            if (exc_sp < EXC_STACK()) {
                goto bad_operand;
            }
            POP_EXC_BLOCK();
            ov_obj_t marker = TOP();
            if (marker == ov_const_none) {
                sp -= 1;
            } else if (ov_obj_is_small_int(marker)) {
                sp -= 1;
                ov_int_t cause = ov_obj_small_int_value(marker);
                if (cause < 0) {
                    goto unwind_return;
                }
                PUSH((ov_obj_t)cause); // a raw count, as UNWIND_JUMP leaves it
                goto unwind_jump;
            } else {
                RAISE(ov_make_raise_obj(marker));
            }
            DISPATCH();
        }
        ENTRY(UNWIND_JUMP) {
            DECODE_SLABEL;
            CHECK_ROOM(2);
            PUSH((ov_obj_t)(ip + slab)); // the target (counted from the count byte)
            PUSH((ov_obj_t)*ip);         // handlers to leave (bit 7: drop an iterator)
            goto unwind_jump;
        }
    unwind_jump : {
        ov_uint_t count = (ov_uint_t)POP();
        while ((count & 0x7F) > 0) {
            count -= 1;
            if (exc_sp < EXC_STACK()) {
                goto bad_operand;
            }
            if (ov_exc_stack_is_finally(exc_sp)) {
                ov_obj_t *fsp = ov_exc_stack_sp(exc_sp);
                fsp[1] = sp[0]; // the target moves down over the block's saved state
                sp = fsp + 1;
                if (exc_sp->handler > code_state->ip) {
                    // Not run yet: run it now; its END_FINALLY (or
                    // WITH_CLEANUP) comes back here with the remaining count.
                    PUSH(ov_obj_new_small_int((ov_int_t)count));
                    ip = exc_sp->handler;
                    DISPATCH();
                }
            }
            POP_EXC_BLOCK();
        }
        ip = (const uint8_t *)POP();
        if (count & OV_BC_UNWIND_POP_ITER) {
            sp -= ITER_NSLOTS;
        }
        DISPATCH_WITH_PEND_EXC_CHECK();
    }
        ENTRY(RETURN_VALUE) {
        unwind_return:
            while (exc_sp >= EXC_STACK()) {
                if (ov_exc_stack_is_finally(exc_sp)) {
                    ov_obj_t *fsp = ov_exc_stack_sp(exc_sp);
                    // The return value moves down to just above the block's
                    // level, dropping any for-loop slots in between.
                    fsp[1] = sp[0];
                    sp = fsp + 1;
                    if (exc_sp->handler > code_state->ip) {
                        PUSH(ov_obj_new_small_int(-1));
                        ip = exc_sp->handler;
                        DISPATCH();
                    }
                }
                POP_EXC_BLOCK();
            }
            nlr_pop();
            code_state->sp = sp;
            code_state->exc_sp_idx = 0;
            background_callback_run_all();
            return OV_VM_RETURN_NORMAL;
        }
        ENTRY(RAISE_LAST) {
            ov_obj_t exc = active_exception(exc_sp, EXC_STACK());
            if (exc == OV_NO_OBJECT) {
                exc = ov_obj_new_exception_msg(&ov_type_RuntimeError, "no active exception to reraise");
            }
            RAISE(exc);
        }
        ENTRY(RAISE_OBJ) {
            ov_obj_t exc = ov_make_raise_obj(TOP());
            chain_context(exc, active_exception(exc_sp, EXC_STACK()), false);
            RAISE(exc);
        }
        ENTRY(RAISE_FROM) {
            ov_obj_t cause = POP();
            ov_obj_t exc = ov_make_raise_obj(TOP());
            ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
            if (cause == ov_const_none) {
                cause = OV_NO_OBJECT;
            } else if (ov_obj_is_exception_type(cause) || ov_obj_is_exception_instance(cause)) {
                cause = ov_make_raise_obj(cause);
            } else {
                RAISE(ov_obj_new_exception_msg(&ov_type_TypeError, "exception causes must derive from BaseException"));
            }
            if (e != nullptr) {
                e->cause = cause;
                e->suppress_context = true;
            }
            chain_context(exc, active_exception(exc_sp, EXC_STACK()), false);
            RAISE(exc);
        }
        ENTRY(YIELD_VALUE) {
            // Suspend after this instruction; the resume writes the sent
            // value over the yielded one on top of the stack.
            nlr_pop();
            code_state->ip = ip;
            code_state->sp = sp;
            code_state->exc_sp_idx = (uint16_t)(exc_sp - EXC_STACK() + 1);
            return OV_VM_RETURN_YIELD;
        }
        ENTRY(YIELD_FROM) {
            // Stack: the delegate, then the value to send it.  An injected
            // exception goes to the delegate instead of being raised here.
            CHECK_DEPTH(2);
            ov_obj_t send_value = POP();
            ov_obj_t throw_value = inject_exc;
            inject_exc = OV_NO_OBJECT;
            code_state->sp = sp; // the handler finds the delegate if it raises StopIteration
            ov_obj_t ret_value;
            ov_vm_return_kind_t kind = throw_value != OV_NO_OBJECT
                                           ? ov_resume(TOP(), ov_const_none, throw_value, &ret_value)
                                           : ov_resume(TOP(), send_value, OV_NO_OBJECT, &ret_value);
            if (kind == OV_VM_RETURN_YIELD) {
                // Yield the delegate's value and come back to this instruction.
                PUSH(ret_value);
                nlr_pop();
                code_state->ip = ip - 1;
                code_state->sp = sp;
                code_state->exc_sp_idx = (uint16_t)(exc_sp - EXC_STACK() + 1);
                return OV_VM_RETURN_YIELD;
            }
            if (kind == OV_VM_RETURN_NORMAL) {
                SET_TOP(ret_value);
                if (throw_value != OV_NO_OBJECT &&
                    ov_obj_exception_match(throw_value, ov_obj_from_ptr(&ov_type_GeneratorExit))) {
                    // Closing goes on outward even when the delegate absorbed it.
                    RAISE(ov_make_raise_obj(throw_value));
                }
                DISPATCH();
            }
            --sp; // the delegate is done with
            RAISE(ret_value);
        }

        // --- imports ---
        ENTRY(IMPORT_NAME) {
            DECODE_QSTR;
            ov_obj_t fromlist = POP();
            SET_TOP(ov_import_name(qst, fromlist, TOP()));
            DISPATCH();
        }
        ENTRY(IMPORT_FROM) {
            DECODE_QSTR;
            ov_obj_t v = ov_import_from(TOP(), qst);
            PUSH(v);
            DISPATCH();
        }
        ENTRY(IMPORT_STAR) {
            ov_import_all(POP());
            DISPATCH();
        }

    local_unbound:
        RAISE(ov_obj_new_exception_msg(&ov_type_NameError, "local variable referenced before assignment"));

    bad_operand:
        RAISE(ov_obj_new_exception_msg(&ov_type_RuntimeError, "bytecode operand out of frame"));

        ENTRY(invalid) {
            // Not raised through the handlers: no Python code can sensibly
            // handle a broken instruction stream.
            nlr_pop();
            code_state->state[0] = ov_obj_new_exception_msg(&ov_type_NotImplementedError, "opcode");
            code_state->exc_sp_idx = 0;
            return OV_VM_RETURN_EXCEPTION;
        }
    }
    raised = nlr.ret_val;

exception_handler : {
    const uint8_t *cur = code_state->ip;
    ov_obj_t exc = raised;

    // next() raising StopIteration simply ends a for loop.
    if (*cur == OV_BC_FOR_ITER && is_stop_iteration(exc)) {
        // The jump operand is decoded again from the instruction, since the first decoding was
        // lost with the locals. The saved sp is the one FOR_ITER stored before asking for the next
        // value, so dropping the four slots gives the same state as a normal end of the loop.
        const uint8_t *ip = cur + 1;
        DECODE_ULABEL;
        code_state->ip = ip + ulab;
        code_state->sp -= ITER_NSLOTS;
        goto run;
    }

    // A StopIteration out of a delegate's __next__ or throw ends `yield
    // from`: its value is the expression's result.
    if (*cur == OV_BC_YIELD_FROM && is_stop_iteration(exc)) {
        // The saved sp points at the delegate, which the result overwrites. A StopIteration
        // without a value gives None. The instruction is one byte long, so cur + 1 is the next
        // one.
        ov_obj_t value = ov_obj_exception_get_value(exc);
        *code_state->sp = value == OV_NO_OBJECT ? ov_const_none : value;
        code_state->ip = cur + 1;
        goto run;
    }

    // A re-raise keeps the traceback it has.
    if (*cur != OV_BC_END_FINALLY && *cur != OV_BC_RAISE_LAST) {
        add_traceback(code_state, exc);
    }
    chain_context(exc, active_exception(exc_sp, EXC_STACK()), true);

    ov_exc_stack_t *e = exc_sp;
    while (e >= EXC_STACK() && e->handler <= cur) {
        --e; // already running: the exception leaves it
    }
    exc_sp = e;
    if (e >= EXC_STACK()) {
        code_state->ip = e->handler;
        ov_obj_t *sp = ov_exc_stack_sp(e);
        e->prev_exc = exc;
        *++sp = exc;
        code_state->sp = sp;
        goto run;
    }
    code_state->state[0] = exc;
    code_state->exc_sp_idx = 0;
    return OV_VM_RETURN_EXCEPTION;
}
}
