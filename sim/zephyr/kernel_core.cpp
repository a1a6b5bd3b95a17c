// The kernel's core on the host: the uptime clock (32768 ticks per second
// since process start, or the virtual clock of kernel_clock.cpp), timeouts
// and timepoints, sleeping, threads on host pthreads, the per-thread
// scheduler-lock count, interrupt contexts and the process-wide recursive
// interrupt mask.
// Invariant: the interrupt mask has at most one owner thread at a time and
// its depth is the owner's nesting count; the kernel lock is a leaf below it.
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <thread>

#include "sim/zephyr/errno.h"
#include "sim/zephyr/kernel.h"
#include "sim/zephyr/kernel_internal.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/sim_isr.h"

namespace zk {

namespace {

struct Kernel {
    std::mutex mutex;
    std::condition_variable cv;
};

// Never destroyed: host threads may still wait on it while the process exits.
Kernel &kernel() {
    static Kernel *k = new Kernel;
    return *k;
}

constexpr int64_t kTicksPerSec = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
constexpr int64_t kNsPerSec = 1000000000;

// Split so that the products stay inside 64 bits for centuries of uptime.
int64_t ns_to_ticks(int64_t ns) { return ns / kNsPerSec * kTicksPerSec + ns % kNsPerSec * kTicksPerSec / kNsPerSec; }
int64_t ticks_to_ns_ceil(int64_t t) {
    return t / kTicksPerSec * kNsPerSec + (t % kTicksPerSec * kNsPerSec + kTicksPerSec - 1) / kTicksPerSec;
}

// Pin the clock's origin at load time rather than at the first call.
[[maybe_unused]] const Clock::time_point g_boot_pin = boot_time();

} // namespace

std::mutex &lock() { return kernel().mutex; }
std::condition_variable &cv() { return kernel().cv; }

Clock::time_point boot_time() {
    static const Clock::time_point t = Clock::now();
    return t;
}

int64_t now_ticks() {
    if (clock_is_virtual()) return virtual_now();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - boot_time()).count();
    return ns_to_ticks(ns);
}

Clock::time_point host_time_of_tick(int64_t tick) {
    return boot_time() + std::chrono::nanoseconds(ticks_to_ns_ceil(tick < 0 ? 0 : tick));
}

Deadline deadline_of(k_timeout_t t) {
    if (t.ticks == K_TICKS_FOREVER) return {Deadline::kNever, 0};
    if (t.ticks == 0) return {Deadline::kNow, 0};
    if (t.ticks < K_TICKS_FOREVER) return {Deadline::kAt, K_TICKS_FOREVER - 1 - t.ticks};
    return {Deadline::kAt, now_ticks() + t.ticks};
}

// ---- interrupt mask ----------------------------------------------------------------

namespace {

struct IrqMask {
    std::mutex m;
    std::condition_variable cv;
    const void *owner = nullptr; // &t_token of the owning thread
    unsigned depth = 0;
};

IrqMask &irq() {
    static IrqMask *s = new IrqMask;
    return *s;
}

thread_local char t_token; // its address identifies the thread
thread_local int t_isr_depth;
thread_local int t_sched_depth;

unsigned take_mask(unsigned depth) {
    IrqMask &s = irq();
    std::unique_lock<std::mutex> lk(s.m);
    if (s.owner == &t_token) {
        unsigned before = s.depth;
        s.depth += depth;
        return before;
    }
    s.cv.wait(lk, [&] { return s.depth == 0; });
    s.owner = &t_token;
    s.depth = depth;
    return 0;
}

} // namespace

int isr_depth() { return t_isr_depth; }

void IrqPark::release() {
    IrqMask &s = irq();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.owner != &t_token || depth_ != 0) return;
    depth_ = s.depth;
    s.depth = 0;
    s.owner = nullptr;
    s.cv.notify_one();
}

void IrqPark::restore() {
    if (depth_ == 0) return;
    take_mask(depth_);
    depth_ = 0;
}

} // namespace zk

using namespace zk;

unsigned int irq_lock(void) { return take_mask(1); }

void irq_unlock(unsigned int key) {
    IrqMask &s = irq();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.owner != &t_token || s.depth == 0) {
        printk("irq_unlock(%u) on a thread that does not hold the interrupt mask: ignored\n", key);
        return;
    }
    if (key != s.depth - 1) printk("irq_unlock(%u) out of order at depth %u\n", key, s.depth);
    if (--s.depth == 0) {
        s.owner = nullptr;
        s.cv.notify_one();
    }
}

unsigned int sim_isr_enter(void) {
    unsigned key = irq_lock();
    ++t_isr_depth;
    return key;
}

void sim_isr_exit(unsigned int key) {
    if (t_isr_depth > 0) --t_isr_depth;
    irq_unlock(key);
}

bool k_is_in_isr(void) { return t_isr_depth > 0; }

void k_sched_lock(void) { ++t_sched_depth; }

void k_sched_unlock(void) {
    if (t_sched_depth == 0) {
        printk("k_sched_unlock without k_sched_lock: ignored\n");
        return;
    }
    --t_sched_depth;
}

// ---- time --------------------------------------------------------------------------

int64_t k_uptime_ticks(void) {
    clock_note_read();
    return now_ticks();
}
int64_t k_uptime_get(void) {
    clock_note_read();
    return (int64_t)k_ticks_to_ms_floor64((uint64_t)now_ticks());
}
uint32_t k_uptime_get_32(void) { return (uint32_t)k_uptime_get(); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    Deadline d = deadline_of(timeout);
    switch (d.kind) {
        case Deadline::kNever: return {UINT64_MAX};
        case Deadline::kNow: return {0};
        default: return {(uint64_t)d.tick};
    }
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t tp) {
    if (tp.tick == UINT64_MAX) return K_FOREVER;
    if (tp.tick == 0) return K_NO_WAIT;
    int64_t left = (int64_t)tp.tick - now_ticks();
    return left > 0 ? K_TICKS(left) : K_NO_WAIT;
}

int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) { return a.tick == b.tick ? 0 : a.tick < b.tick ? -1 : 1; }

bool sys_timepoint_expired(k_timepoint_t tp) { return K_TIMEOUT_EQ(sys_timepoint_timeout(tp), K_NO_WAIT); }

int32_t k_sleep(k_timeout_t timeout) {
    Deadline d = deadline_of(timeout);
    if (d.kind == Deadline::kNow || k_is_in_isr()) return 0;
    IrqPark park;
    park.release();
    if (clock_is_virtual()) {
        std::unique_lock<std::mutex> lk(lock());
        virtual_wait(
            lk, d.kind == Deadline::kNever ? INT64_MAX : d.tick, [](void *) { return false; }, nullptr);
        return 0;
    }
    if (d.kind == Deadline::kNever) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_until(host_time_of_tick(d.tick));
    return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }
int32_t k_usleep(int32_t us) { return k_sleep(K_USEC(us)); }

void k_busy_wait(uint32_t usec) {
    // In virtual time the wait is the time it costs: the thread sleeps it.
    if (clock_is_virtual()) {
        if (!k_is_in_isr()) k_sleep(K_USEC(usec));
        return;
    }
    // Spin for short waits (their precision matters); sleep through long ones
    // rather than burn the host's CPU.
    auto end = Clock::now() + std::chrono::microseconds(usec);
    if (usec > 200) std::this_thread::sleep_until(end - std::chrono::microseconds(100));
    while (Clock::now() < end) {
    }
}

void k_yield(void) { sched_yield(); }
// Returns after a millisecond whether or not an interrupt came, so a loop around it polls its
// condition.
void k_cpu_idle(void) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
void arch_cpu_idle(void) { k_cpu_idle(); }

// ---- threads ------------------------------------------------------------------------

namespace {

// kUnborn is 0, so a zeroed record that was never created counts as having nothing to join.
enum : uint8_t { kUnborn = 0, kNotStarted = 1, kRunning = 2, kFinished = 3 };

thread_local k_thread *t_self;
thread_local k_thread t_implicit; // the record of a thread we did not create

struct Start {
    k_thread *thread;
    Deadline at;
};

// The calling host thread's stack bounds.
void fill_stack_info(k_thread *t) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    t->stack_info.start = (uintptr_t)addr;
    t->stack_info.size = size;
    t->stack_info.delta = 0;
}

void *thread_main(void *arg) {
    Start start = *static_cast<Start *>(arg);
    delete static_cast<Start *>(arg);
    k_thread *t = start.thread;
    t_self = t;
    fill_stack_info(t);
    clock_thread_adopt();
    if (start.at.kind == Deadline::kAt) {
        if (clock_is_virtual()) {
            std::unique_lock<std::mutex> lk(lock());
            virtual_wait(
                lk, start.at.tick, [](void *) { return false; }, nullptr);
        } else {
            std::this_thread::sleep_until(host_time_of_tick(start.at.tick));
        }
    }
    t->entry(t->p1, t->p2, t->p3);
    {
        std::lock_guard<std::mutex> lk(lock());
        t->state = kFinished; // the record is not touched after this
        cv().notify_all();
        // Only now, so that a joiner is ready before the clock may move.
        clock_thread_ends_locked();
    }
    t_self = nullptr;
    return nullptr;
}

void spawn(k_thread *t, size_t stack_size, Deadline at) {
    constexpr size_t kMinStack = 256 * 1024;
    t->state = kRunning;
    {
        // Counted before it exists, so virtual time cannot move past its start.
        std::lock_guard<std::mutex> g(lock());
        clock_thread_spawned_locked();
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, stack_size > kMinStack ? stack_size : kMinStack);
    pthread_t id;
    int rc = pthread_create(&id, &attr, thread_main, new Start{t, at});
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        printk("k_thread_create: host thread not created (error %d)\n", rc);
        t->state = kFinished;
        clock_thread_unspawned();
    }
}

} // namespace

k_tid_t k_thread_create(struct k_thread *t, k_thread_stack_t *stack, size_t stack_size, k_thread_entry_t entry,
                        void *p1, void *p2, void *p3, int prio, uint32_t options, k_timeout_t delay) {
    t->prio = prio;
    t->entry = entry;
    t->p1 = p1;
    t->p2 = p2;
    t->p3 = p3;
    t->name = nullptr;
    Deadline at = deadline_of(delay);
    if (at.kind == Deadline::kNever) {
        t->state = kNotStarted;
        return t;
    }
    spawn(t, stack_size, at);
    return t;
}

void k_thread_start(k_tid_t t) {
    if (t->state == kNotStarted) spawn(t, 0, {Deadline::kNow, 0});
}

int k_thread_join(struct k_thread *t, k_timeout_t timeout) {
    if (t == k_current_get()) return -Z_EDEADLK;
    std::unique_lock<std::mutex> lk(lock());
    if (t->state == kUnborn || t->state == kFinished) return 0;
    Deadline d = deadline_of(timeout);
    IrqPark park;
    bool done = wait_until(lk, d, park, [&] { return t->state == kFinished; });
    lk.unlock();
    park.restore();
    if (done) return 0;
    return d.kind == Deadline::kNow ? -Z_EBUSY : -Z_EAGAIN;
}

k_tid_t k_current_get(void) {
    if (t_self) return t_self;
    t_self = &t_implicit;
    fill_stack_info(t_self);
    t_self->state = kRunning;
    return t_self;
}

void k_thread_priority_set(k_tid_t t, int prio) { t->prio = prio; }
int k_thread_priority_get(k_tid_t t) { return t->prio; }

int k_thread_name_set(k_tid_t t, const char *name) {
    t->name = name;
    return 0;
}

k_thread_stack_t *k_thread_stack_alloc(size_t size, int flags) {
    return static_cast<k_thread_stack_t *>(malloc(size ? size : 1));
}

int k_thread_stack_free(k_thread_stack_t *stack) {
    free(stack);
    return 0;
}
