// The host tools' interpreter state: see cross_vm.h.
//
// Invariant: the heap and frame stack come from the port's outer heap over
// the fixed simulated RAM region, so addresses are the same on every run.
#include "tools/cross_vm.h"

#include <pthread.h>

#include <cstring>

#include "ports/zephyr-tw/supervisor/port_heap.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/ovinit.h"
#include "py/state.h"
#include "sim/zephyr/linker.h"

namespace {

uint8_t *heap_area = nullptr;
uint8_t *pystack_area = nullptr;

// The top of this thread's whole stack, so every frame of the tool lies
// below it and is scanned by the collector; and how much of it the
// interpreter may use, leaving a margin above the guard page so that deep
// recursion (in the compiler, the tree printer, a program) raises
// RuntimeError instead of faulting.
constexpr size_t STACK_MARGIN = 64 * 1024;

char *thread_stack_top(size_t *usable) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    if (addr == nullptr || size <= 2 * STACK_MARGIN) {
        *usable = 32 * 1024; // a guess: keep well inside any stack
        return (char *)__builtin_frame_address(0) + 1024;
    }
    *usable = size - STACK_MARGIN;
    return (char *)addr + size;
}

void file_print_strn(void *data, const char *str, size_t len) {
    FILE *stream = (FILE *)data;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] == '\r' && i + 1 < len && str[i + 1] == '\n') {
            continue;
        }
        fputc(str[i], stream);
    }
}

} // namespace

bool cross_vm_init(const cross_vm_options_t &options) {
    memset(&ov_state_ctx, 0, sizeof(ov_state_ctx));
    if (z_image_ram_end == nullptr && !sim_ram_map(SIM_RAM_DEFAULT_SIZE)) {
        return false;
    }
    port_heap_init();
    pystack_area = (uint8_t *)port_malloc(options.pystack_bytes);
    heap_area = (uint8_t *)port_malloc(options.heap_bytes);
    if (pystack_area == nullptr || heap_area == nullptr) {
        fprintf(stderr, "cannot allocate the interpreter's memory\n");
        return false;
    }
    ov_pystack_init(pystack_area, pystack_area + options.pystack_bytes);
    ov_stack_ctrl_init();
    size_t usable;
    ov_stack_set_top(thread_stack_top(&usable));
    ov_stack_set_limit(usable);
    gc_init(heap_area, heap_area + options.heap_bytes);
    ov_init();
    return true;
}

void cross_vm_deinit() {
    ov_deinit();
    gc_deinit();
    port_free(heap_area);
    port_free(pystack_area);
    heap_area = pystack_area = nullptr;
    memset(&ov_state_ctx, 0, sizeof(ov_state_ctx));
    sim_ram_unmap();
}

bool cross_vm_run(void (*step)(void *arg), void *arg, ov_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        step(arg);
        nlr_pop();
        return true;
    }
    *exc = (ov_obj_t)nlr.ret_val;
    return false;
}

ov_print_t cross_vm_file_print(FILE *stream) { return ov_print_t{stream, file_print_strn}; }

void cross_vm_print_exception(FILE *stream, ov_obj_t exc) {
    ov_print_t print = cross_vm_file_print(stream);
    ov_obj_print_exception(&print, exc);
    fflush(stream);
}
