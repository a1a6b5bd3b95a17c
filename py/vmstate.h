// The frame of one bytecode activation and the outcomes of running it.
//
// A frame is one block: the header below, then n_state value words, then
// one exception-stack entry per handler the code can nest.  The value stack
// grows upward from state[0]; local i lives in state[n_state - 1 - i], so
// locals sit at fixed slots whatever the stack depth.
//
// Invariant: sp always lies in [state - 1, state + n_state - 1] and at most
// exc_sp_idx entries of the exception stack are live; every word of the
// frame the collector can see is either 0, a value, or (inside the value
// stack) a raw unwind marker that points nowhere into the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objfun_bc.h"

struct ov_obj_dict_t;

// One active handler: where it starts, the stack level it restores (bit 1
// set for finally and with blocks), and the exception it is handling while
// it runs (NULL before it runs or when entered without one).
struct ov_exc_stack_t {
    const uint8_t *handler;
    ov_obj_t *val_sp; // tagged: OV_EXC_STACK_FINALLY_TAG in bit 1
    ov_obj_t prev_exc;
};
constexpr uintptr_t OV_EXC_STACK_FINALLY_TAG = 2;
static inline ov_obj_t *ov_exc_stack_sp(const ov_exc_stack_t *e) {
    return (ov_obj_t *)((uintptr_t)e->val_sp & ~(uintptr_t)3);
}
static inline bool ov_exc_stack_is_finally(const ov_exc_stack_t *e) {
    return ((uintptr_t)e->val_sp & OV_EXC_STACK_FINALLY_TAG) != 0;
}

struct ov_code_state_t {
    ov_obj_fun_bc_t *fun_bc;    // the function being run
    const uint8_t *ip;          // the instruction being executed (or where to resume)
    ov_obj_t *sp;               // top of the value stack when the VM is not running
    uint16_t n_state;           // value words in state
    uint16_t exc_sp_idx;        // live exception-stack entries (kept across a yield)
    ov_obj_dict_t *old_globals; // the caller's globals, put back after the call
    ov_obj_t state[];           // value stack upward, locals downward from the end
};

// The exception stack follows the state words.
static inline ov_exc_stack_t *ov_code_state_exc_stack(ov_code_state_t *cs) {
    return (ov_exc_stack_t *)(cs->state + cs->n_state);
}
static inline size_t ov_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(ov_code_state_t) + n_state * sizeof(ov_obj_t) + n_exc_stack * sizeof(ov_exc_stack_t);
}

enum ov_vm_return_kind_t {
    OV_VM_RETURN_NORMAL = 0,    // the value is on top of the stack (*sp)
    OV_VM_RETURN_YIELD = 1,     // the yielded value is on top of the stack
    OV_VM_RETURN_EXCEPTION = 2, // the exception is in state[0]
};

// Runs the frame from its ip.  inject_exc: NULL, or an exception (instance
// or class) raised at the current instruction.
ov_vm_return_kind_t ov_execute_bytecode(ov_code_state_t *code_state, ov_obj_t inject_exc);

// Binds a call's arguments into a frame whose fun_bc and n_state are set,
// given fun_bc's prelude; leaves ip at the first instruction.  Raises
// TypeError on a binding error.
struct ov_bc_call_prelude_t;
void ov_setup_code_state(ov_code_state_t *code_state, const ov_bc_call_prelude_t *prelude, size_t n_args, size_t n_kw,
                         const ov_obj_t *args);

// Check points between instructions.
enum ov_handle_pending_behaviour_t {
    OV_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    OV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
// Takes the pending exception (interrupts masked while it is taken) and
// raises it (1) or drops it (2).
void ov_handle_pending(ov_handle_pending_behaviour_t behaviour);

// Cells hold a closed-over variable; closures are a function with the
// cells it was made with (passed as its leading arguments).
ov_obj_t ov_obj_new_cell(ov_obj_t value);
ov_obj_t ov_obj_cell_get(ov_obj_t cell);
void ov_obj_cell_set(ov_obj_t cell, ov_obj_t value);
extern const ov_obj_type_t ov_type_cell;
extern const ov_obj_type_t ov_type_closure;
ov_obj_t ov_obj_new_closure(ov_obj_t fun, size_t n_closed, const ov_obj_t *closed);

// The call slot of bytecode functions: a frame on the Python stack, the
// arguments bound, the VM run with the function's globals.
ov_obj_t ov_obj_fun_bc_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args);
