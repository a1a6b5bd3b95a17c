// An interpreter state for host tools (ovy-cross): the outer heap over the
// simulated RAM region, a frame stack, the machine-stack guard, the
// garbage-collected heap, the interned strings and the reserved exception
// objects; plus running a step under a jump buffer and printing what it
// raised the way the system prints an uncaught exception.
//
// Invariant: between cross_vm_init and cross_vm_deinit there is exactly
// one live interpreter state, and every heap pointer a step keeps lives on
// the machine stack below the recorded stack top or in the state's roots.
#pragma once

#include <cstddef>
#include <cstdio>

#include "py/obj.h"
#include "py/print.h"

struct cross_vm_options_t {
    size_t heap_bytes;    // first area of the garbage-collected heap
    size_t pystack_bytes; // frame stack
};

constexpr cross_vm_options_t CROSS_VM_DEFAULTS = {0x40000, 4096};

// False (with the reason on stderr) when the memory cannot be set up.
bool cross_vm_init(const cross_vm_options_t &options = CROSS_VM_DEFAULTS);
void cross_vm_deinit();

// Runs step(arg) under a jump buffer.  True when it returned; false when it
// raised, with the exception in *exc.
bool cross_vm_run(void (*step)(void *arg), void *arg, ov_obj_t *exc);

// A printer to a host stream.  The system ends some lines with CR LF (its
// console form); a host tool writes plain LF, so CR before LF is dropped.
ov_print_t cross_vm_file_print(FILE *stream);

// Prints exc as an uncaught exception (traceback, then "Type: message").
void cross_vm_print_exception(FILE *stream, ov_obj_t exc);
