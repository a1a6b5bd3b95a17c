// Non-local return over _setjmp/_longjmp, with jump callbacks and the
// frame-stack restore.  See py/nlr.h for the invariants.
#include "py/nlr.h"

#include "py/state.h"

void nlr_push_tail(nlr_buf_t *buf) {
    buf->ret_val = OV_NO_OBJECT;
    buf->prev = ov_state_ctx.roots.nlr_top;
    buf->pystack = ov_state_ctx.thread.pystack_cur;
    ov_state_ctx.roots.nlr_top = buf;
}

void nlr_pop() { ov_state_ctx.roots.nlr_top = ov_state_ctx.roots.nlr_top->prev; }

// Callbacks registered after buf sit deeper on the (downward-growing)
// machine stack, that is at lower addresses than buf.
void nlr_call_jump_callbacks(nlr_buf_t *buf) {
    nlr_jump_callback_node_t *top = ov_state_ctx.roots.nlr_jump_callback_top;
    while (top != nullptr && (uintptr_t)top < (uintptr_t)buf) {
        // Unlink before the call, so a callback that raises cannot run twice.
        ov_state_ctx.roots.nlr_jump_callback_top = top->prev;
        top->fun(top);
        top = ov_state_ctx.roots.nlr_jump_callback_top;
    }
}

void nlr_jump(ov_obj_t val) {
    nlr_buf_t *top = ov_state_ctx.roots.nlr_top;
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    ov_state_ctx.thread.pystack_cur = top->pystack;
    ov_state_ctx.roots.nlr_top = top->prev;
    NLR_RESTORE(top->regs);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = ov_state_ctx.roots.nlr_jump_callback_top;
    node->fun = fun;
    ov_state_ctx.roots.nlr_jump_callback_top = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *top = ov_state_ctx.roots.nlr_jump_callback_top;
    ov_state_ctx.roots.nlr_jump_callback_top = top->prev;
    if (run_callback) {
        top->fun(top);
    }
}

void ov_globals_locals_set_from_nlr_jump_callback(void *ctx) {
    auto *node = (nlr_jump_callback_node_globals_locals_t *)ctx;
    ov_state_ctx.roots.dict_globals = node->globals;
    ov_state_ctx.roots.dict_locals = node->locals;
}

void ov_call_function_1_from_nlr_jump_callback(void *ctx) {
    auto *node = (nlr_jump_callback_node_call_function_1_t *)ctx;
    node->func(node->arg);
}
