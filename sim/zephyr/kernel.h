// The kernel operations the port calls -- threads, time, timers, events,
// mutexes, semaphores, message queues, poll signals, memory slabs, the
// scheduler lock and the interrupt mask -- with the board kernel's names and
// the semantics the port relies on, running on host threads.
//
// Representation: every kernel object is a plain record (trivially
// destructible, all-zero is a valid "not yet initialised" state, no pointer
// to host memory), so it may live in a static, in an outer-heap record or in
// an object on the garbage-collected heap, and may be dropped without a
// destructor.  The host synchronisation behind them is one process-wide
// kernel lock with one condition variable; a waiter re-checks its own record
// after every wake-up.
//
// Deliberate choices the port relies on:
// - `k_mutex` is recursive; a try-lock (K_NO_WAIT) on a mutex another thread
//   holds returns -Z_EBUSY, a timed-out lock -Z_EAGAIN.
// - `k_msgq_put` never blocks: a full queue returns -Z_ENOMSG whatever the
//   timeout (the receive handlers call it from interrupt context).
// - `k_event_wait` ends at its deadline or at the first post/set that
//   delivers any of the requested bits, whichever comes first; bits delivered
//   while nobody waits stay set unless the waiter asks for a reset.
// - The interrupt mask (`irq_lock`) is one process-wide recursive lock; every
//   simulated interrupt handler (the timer expiry thread among them) holds it
//   while it runs and `k_is_in_isr()` is true there (see sim_isr.h).
// - A thread that blocks in any of these waits while it holds the interrupt
//   mask gives the mask up for the duration of the wait and takes it back
//   afterwards, as the board's kernel does, so a sleeping thread never locks
//   out the interrupts.
// - In an interrupt context no wait blocks: every timeout acts as K_NO_WAIT.
// - `k_sched_lock` is counted per thread but does not stop other host
//   threads; state shared with another thread must be under a k_mutex or the
//   interrupt mask.
// - Thread priorities are recorded and reported, not enforced.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- time -----------------------------------------------------------------

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 32768

typedef int64_t k_ticks_t;

// A timeout in kernel ticks: K_TICKS_FOREVER (-1), K_NO_WAIT (0), a relative
// count (> 0), or an absolute uptime encoded as -2 - ticks.
struct k_timeout_t {
    k_ticks_t ticks;
};

#define K_TICKS_FOREVER ((k_ticks_t)-1)

constexpr k_timeout_t z_timeout_ticks(int64_t t) { return k_timeout_t{t < 0 ? 0 : t}; }
// Rounds up, so a timeout never ends before the time asked for.
constexpr k_timeout_t z_timeout_us(int64_t us) {
    return z_timeout_ticks(us <= 0 ? 0 : (us * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000);
}
constexpr k_timeout_t z_timeout_ms(int64_t ms) {
    return z_timeout_ticks(ms <= 0 ? 0 : (ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999) / 1000);
}
constexpr k_timeout_t z_timeout_abs_ticks(int64_t t) { return k_timeout_t{K_TICKS_FOREVER - 1 - (t < 0 ? 0 : t)}; }

#define K_NO_WAIT (k_timeout_t{0})
#define K_FOREVER (k_timeout_t{K_TICKS_FOREVER})
#define K_TICKS(t) z_timeout_ticks(t)
#define K_USEC(us) z_timeout_us(us)
#define K_MSEC(ms) z_timeout_ms(ms)
#define K_SECONDS(s) z_timeout_ms((int64_t)(s)*1000)
#define K_TIMEOUT_ABS_TICKS(t) z_timeout_abs_ticks(t)
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

// Unit conversions of the 32768 Hz clock.
constexpr uint64_t k_ms_to_ticks_ceil64(uint64_t ms) { return (ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999) / 1000; }
constexpr uint64_t k_us_to_ticks_ceil64(uint64_t us) {
    return (us * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000;
}
constexpr uint64_t k_ticks_to_ms_floor64(uint64_t t) { return t * 1000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC; }
constexpr uint64_t k_ticks_to_us_floor64(uint64_t t) { return t * 1000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC; }

// Kernel ticks since boot (process start).
int64_t k_uptime_ticks(void);
// Milliseconds since boot.
int64_t k_uptime_get(void);
uint32_t k_uptime_get_32(void);

// A point in time: 0 is "now / already" (from K_NO_WAIT), UINT64_MAX "never"
// (from K_FOREVER), anything else an absolute uptime in ticks.
struct k_timepoint_t {
    uint64_t tick;
};

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
// The time left until the point: K_FOREVER, K_NO_WAIT once it has passed,
// else a relative timeout.
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
// -1, 0 or 1 as a is earlier than, equal to or later than b.
int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b);
bool sys_timepoint_expired(k_timepoint_t timepoint);

// Sleeps; return 0 (nothing wakes a sleeper early here).
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
void k_busy_wait(uint32_t usec);
void k_yield(void);
// Waits for "the next interrupt": a short host sleep.
void k_cpu_idle(void);
void arch_cpu_idle(void);

// ---- threads ----------------------------------------------------------------

typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);
typedef uint8_t k_thread_stack_t;

// The machine stack of a thread, as the interpreter's stack guard reads it.
// The kernel fills it with the host stack the thread really runs on.
struct _thread_stack_info {
    uintptr_t start; // lowest address
    size_t size;     // bytes
    size_t delta;    // bytes at the top taken before the entry ran
};

// A thread record.  Threads that were not made by k_thread_create (the main
// thread, the simulator's own threads) get one implicitly on first use.
struct k_thread {
    _thread_stack_info stack_info;
    int prio;               // recorded priority (not enforced on the host)
    k_thread_entry_t entry; // entry point and its three arguments
    void *p1, *p2, *p3;
    uint8_t state;    // 0 unborn, 1 waiting to start, 2 running, 3 finished
    const char *name; // set by k_thread_name_set, or null
};
typedef struct k_thread *k_tid_t;

#define K_THREAD_STACK_DEFINE(sym, size) k_thread_stack_t sym[size] __attribute__((aligned(8)))
#define K_THREAD_STACK_SIZEOF(sym) sizeof(sym)
#define K_KERNEL_STACK_DEFINE(sym, size) K_THREAD_STACK_DEFINE(sym, size)

// The host runs the thread on a stack of its own (at least 256 KiB): the
// given stack is accepted for the call's shape and not used.  `delay`
// K_FOREVER leaves the thread unstarted until k_thread_start.
k_tid_t k_thread_create(struct k_thread *new_thread, k_thread_stack_t *stack, size_t stack_size, k_thread_entry_t entry,
                        void *p1, void *p2, void *p3, int prio, uint32_t options, k_timeout_t delay);
void k_thread_start(k_tid_t thread);
// 0 once the thread's entry has returned; -Z_EBUSY with K_NO_WAIT while it
// runs, -Z_EAGAIN at the timeout, -Z_EDEADLK for the calling thread itself.
int k_thread_join(struct k_thread *thread, k_timeout_t timeout);
k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
int k_thread_name_set(k_tid_t thread, const char *name);
// Stacks for k_thread_create from the heap; null when memory is short.
k_thread_stack_t *k_thread_stack_alloc(size_t size, int flags);
int k_thread_stack_free(k_thread_stack_t *stack);

// ---- scheduler lock, interrupt mask ------------------------------------------

void k_sched_lock(void);
void k_sched_unlock(void);
// True on host threads that stand for interrupt contexts.
bool k_is_in_isr(void);

// Takes the process-wide recursive interrupt mask; the key is the nesting
// depth before the call and must be handed back to irq_unlock in reverse order.
unsigned int irq_lock(void);
void irq_unlock(unsigned int key);

// ---- timers -------------------------------------------------------------------

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn; // called in interrupt context at each expiry
    k_timer_stop_t stop_fn;     // called by k_timer_stop on a running timer
    void *user_data;
    uint32_t status;             // expiries since the last status read or start
    int64_t deadline;            // uptime tick of the next expiry while active
    int64_t period;              // ticks between expiries; 0 for one-shot
    struct k_timer *next_active; // link of the active-timer list
    bool active;
};

#define K_TIMER_DEFINE(name, expiry, stop) struct k_timer name = {expiry, stop}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// (Re)starts: first expiry after `duration`, then every `period` (K_NO_WAIT
// or K_FOREVER: one-shot).  Restarting a running timer resets its status and
// does not call the stop function.  A duration of K_FOREVER does not start it.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Stops a running timer and calls its stop function; when it returns, no
// expiry of this timer is running or will run.
void k_timer_stop(struct k_timer *timer);
uint32_t k_timer_status_get(struct k_timer *timer);
k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer);
uint32_t k_timer_remaining_get(struct k_timer *timer);
void k_timer_user_data_set(struct k_timer *timer, void *user_data);
void *k_timer_user_data_get(const struct k_timer *timer);

// ---- events -------------------------------------------------------------------

struct k_event {
    uint32_t events; // bits currently set
    void *waiters;   // the kernel's list of threads waiting on this event
};

#define K_EVENT_DEFINE(name) struct k_event name = {0, nullptr}

void k_event_init(struct k_event *event);
// Each returns the bits as they were before the call.
uint32_t k_event_post(struct k_event *event, uint32_t events); // OR in
uint32_t k_event_set(struct k_event *event, uint32_t events);  // replace
uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t events_mask);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// Waits until any (k_event_wait) or all (k_event_wait_all) of `events` are
// set; `reset` clears every bit first.  Returns the matching bits, 0 at the
// timeout.  The matched bits are left set.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_test(struct k_event *event, uint32_t events_mask);

// ---- mutexes --------------------------------------------------------------------

struct k_mutex {
    k_tid_t owner;       // holding thread, or null
    uint32_t lock_count; // recursion depth of the owner
};

#define K_MUTEX_DEFINE(name) struct k_mutex name = {nullptr, 0}

int k_mutex_init(struct k_mutex *mutex);
// 0, or -Z_EBUSY (K_NO_WAIT, held by another thread), -Z_EAGAIN (timed out).
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0, or -Z_EINVAL (not locked), -Z_EPERM (locked by another thread).
int k_mutex_unlock(struct k_mutex *mutex);

// ---- semaphores ------------------------------------------------------------------

#define K_SEM_MAX_LIMIT UINT32_MAX

struct k_sem {
    uint32_t count;
    uint32_t limit;
};

#define K_SEM_DEFINE(name, initial, max) struct k_sem name = {initial, max}

// -Z_EINVAL for a zero limit or an initial count above it.
int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit);
void k_sem_give(struct k_sem *sem); // a give at the limit is lost
// 0, or -Z_EBUSY (K_NO_WAIT and no count), -Z_EAGAIN (timed out).
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
void k_sem_reset(struct k_sem *sem);
unsigned int k_sem_count_get(struct k_sem *sem);

// ---- message queues ----------------------------------------------------------------

struct k_msgq {
    char *buffer_start; // max_msgs * msg_size bytes owned by the caller
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t used_msgs;
    uint32_t read_index; // slot of the oldest message
};

#define K_MSGQ_DEFINE(name, size, max, align)                                  \
    static char __attribute__((aligned(align))) name##_buffer[(size) * (max)]; \
    struct k_msgq name = {name##_buffer, (size), (max), 0, 0}

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// Copies one message in; never blocks: -Z_ENOMSG when full, whatever the timeout.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
// Takes the oldest message: 0, or -Z_ENOMSG (K_NO_WAIT and empty), -Z_EAGAIN (timed out).
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
int k_msgq_peek(struct k_msgq *msgq, void *data);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ---- poll signals --------------------------------------------------------------------

struct k_poll_signal {
    unsigned int signaled; // 1 once raised, until reset
    int result;            // the value given to the last raise
};

#define K_POLL_SIGNAL_INITIALIZER(obj) \
    { 0, 0 }

void k_poll_signal_init(struct k_poll_signal *sig);
int k_poll_signal_raise(struct k_poll_signal *sig, int result);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
void k_poll_signal_reset(struct k_poll_signal *sig);

// ---- memory slabs ----------------------------------------------------------------------

struct k_mem_slab {
    char *buffer;      // num_blocks * block_size bytes owned by the caller
    size_t block_size; // a multiple of the pointer size
    uint32_t num_blocks;
    uint32_t num_used;
    char *free_list; // free blocks, linked through their first word
};

// -Z_EINVAL when the block size is not a non-zero multiple of the pointer
// size or the buffer is not pointer-aligned.
int k_mem_slab_init(struct k_mem_slab *slab, void *buffer, size_t block_size, uint32_t num_blocks);
// 0, or -Z_ENOMEM (K_NO_WAIT and none free), -Z_EAGAIN (timed out).
int k_mem_slab_alloc(struct k_mem_slab *slab, void **mem, k_timeout_t timeout);
// A pointer that is not a block of this slab is reported and ignored.
void k_mem_slab_free(struct k_mem_slab *slab, void *mem);
uint32_t k_mem_slab_num_used_get(struct k_mem_slab *slab);
uint32_t k_mem_slab_num_free_get(struct k_mem_slab *slab);
