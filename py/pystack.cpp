// The frame stack: a bump allocator for the frames of Python calls, apart
// from the machine stack so that deep Python recursion cannot overrun it.
//
// Invariant: pystack_start <= pystack_cur <= pystack_end, and every frame
// handed out is 8-byte aligned and 8-byte sized; frames are released last
// in, first out by going back to a pointer that ov_pystack_alloc returned.
#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/state.h"

void ov_pystack_init(void *start, void *end) {
    ov_state_thread_t &t = ov_state_ctx.thread;
    t.pystack_start = (uint8_t *)start;
    t.pystack_end = (uint8_t *)end;
    t.pystack_cur = (uint8_t *)start;
}

void *ov_pystack_alloc(size_t n_bytes) {
    ov_state_thread_t &t = ov_state_ctx.thread;
    size_t room = (size_t)(t.pystack_end - t.pystack_cur);
    // Compare before rounding too, so that a huge request cannot wrap.
    if (n_bytes > room || OV_ALIGN_UP(n_bytes, (size_t)8) > room) {
        ov_raise_msg(&ov_type_RuntimeError, "pystack exhausted");
    }
    void *frame = t.pystack_cur;
    t.pystack_cur += OV_ALIGN_UP(n_bytes, (size_t)8);
    return frame;
}

size_t ov_pystack_usage() { return (size_t)(ov_state_ctx.thread.pystack_cur - ov_state_ctx.thread.pystack_start); }
