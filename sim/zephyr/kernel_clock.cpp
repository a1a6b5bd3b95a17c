// The virtual clock: uptime as a counter that moves only when every thread
// taking part waits.  Each timed or untimed kernel wait in virtual time is
// a ClockWaiter on one list under the kernel lock; the thread that makes the
// system idle (the last participant to wait, the timer thread after its
// expiries, a timer started or stopped, a host thread leaving a wait) calls
// settle(), which moves the counter to the earliest deadline of the waiters
// and the active timers.
//
// Invariant: the counter never passes a deadline that has not been served:
// settle() and the spin advance do nothing while a participant runs, the
// timer thread fires or has a due timer, or a waiter is ready (its predicate
// holds or its deadline has come), and they move at most to the earliest
// deadline.  So every expiry and every wake-up happens at exactly its tick.
//
// Two guards keep a virtual board from racing through time on the host's
// CPU: a thread that reads the uptime many times without waiting is taken
// to be spinning on it and every so many reads cost one tick (so busy waits
// end), and a participant whose waits keep ending by timeout with nothing
// else happening (a polling loop waiting for console input) first waits 1 ms
// of real time for its predicate before letting time jump.
#include <atomic>
#include <climits>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/kernel_internal.h"
#include "sim/zephyr/sim_clock.h"

namespace zk {

namespace {

// Reads of the uptime by one thread, with no wait in between, that cost one
// tick: few enough that a busy wait ends soon, many enough that ordinary
// work between two waits (a measurement, a delay loop) reads a still clock.
constexpr uint32_t kSpinReads = 64;
// Waits in a row that ended by timeout before the real-time pacing starts.
constexpr int kPaceAfter = 1000;

bool g_virtual = false;
std::atomic<int64_t> g_now{0};
ClockWaiter *g_waiters = nullptr; // under the kernel lock
int g_running = 0;                // participants not in a wait; under the kernel lock

thread_local bool t_participant = false;
thread_local uint32_t t_reads = 0;
thread_local int t_timeout_streak = 0;

// Called with the kernel lock held.  The earliest deadline that may be
// reached, or -1 when something must run first at the current tick.
int64_t next_deadline_locked() {
    int64_t now = g_now.load();
    int64_t next = INT64_MAX;
    if (timers_next_locked(now, &next)) return -1;
    for (ClockWaiter *w = g_waiters; w; w = w->next) {
        if (w->deadline <= now || w->ready(w->ctx)) return -1;
        if (w->deadline < next) next = w->deadline;
    }
    return next;
}

void move_to_locked(int64_t tick) {
    g_now.store(tick);
    cv().notify_all();
    timers_wake_locked();
}

void join_locked() {
    if (!t_participant) {
        t_participant = true;
        ++g_running;
    }
}

} // namespace

bool clock_is_virtual() { return g_virtual; }

int64_t virtual_now() { return g_now.load(); }

void clock_settle_locked() {
    if (!g_virtual || g_running > 0) return;
    int64_t next = next_deadline_locked();
    if (next < 0 || next == INT64_MAX) return; // something to run now, or all wait for input
    move_to_locked(next);
}

void clock_note_read() {
    if (!g_virtual || !t_participant || isr_depth() > 0 || ++t_reads < kSpinReads) return;
    t_reads = 0;
    std::lock_guard<std::mutex> g(lock());
    int64_t next = next_deadline_locked();
    int64_t now = g_now.load();
    if (next > now) move_to_locked(now + 1);
}

bool virtual_wait(std::unique_lock<std::mutex> &lk, int64_t deadline, bool (*ready)(void *), void *ctx) {
    const bool part = t_participant;
    t_reads = 0;
    if (part && t_timeout_streak >= kPaceAfter) {
        if (cv().wait_for(lk, std::chrono::milliseconds(1), [&] { return ready(ctx); })) {
            t_timeout_streak = 0;
            return true;
        }
    }
    ClockWaiter w{ready, ctx, deadline, g_waiters};
    g_waiters = &w;
    if (part) --g_running;
    bool got;
    for (;;) {
        if (ready(ctx)) {
            got = true;
            break;
        }
        if (g_now.load() >= deadline) {
            got = false;
            break;
        }
        clock_settle_locked();
        if (ready(ctx) || g_now.load() >= deadline) continue;
        cv().wait(lk);
    }
    for (ClockWaiter **link = &g_waiters; *link; link = &(*link)->next) {
        if (*link == &w) {
            *link = w.next;
            break;
        }
    }
    // A participant counts as running again.  A thread outside the board's
    // threads (a control-socket pulse train) runs on without holding time
    // still, so its leaving may be what lets the clock move: if nobody else
    // runs, move it now, or a board waiting only on the clock sleeps forever.
    if (part) {
        ++g_running;
    } else {
        clock_settle_locked();
    }
    t_timeout_streak = got ? 0 : t_timeout_streak + 1;
    return got;
}

void clock_thread_spawned_locked() {
    if (g_virtual) ++g_running;
}

void clock_thread_unspawned() {
    if (!g_virtual) return;
    std::lock_guard<std::mutex> g(lock());
    --g_running;
    clock_settle_locked();
}

void clock_thread_adopt() {
    if (g_virtual) t_participant = true;
}

void clock_thread_ends_locked() {
    if (!g_virtual || !t_participant) return;
    t_participant = false;
    --g_running;
    clock_settle_locked();
}

} // namespace zk

using namespace zk;

void sim_clock_use_virtual(void) {
    std::lock_guard<std::mutex> g(lock());
    g_virtual = true;
    g_now.store(0);
}

bool sim_clock_is_virtual(void) { return g_virtual; }

void sim_clock_join(void) {
    if (!g_virtual) return;
    std::lock_guard<std::mutex> g(lock());
    join_locked();
}

void sim_clock_leave(void) {
    if (!g_virtual) return;
    std::lock_guard<std::mutex> g(lock());
    clock_thread_ends_locked();
}
