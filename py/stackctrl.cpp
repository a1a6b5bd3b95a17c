// The machine-stack guard: how much of the interpreter thread's stack is in
// use, measured from the recorded top, must stay below the limit.
//
// Invariant: stack_top is at or above every frame that the guarded code
// runs in (the stack grows down), so top minus the current frame is the
// depth in use.
#include "py/gc.h"
#include "py/runtime.h"
#include "py/state.h"

void ov_stack_ctrl_init() { ov_state_ctx.thread.stack_top = OV_CURRENT_SP(); }

void ov_stack_set_top(void *top) { ov_state_ctx.thread.stack_top = (char *)top; }

void ov_stack_set_limit(size_t bytes) { ov_state_ctx.thread.stack_limit = bytes; }

void ov_cstack_check() {
    char *sp = OV_CURRENT_SP();
    size_t used = sp < ov_state_ctx.thread.stack_top ? (size_t)(ov_state_ctx.thread.stack_top - sp) : 0;
    if (used >= ov_state_ctx.thread.stack_limit) {
        ov_raise_recursion_depth();
    }
}
