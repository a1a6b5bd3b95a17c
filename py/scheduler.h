// The keyboard interrupt and the pending-exception word.
//
// The console's receive path (an interrupt context) only writes the word;
// the interpreter thread takes it with interrupts masked and, for the
// reserved KeyboardInterrupt object, resets that object's traceback there.
// Invariant: nothing outside the interpreter thread touches an exception
// object, so a traceback being extended by the VM is never reset under it.
#pragma once

#include "py/obj.h"

// Called from the interrupt context when the interrupt character arrives.
void ov_sched_keyboard_interrupt();

// Takes and clears the pending exception (OV_NO_OBJECT when none), with
// interrupts masked.  The reserved KeyboardInterrupt object comes back with
// an empty traceback, ready to be raised afresh.  The VM calls this at every
// jump instruction and the blocking waits when they wake.
ov_obj_t ov_take_pending_exception();

// The semaphore sleeping code waits on: given by the interrupt so a sleep
// ends early.
void ov_interrupt_sem_give();
