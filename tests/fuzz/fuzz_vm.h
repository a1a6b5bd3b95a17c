// What the fuzz harnesses that run code in the cross VM share: the input
// record and the run in which only the errors bad input may give
// (ValueError, MemoryError) are allowed out; anything else is a fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/objexcept.h"
#include "tools/cross_vm.h"

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
};

// Runs step on the input; aborts with the harness's name on any other
// exception.  Collects afterwards so that every input starts alike.
inline void fuzz_vm_run_input(const char *harness, void (*step)(void *), const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(step, &in, &exc)) {
        if (!ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_ValueError) &&
            !ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_MemoryError)) {
            cross_vm_print_exception(stderr, exc);
            fprintf(stderr, "%s: unexpected exception\n", harness);
            abort();
        }
    }
    gc_collect();
}
