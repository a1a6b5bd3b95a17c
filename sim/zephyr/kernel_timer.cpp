// Kernel timers on one host thread, the simulated system-timer interrupt.
// Active timers form a list (through k_timer::next_active) under the kernel
// lock; the timer thread sleeps until the earliest deadline, then, as an
// interrupt context (holding the interrupt mask, k_is_in_isr() true), runs
// every due expiry function.  Periodic deadlines advance by whole periods
// from the previous deadline, so the rate does not drift; a timer that fell
// far behind (the process was stopped) skips ahead instead of firing a burst.
// In virtual time the thread waits for the clock to reach the deadline
// instead of the host's time, and `firing` tells the clock that expiries are
// under way, so that time stands still until they are done.
// Invariant: a timer is in the list exactly when `active` is set; the timer
// thread never dereferences a timer it did not just find in the list.
#include <pthread.h>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/kernel_internal.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/sim_isr.h"

using namespace zk;

namespace {

using Lock = std::unique_lock<std::mutex>;

// How many periods late a timer may be before it skips ahead.
constexpr int64_t kMaxCatchUpPeriods = 8;

struct TimerService {
    k_timer *active = nullptr;       // list of active timers, unordered
    std::condition_variable changed; // the list changed, or virtual time moved
    bool started = false;
    bool firing = false; // the thread has found due timers and not yet finished them
};

TimerService &service() {
    static TimerService *s = new TimerService;
    return *s;
}

void unlink(TimerService &s, k_timer *t) {
    for (k_timer **link = &s.active; *link; link = &(*link)->next_active) {
        if (*link == t) {
            *link = t->next_active;
            break;
        }
    }
    t->next_active = nullptr;
    t->active = false;
}

k_timer *earliest(TimerService &s) {
    k_timer *best = nullptr;
    for (k_timer *t = s.active; t; t = t->next_active)
        if (!best || t->deadline < best->deadline) best = t;
    return best;
}

// Runs due expiries with the kernel lock held on entry and exit; the lock is
// dropped around each expiry function.
void fire_due(Lock &lk, TimerService &s) {
    for (;;) {
        int64_t now = now_ticks();
        k_timer *t = earliest(s);
        if (!t || t->deadline > now) return;
        ++t->status;
        if (t->period > 0) {
            t->deadline += t->period;
            if (t->deadline <= now - kMaxCatchUpPeriods * t->period) t->deadline = now + t->period;
        } else {
            unlink(s, t);
        }
        k_timer_expiry_t fn = t->expiry_fn;
        if (fn) {
            lk.unlock();
            fn(t);
            lk.lock();
        }
    }
}

void *timer_main(void *) {
    TimerService &s = service();
    Lock lk(lock());
    for (;;) {
        k_timer *t = earliest(s);
        if (!t) {
            s.changed.wait(lk);
            continue;
        }
        if (t->deadline > now_ticks()) {
            if (clock_is_virtual()) {
                s.changed.wait(lk);
            } else {
                s.changed.wait_until(lk, host_time_of_tick(t->deadline));
            }
            continue;
        }
        // Due: become the interrupt.  The mask is taken without the kernel lock
        // (lock order), then the list is looked at afresh.
        s.firing = true;
        lk.unlock();
        {
            SimIsrContext isr;
            lk.lock();
            fire_due(lk, s);
            lk.unlock();
        }
        lk.lock();
        s.firing = false;
        clock_settle_locked();
    }
    return nullptr;
}

// Called with the kernel lock held.
void ensure_thread(TimerService &s) {
    if (s.started) return;
    s.started = true;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int rc = pthread_create(&id, &attr, timer_main, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        printk("kernel timers: host thread not created (error %d); timers will not expire\n", rc);
        return;
    }
    pthread_setname_np(id, "k_timer");
}

} // namespace

namespace zk {

bool timers_next_locked(int64_t now, int64_t *next) {
    TimerService &s = service();
    if (s.firing) return true;
    k_timer *t = earliest(s);
    if (!t) return false;
    if (t->deadline <= now) return true;
    if (t->deadline < *next) *next = t->deadline;
    return false;
}

void timers_wake_locked() { service().changed.notify_all(); }

} // namespace zk

void k_timer_init(struct k_timer *t, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    TimerService &s = service();
    std::lock_guard<std::mutex> g(lock());
    // The record may be fresh memory: find it by address, not by its flag.
    for (k_timer *a = s.active; a; a = a->next_active)
        if (a == t) {
            unlink(s, t);
            break;
        }
    t->expiry_fn = expiry_fn;
    t->stop_fn = stop_fn;
    t->user_data = nullptr;
    t->status = 0;
    t->deadline = 0;
    t->period = 0;
    t->next_active = nullptr;
    t->active = false;
}

void k_timer_start(struct k_timer *t, k_timeout_t duration, k_timeout_t period) {
    TimerService &s = service();
    Deadline first = deadline_of(duration);
    Deadline every = deadline_of(period);
    std::lock_guard<std::mutex> g(lock());
    if (t->active) unlink(s, t);
    t->status = 0;
    if (first.kind == Deadline::kNever) return;
    t->deadline = first.kind == Deadline::kNow ? now_ticks() : first.tick;
    // A period is relative; an absolute one is taken as "from now".
    t->period = every.kind == Deadline::kAt ? (period.ticks > 0 ? period.ticks : every.tick - now_ticks()) : 0;
    if (t->period < 0) t->period = 0;
    t->active = true;
    t->next_active = s.active;
    s.active = t;
    ensure_thread(s);
    s.changed.notify_all();
    clock_settle_locked();
}

void k_timer_stop(struct k_timer *t) {
    TimerService &s = service();
    // Taking the mask waits out an expiry that is running right now, as an
    // interrupt would finish before thread code resumes on the board.
    unsigned key = irq_lock();
    bool was_active;
    {
        std::lock_guard<std::mutex> g(lock());
        was_active = t->active;
        if (was_active) {
            unlink(s, t);
            s.changed.notify_all();
            clock_settle_locked();
        }
    }
    irq_unlock(key);
    if (was_active && t->stop_fn) t->stop_fn(t);
}

uint32_t k_timer_status_get(struct k_timer *t) {
    std::lock_guard<std::mutex> g(lock());
    uint32_t n = t->status;
    t->status = 0;
    return n;
}

k_ticks_t k_timer_remaining_ticks(const struct k_timer *t) {
    std::lock_guard<std::mutex> g(lock());
    if (!t->active) return 0;
    int64_t left = t->deadline - now_ticks();
    return left > 0 ? left : 0;
}

uint32_t k_timer_remaining_get(struct k_timer *t) {
    return (uint32_t)k_ticks_to_ms_floor64((uint64_t)k_timer_remaining_ticks(t));
}

void k_timer_user_data_set(struct k_timer *t, void *user_data) { t->user_data = user_data; }
void *k_timer_user_data_get(const struct k_timer *t) { return t->user_data; }
