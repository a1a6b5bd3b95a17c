// The firmware's main thread on a fixed-size host stack with a guard page
// below it.
//
// Invariant: the page under the stack can be neither read nor written, so a
// recursion that gets past the interpreter's stack check faults on it and
// the process ends with a report on stderr; it never writes into the memory
// below the stack.
#include "sim/host/main_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/sim_clock.h"

namespace {

constexpr size_t GUARD_BYTES = 4096;

struct Run {
    int (*entry)();
    int rc;
    void *stack;
};

// The guard page of the running main thread, for the fault handler.
volatile uintptr_t guard_start = 0;

#ifndef TW_SANITIZED
// Runs on its own stack: the faulting one has no room left.
alignas(16) char alt_stack[16384];

void on_fault(int sig, siginfo_t *info, void *) {
    uintptr_t addr = (uintptr_t)info->si_addr;
    if (guard_start != 0 && addr >= guard_start && addr < guard_start + GUARD_BYTES) {
        static const char msg[] = "tarnwick: the interpreter thread overflowed its machine stack\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
    }
    // Default action: the process ends by the signal, with a core if enabled.
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_fault_report() {
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
}
#else
// The sanitizer reports stack overflows itself.
void install_fault_report() {}
#endif

void *trampoline(void *arg) {
    auto *run = (Run *)arg;
    k_thread *self = k_current_get();
    self->stack_info.start = (uintptr_t)run->stack;
    self->stack_info.size = SIM_MAIN_STACK_SIZE;
    self->stack_info.delta = 0;
    sim_clock_join();
    install_fault_report();
    run->rc = run->entry();
    return nullptr;
}

} // namespace

int sim_run_main_thread(int (*entry)()) {
    size_t total = GUARD_BYTES + SIM_MAIN_STACK_SIZE;
    void *region = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return 1;
    }
    if (mprotect(region, GUARD_BYTES, PROT_NONE) != 0) {
        munmap(region, total);
        return 1;
    }
    Run run = {entry, 0, (char *)region + GUARD_BYTES};
    guard_start = (uintptr_t)region;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, run.stack, SIM_MAIN_STACK_SIZE);
    pthread_t t;
    int rc = pthread_create(&t, &attr, trampoline, &run);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        munmap(region, total);
        guard_start = 0;
        return 1;
    }
    pthread_join(t, nullptr);
    guard_start = 0;
    munmap(region, total);
    return run.rc;
}
