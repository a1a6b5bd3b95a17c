// The keyboard interrupt: the interrupt context sets the pending word, the
// interpreter takes it (see py/scheduler.h for the division of work).
// Invariant: the only access to the pending word from the interpreter side
// is the masked read-and-clear in ov_take_pending_exception.
#include "py/scheduler.h"

#include "py/objexcept.h"
#include "py/state.h"
#include "supervisor/port.h"

// Nothing to give on this board: the receive interrupt wakes the sleeping
// main task itself (port_wake_main_task).
void ov_interrupt_sem_give() {}

void ov_sched_keyboard_interrupt() {
    // The traceback is not touched here: the interpreter may be appending
    // to it at this very moment.
    ov_state_ctx.roots.ov_pending_exception = ov_state_ctx.roots.ov_kbd_exception;
    ov_interrupt_sem_give();
    // A main thread asleep (time.sleep, a wait for input) must see it now.
    port_wake_main_task();
}

ov_obj_t ov_take_pending_exception() {
    unsigned key = port_irq_lock();
    ov_obj_t exc = ov_state_ctx.roots.ov_pending_exception;
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    if (exc != OV_NO_OBJECT && exc == ov_state_ctx.roots.ov_kbd_exception) {
        // Raised afresh: no entries or chain left from its previous raise.
        ov_obj_exception_clear_traceback(exc);
    }
    port_irq_unlock(key);
    return exc;
}
