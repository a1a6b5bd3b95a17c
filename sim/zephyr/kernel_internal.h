// Shared plumbing of the kernel stand-in (not for the port): the one kernel
// lock and its condition variable, the uptime clock (real or virtual, see
// sim_clock.h), timeouts turned into deadlines, and the parking of the
// interrupt mask around a blocking wait.
// Invariant: the kernel lock is never held while waiting for the interrupt
// mask (the mask is always taken first, or after the kernel lock is dropped),
// so an interrupt handler that calls a kernel operation cannot deadlock with
// a thread that waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sim/zephyr/kernel.h"

namespace zk {

using Clock = std::chrono::steady_clock;

std::mutex &lock();
// Notified (all) on every state change a waiter could be waiting for.
std::condition_variable &cv();

// The host time of boot; uptime tick 0.
Clock::time_point boot_time();
int64_t now_ticks();
// The host time at which the given uptime tick begins (rounded up).
Clock::time_point host_time_of_tick(int64_t tick);

struct Deadline {
    enum Kind { kNow, kAt, kNever } kind;
    int64_t tick; // absolute uptime tick when kind == kAt
};
Deadline deadline_of(k_timeout_t timeout);

// The calling thread's interrupt context nesting (0 on ordinary threads).
int isr_depth();

// Gives up the interrupt mask if the calling thread holds it and takes it
// back (with the same nesting depth) in restore().  restore() must be called
// with the kernel lock released; the destructor restores too.
class IrqPark {
  public:
    IrqPark() = default;
    ~IrqPark() { restore(); }
    void release();
    void restore();
    IrqPark(const IrqPark &) = delete;
    IrqPark &operator=(const IrqPark &) = delete;

  private:
    unsigned depth_ = 0;
};

// ---- virtual time (kernel_clock.cpp) ----

bool clock_is_virtual();
int64_t virtual_now();
// One thread in a wait in virtual time; on the waiter's stack, linked into
// the clock's list for the duration of the wait.
struct ClockWaiter {
    bool (*ready)(void *ctx); // the wait's predicate, called under the kernel lock
    void *ctx;
    int64_t deadline; // absolute tick, INT64_MAX for none
    ClockWaiter *next;
};
// Waits under `lk` until ready(ctx) or the virtual deadline; true when ready.
bool virtual_wait(std::unique_lock<std::mutex> &lk, int64_t deadline, bool (*ready)(void *), void *ctx);
// With the kernel lock held: if nothing can run at the current tick, move
// virtual time to the earliest deadline.  Call after any change that may
// leave the system idle.
void clock_settle_locked();
// A thread read the uptime (the spin guard).
void clock_note_read();
// A thread made by k_thread_create: counted from its creation (spawned,
// under the kernel lock) to its end; adopt() runs on the new thread.
void clock_thread_spawned_locked();
void clock_thread_adopt();
void clock_thread_ends_locked();
// The host thread of a counted spawn could not be made.
void clock_thread_unspawned();

// From the timer service (kernel_timer.cpp), with the kernel lock held:
// true when the timer thread has work at tick `now` (firing, or a timer
// due); else *next is lowered to the earliest timer deadline.
bool timers_next_locked(int64_t now, int64_t *next);
// Wakes the timer thread to look at the clock again.
void timers_wake_locked();

// Waits under `lk` until pred() or the deadline.  Never blocks in an
// interrupt context or for kNow.  Parks the interrupt mask into `park` before
// blocking; the caller unlocks `lk` and then calls park.restore().
template <class Pred>
bool wait_until(std::unique_lock<std::mutex> &lk, const Deadline &d, IrqPark &park, Pred pred) {
    if (pred()) return true;
    if (d.kind == Deadline::kNow || isr_depth() > 0) return false;
    park.release();
    if (clock_is_virtual()) {
        return virtual_wait(
            lk, d.kind == Deadline::kNever ? INT64_MAX : d.tick, [](void *p) { return (*static_cast<Pred *>(p))(); },
            &pred);
    }
    if (d.kind == Deadline::kNever) {
        cv().wait(lk, pred);
        return true;
    }
    return cv().wait_until(lk, host_time_of_tick(d.tick), pred);
}

} // namespace zk
