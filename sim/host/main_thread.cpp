// The firmware's main thread on a fixed-size host stack.
#include "sim/host/main_thread.h"

#include <pthread.h>

#include <cstdlib>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/sim_clock.h"

namespace {

struct Run {
    int (*entry)();
    int rc;
    void *stack;
};

void *trampoline(void *arg) {
    auto *run = (Run *)arg;
    k_thread *self = k_current_get();
    self->stack_info.start = (uintptr_t)run->stack;
    self->stack_info.size = SIM_MAIN_STACK_SIZE;
    self->stack_info.delta = 0;
    sim_clock_join();
    run->rc = run->entry();
    return nullptr;
}

}  // namespace

int sim_run_main_thread(int (*entry)()) {
    Run run = {entry, 0, nullptr};
    if (posix_memalign(&run.stack, 4096, SIM_MAIN_STACK_SIZE) != 0) {
        return 1;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, run.stack, SIM_MAIN_STACK_SIZE);
    pthread_t t;
    if (pthread_create(&t, &attr, trampoline, &run) != 0) {
        return 1;
    }
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    free(run.stack);
    return run.rc;
}
