// Tests of the kernel stand-in's guarantees that the port relies on: the
// periodic timer runs as an interrupt (masked by irq_lock, k_is_in_isr),
// an event wait ends at its deadline or at the first event, a message-queue
// put never blocks, the recursive mutex and its try-lock, the recursive
// interrupt mask and its release while a holder sleeps, and the small
// services (fallback heap, RAM region, log, id, random, reboot).
// Timing bounds are deliberately loose: they catch a wrong rate or a missed
// wake-up, not scheduling jitter.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sim/zephyr/errno.h"
#include "sim/zephyr/hwinfo.h"
#include "sim/zephyr/kernel.h"
#include "sim/zephyr/libc_heap.h"
#include "sim/zephyr/linker.h"
#include "sim/zephyr/logging.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/random.h"
#include "sim/zephyr/reboot.h"
#include "sim/zephyr/sim_isr.h"

// The name given here is the one the Log test expects in front of its messages, as in "<err>
// standin_test: ".
LOG_MODULE_REGISTER(standin_test, LOG_LEVEL_INF);

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Takes its time from the host's steady clock rather than from k_uptime_get, so a fault in the
// simulated clock cannot hide itself in the bounds.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The numbers the port's error mapping and the errno module depend on.
static_assert(Z_EPERM == 1 && Z_ENOENT == 2 && Z_EIO == 5 && Z_EAGAIN == 11 && Z_ENOMEM == 12);
static_assert(Z_EACCES == 13 && Z_EBUSY == 16 && Z_EEXIST == 17 && Z_ENODEV == 19 && Z_EINVAL == 22);
// Several values differ from the host's: on Linux ENOMSG is 42 and ENOSYS is 38, against 35 and 88
// here. The Z_ names therefore cannot be swapped for the constants of the system errno.h.
static_assert(Z_ENOSPC == 28 && Z_EROFS == 30 && Z_ENOMSG == 35 && Z_ENOSYS == 88 && Z_ENOTEMPTY == 90);
static_assert(Z_EADDRINUSE == 112 && Z_ETIMEDOUT == 116 && Z_EALREADY == 120 && Z_EDESTADDRREQ == 121);
static_assert(Z_EMSGSIZE == 122 && Z_EPROTONOSUPPORT == 123 && Z_EADDRNOTAVAIL == 125 && Z_ENETRESET == 126);
static_assert(Z_EISCONN == 127 && Z_ENOTCONN == 128 && Z_ENOTSUP == 134);

// ---- time ----------------------------------------------------------------------

TEST(Time, UptimeRunsAt32768TicksPerSecond) {
    int64_t t0 = k_uptime_ticks();
    int64_t m0 = k_uptime_get();
    std::this_thread::sleep_for(200ms);
    int64_t ticks = k_uptime_ticks() - t0;
    int64_t ms = k_uptime_get() - m0;
    // 200 ms is 6553.6 ticks, cut to 6553 by the integer division. The upper bound of 65536 ticks,
    // two full seconds, leaves room for a host that oversleeps.
    EXPECT_GE(ticks, 200 * 32768 / 1000);
    EXPECT_LT(ticks, 2000 * 32768 / 1000);
    // The two clocks are read one after the other and k_uptime_get counts whole milliseconds, so
    // they may disagree slightly; 2 ms covers that.
    EXPECT_NEAR((double)ms, ticks * 1000.0 / 32768, 2.0);
}

TEST(Time, TimepointsAndAbsoluteTimeouts) {
    // Forever has to survive the conversion to a timepoint and back, not turn into some large
    // finite timeout.
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(sys_timepoint_calc(K_FOREVER)), K_FOREVER));
    EXPECT_TRUE(sys_timepoint_expired(sys_timepoint_calc(K_NO_WAIT)));
    k_timepoint_t soon = sys_timepoint_calc(K_MSEC(10));
    k_timepoint_t later = sys_timepoint_calc(K_SECONDS(100));
    EXPECT_FALSE(sys_timepoint_expired(later));
    EXPECT_EQ(sys_timepoint_cmp(soon, later), -1);
    EXPECT_EQ(sys_timepoint_cmp(later, soon), 1);
    // 100 s is 3276800 ticks and the bound is 3244032, so up to one second may pass between the
    // calculation and this check.
    EXPECT_GT(sys_timepoint_timeout(later).ticks, 99 * 32768);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(sys_timepoint_expired(soon));
    // An absolute deadline in the past ends a wait at once.
    k_event ev;
    k_event_init(&ev);
    auto t = Clock::now();
    // No bit is ever posted to this event, so 0 can only mean that the wait timed out.
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_TIMEOUT_ABS_TICKS(k_uptime_ticks() - 10)), 0u);
    EXPECT_LT(ms_since(t), 500);
    // 1 ms is 32.768 ticks; rounding up to 33 keeps a wait from ending before the time that was
    // asked for.
    EXPECT_TRUE(K_TIMEOUT_EQ(K_MSEC(1), K_TICKS(33))); // rounded up
}

// ---- timers ----------------------------------------------------------------------

std::atomic<int> g_expiries;
// Counts the expiries that ran in interrupt context. When it equals g_expiries, every expiry did.
std::atomic<int> g_isr_expiries;
std::atomic<int> g_stops;

void count_expiry(k_timer *) {
    ++g_expiries;
    if (k_is_in_isr()) ++g_isr_expiries;
}
void count_stop(k_timer *) { ++g_stops; }

TEST(Timer, PeriodicRateAsAnInterrupt) {
    // The counters are globals shared by the timer tests, so each test resets those it checks
    // before starting its timer.
    g_expiries = g_isr_expiries = g_stops = 0;
    k_timer timer;
    k_timer_init(&timer, count_expiry, count_stop);
    k_timer_start(&timer, K_TICKS(32), K_TICKS(32)); // the 1024 Hz supervisor tick
    std::this_thread::sleep_for(300ms);
    k_timer_stop(&timer);
    // Read after k_timer_stop has returned, so the count must be final; the second comparison, 20
    // ms later, confirms that.
    int n = g_expiries;
    // 300 ms at 1024 Hz is 307 expiries, and a third of that, 102, is enough. The upper bound of
    // 327 allows for about 20 ms of oversleep.
    EXPECT_GE(n, 300 * 1024 / 1000 / 3); // slow hosts may lag; never run fast
    EXPECT_LE(n, 320 * 1024 / 1000);
    EXPECT_EQ(g_isr_expiries.load(), n);
    EXPECT_EQ(g_stops.load(), 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(g_expiries.load(), n) << "expired after k_timer_stop returned";
    k_timer_stop(&timer); // a stopped timer: no stop function call
    EXPECT_EQ(g_stops.load(), 1);
}

TEST(Timer, MaskedInterruptsHoldOffExpiries) {
    g_expiries = 0;
    k_timer timer;
    k_timer_init(&timer, count_expiry, nullptr);
    k_timer_start(&timer, K_TICKS(32), K_TICKS(32));
    std::this_thread::sleep_for(20ms);
    // From here to irq_unlock the timer is still running, but its expiry function must not be
    // entered.
    unsigned key = irq_lock();
    std::this_thread::sleep_for(5ms); // an expiry already running may finish
    int before = g_expiries;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(g_expiries.load(), before);
    irq_unlock(key);
    std::this_thread::sleep_for(40ms);
    EXPECT_GT(g_expiries.load(), before);
    // The timer is a local variable, so it has to be stopped before the function returns and its
    // storage goes away.
    k_timer_stop(&timer);
}

TEST(Timer, OneShotFiresOnce) {
    g_expiries = 0;
    k_timer timer;
    k_timer_init(&timer, count_expiry, nullptr);
    // A period of K_NO_WAIT means no repetition; the 100 ms sleep would leave time for several
    // more expiries at a 10 ms period.
    k_timer_start(&timer, K_MSEC(10), K_NO_WAIT);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_expiries.load(), 1);
    // Reading the status returns the expiries since the last read and sets the count back to zero,
    // hence 1 and then 0.
    EXPECT_EQ(k_timer_status_get(&timer), 1u);
    EXPECT_EQ(k_timer_status_get(&timer), 0u);
    k_timer_start(&timer, K_FOREVER, K_NO_WAIT); // does not start
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(g_expiries.load(), 1);
}

// ---- events ------------------------------------------------------------------------

TEST(Event, WaitEndsAtTheDeadline) {
    k_event ev;
    k_event_init(&ev);
    auto t = Clock::now();
    EXPECT_EQ(k_event_wait(&ev, 0xFFFFFFFF, true, K_MSEC(50)), 0u);
    // One millisecond less than the timeout, because the wait and this measurement need not use
    // the same clock.
    EXPECT_GE(ms_since(t), 49);
}

TEST(Event, AnyEventEndsTheWaitEarly) {
    k_event ev;
    k_event_init(&ev);
    std::thread poster([&] {
        // The delay lets the wait begin first. With reset set to true, the wait clears bits that
        // are already there, so an earlier post would be lost and the wait would last the full 20
        // s.
        std::this_thread::sleep_for(30ms);
        k_event_post(&ev, 0x4);
    });
    auto t = Clock::now();
    EXPECT_EQ(k_event_wait(&ev, 0xFFFFFFFF, true, K_SECONDS(20)), 0x4u);
    EXPECT_LT(ms_since(t), 10000);
    poster.join();
    // Bits only asked for count: 0x4 is still set, 0x2 is not.
    EXPECT_EQ(k_event_wait(&ev, 0x2, false, K_NO_WAIT), 0u);
    // Only the bits that are both set and asked for come back: 0x6 against 0x4 gives 0x4.
    EXPECT_EQ(k_event_wait(&ev, 0x6, false, K_NO_WAIT), 0x4u);
    // reset clears what was set before the wait.
    EXPECT_EQ(k_event_wait(&ev, 0x4, true, K_NO_WAIT), 0u);
}

TEST(Event, ABitSetAndClearedAgainStillWakesTheWaiter) {
    k_event ev;
    k_event_init(&ev);
    std::thread poster([&] {
        std::this_thread::sleep_for(30ms);
        k_event_set(&ev, 1);
        k_event_clear(&ev, 1);
    });
    // The bit may be gone again by the time this thread runs. The result must therefore be the
    // bits that matched when they were set, not a fresh look at the event on waking.
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_SECONDS(20)), 1u);
    poster.join();
    // The previous bits being 0 also shows that the poster's k_event_clear took effect.
    EXPECT_EQ(k_event_set(&ev, 3), 0u); // returns the previous bits
    EXPECT_EQ(k_event_wait_all(&ev, 3, false, K_NO_WAIT), 3u);
    // Bits 1 and 2 are set but 4 is not, and a partial match counts as nothing for
    // k_event_wait_all.
    EXPECT_EQ(k_event_wait_all(&ev, 7, false, K_NO_WAIT), 0u);
}

// ---- message queues -------------------------------------------------------------------

TEST(Msgq, PutNeverBlocksAndGetIsFifo) {
    // Room for four messages of two bytes, matching the size and count passed to k_msgq_init.
    char buf[4 * 2];
    k_msgq q;
    k_msgq_init(&q, buf, 2, 4);
    for (uint16_t i = 0; i < 4; ++i) ASSERT_EQ(k_msgq_put(&q, &i, K_NO_WAIT), 0);
    uint16_t extra = 99;
    auto t = Clock::now();
    // The queue is full, so even K_FOREVER has to fail at once. A put that honoured its timeout
    // would hang here, and the next one would take 500 ms and break the 400 ms bound.
    EXPECT_EQ(k_msgq_put(&q, &extra, K_FOREVER), -Z_ENOMSG);
    EXPECT_EQ(k_msgq_put(&q, &extra, K_MSEC(500)), -Z_ENOMSG);
    EXPECT_LT(ms_since(t), 400);
    EXPECT_EQ(k_msgq_num_used_get(&q), 4u);
    uint16_t v;
    // Takes out 0 and 1, which frees two slots at the start of the ring. The values 4 and 5 go
    // there, and the later reads must still give 2, 3, 4, 5.
    for (uint16_t i = 0; i < 2; ++i) {
        ASSERT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), 0);
        EXPECT_EQ(v, i);
    }
    // Wrap around the ring.
    for (uint16_t i = 4; i < 6; ++i) ASSERT_EQ(k_msgq_put(&q, &i, K_NO_WAIT), 0);
    for (uint16_t i = 2; i < 6; ++i) {
        ASSERT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), 0);
        EXPECT_EQ(v, i);
    }
    // An empty queue has two answers: -Z_ENOMSG when the caller would not wait, -Z_EAGAIN when the
    // wait ran out.
    EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), -Z_ENOMSG);
    EXPECT_EQ(k_msgq_get(&q, &v, K_MSEC(20)), -Z_EAGAIN);
    k_msgq_put(&q, &extra, K_NO_WAIT);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_used_get(&q), 0u);
}

TEST(Msgq, GetWakesOnAPutFromAnInterrupt) {
    char buf[8];
    k_msgq q;
    k_msgq_init(&q, buf, 1, 8);
    std::thread isr([&] {
        std::this_thread::sleep_for(20ms);
        // While this object lives, its thread counts as an interrupt for the kernel calls, until
        // the end of the lambda.
        SimIsrContext ctx;
        char c = 'x';
        k_msgq_put(&q, &c, K_NO_WAIT);
    });
    char got = 0;
    // The 20 s is only a limit for a failing run; the put after about 20 ms should end the wait.
    EXPECT_EQ(k_msgq_get(&q, &got, K_SECONDS(20)), 0);
    EXPECT_EQ(got, 'x');
    isr.join();
}

// ---- mutexes, semaphores ------------------------------------------------------------------

TEST(Mutex, RecursiveWithTryLockFromAnotherThread) {
    k_mutex m;
    k_mutex_init(&m);
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
    ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0); // same thread: recursion
    int try_rc = 0, timed_rc = 0, unlock_rc = 0;
    std::thread other([&] {
        // The three ways a non-owner is refused have different codes: busy for a try, again for a
        // wait that ran out, and not permitted for an unlock. The results are checked after the
        // join, when the thread can no longer write them.
        try_rc = k_mutex_lock(&m, K_NO_WAIT);
        timed_rc = k_mutex_lock(&m, K_MSEC(20));
        unlock_rc = k_mutex_unlock(&m);
    });
    other.join();
    EXPECT_EQ(try_rc, -Z_EBUSY);
    EXPECT_EQ(timed_rc, -Z_EAGAIN);
    EXPECT_EQ(unlock_rc, -Z_EPERM);
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    // The lock count has gone from two to one, so the owner still holds the mutex and another
    // thread must still be refused.
    std::thread still_held([&] { try_rc = k_mutex_lock(&m, K_NO_WAIT); });
    still_held.join();
    EXPECT_EQ(try_rc, -Z_EBUSY) << "one unlock of two released the mutex";
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    // Nobody holds the mutex now, which gives -Z_EINVAL rather than the -Z_EPERM for a mutex held
    // by another thread.
    EXPECT_EQ(k_mutex_unlock(&m), -Z_EINVAL);
    std::thread free_now([&] {
        try_rc = k_mutex_lock(&m, K_NO_WAIT);
        k_mutex_unlock(&m);
    });
    free_now.join();
    EXPECT_EQ(try_rc, 0);
}

TEST(Sem, TakeGiveAndLimit) {
    k_sem s;
    // An initial count of 2 is above the limit of 1, so the semaphore is refused.
    EXPECT_EQ(k_sem_init(&s, 2, 1), -Z_EINVAL);
    ASSERT_EQ(k_sem_init(&s, 0, 1), 0);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), -Z_EBUSY);
    EXPECT_EQ(k_sem_take(&s, K_MSEC(20)), -Z_EAGAIN);
    k_sem_give(&s);
    k_sem_give(&s); // at the limit: lost
    EXPECT_EQ(k_sem_count_get(&s), 1u);
    // Takes the single unit left after two gives, so the next take starts from zero and really has
    // to wait for the giver.
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
    std::thread giver([&] {
        std::this_thread::sleep_for(20ms);
        k_sem_give(&s);
    });
    EXPECT_EQ(k_sem_take(&s, K_SECONDS(20)), 0);
    giver.join();
}

// ---- interrupt mask ---------------------------------------------------------------------

TEST(Irq, LockIsRecursiveAndExcludesOtherContexts) {
    EXPECT_FALSE(k_is_in_isr());
    unsigned k0 = irq_lock();
    unsigned k1 = irq_lock();
    // The key tells what the state was before the call: 0 for unmasked, 1 for already masked.
    // Unlocking with 1 therefore leaves the mask in place, and only the 0 key lifts it.
    EXPECT_EQ(k0, 0u);
    EXPECT_EQ(k1, 1u);
    std::atomic<bool> entered{false};
    std::atomic<bool> was_isr{false};
    std::thread isr([&] {
        SimIsrContext ctx;
        was_isr = k_is_in_isr();
        entered = true;
    });
    // Gives the other thread time to reach the SimIsrContext constructor, where it has to stay as
    // long as the mask is held.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered.load());
    irq_unlock(k1);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered.load()) << "the inner unlock released the mask";
    irq_unlock(k0);
    isr.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(was_isr.load());
    EXPECT_FALSE(k_is_in_isr());
}

TEST(Irq, ASleepingHolderLetsInterruptsRun) {
    // The main thread masks interrupts, then waits for a semaphore that only an
    // interrupt gives: the wait must give the mask up, and take it back after.
    k_sem s;
    k_sem_init(&s, 0, 1);
    unsigned key = irq_lock();
    std::thread isr([&] {
        std::this_thread::sleep_for(20ms);
        // Blocks until the main thread's wait gives up the mask. If the wait kept it, the give
        // could not happen and k_sem_take would run out after 20 s.
        SimIsrContext ctx;
        k_sem_give(&s);
    });
    EXPECT_EQ(k_sem_take(&s, K_SECONDS(20)), 0);
    isr.join();
    std::atomic<bool> entered{false};
    // A second interrupt checks that the mask is held again: it must stay outside until
    // irq_unlock.
    std::thread probe([&] {
        SimIsrContext ctx;
        entered = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered.load()) << "the mask was not taken back after the wait";
    irq_unlock(key);
    probe.join();
}

TEST(Irq, WaitsInAnInterruptDoNotBlock) {
    k_sem s;
    k_sem_init(&s, 0, 1);
    // Puts the test thread itself in interrupt context for the rest of the test.
    SimIsrContext ctx;
    auto t = Clock::now();
    // The semaphore is empty and the timeout is 20 s, yet the call must return at once with the
    // code of an expired wait.
    EXPECT_EQ(k_sem_take(&s, K_SECONDS(20)), -Z_EAGAIN);
    EXPECT_LT(ms_since(t), 1000);
}

// ---- threads, poll signals, slabs -------------------------------------------------------

std::atomic<bool> g_on_own_stack;

// p1 points to where the thread stores its own id, and p2 carries a sleep time in milliseconds in
// the pointer value itself.
void thread_entry(void *p1, void *p2, void *) {
    auto *seen = static_cast<std::atomic<k_tid_t> *>(p1);
    const _thread_stack_info &st = k_current_get()->stack_info;
    int local;
    // The address of a local variable lies on the running stack, so it must fall in the range from
    // start up to, but not including, start + size.
    g_on_own_stack = (uintptr_t)&local >= st.start && (uintptr_t)&local < st.start + st.size;
    *seen = k_current_get();
    // Keeps the thread alive for a while, so that the creator's first join finds it still running.
    k_sleep(K_MSEC((intptr_t)p2));
}

TEST(Thread, CreateAndJoin) {
    static k_thread thread;
    static K_THREAD_STACK_DEFINE(stack, 2048);
    std::atomic<k_tid_t> seen{nullptr};
    k_tid_t tid = k_thread_create(&thread, stack, K_THREAD_STACK_SIZEOF(stack), thread_entry, &seen,
                                  (void *)(intptr_t)50, nullptr, 5, 0, K_NO_WAIT);
    EXPECT_EQ(tid, &thread);
    EXPECT_EQ(k_thread_priority_get(tid), 5);
    // The thread sleeps for 50 ms, so a join that will not wait reports busy. Only after the
    // second join are seen and g_on_own_stack final.
    EXPECT_EQ(k_thread_join(&thread, K_NO_WAIT), -Z_EBUSY);
    EXPECT_EQ(k_thread_join(&thread, K_SECONDS(20)), 0);
    EXPECT_EQ(seen.load(), &thread);
    EXPECT_TRUE(g_on_own_stack.load()) << "stack_info does not describe the thread's stack";
    // The test's own thread, not made by k_thread_create here, must have a thread object of its
    // own, distinct from this one.
    EXPECT_NE(k_current_get(), &thread);
    k_thread_priority_set(k_current_get(), 14);
    EXPECT_EQ(k_thread_priority_get(k_current_get()), 14);
    // A thread that joins itself could not finish, so the call is refused as a deadlock.
    EXPECT_EQ(k_thread_join(k_current_get(), K_NO_WAIT), -Z_EDEADLK);
}

TEST(PollSignal, RaiseCheckReset) {
    k_poll_signal sig;
    k_poll_signal_init(&sig);
    // Starts at 1 so that the check has to write the 0 itself.
    unsigned signaled = 1;
    int result = 1;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    std::thread driver([&] { k_poll_signal_raise(&sig, -5); });
    driver.join();
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, -5);
    k_poll_signal_reset(&sig);
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
}

TEST(MemSlab, AllocBlocksUntilAFree) {
    alignas(8) static char storage[4 * 16];
    k_mem_slab slab;
    // A block size of 6 is not a multiple of the pointer size, so init must refuse it; 16 is
    // accepted below.
    EXPECT_EQ(k_mem_slab_init(&slab, storage, 6, 4), -Z_EINVAL);
    ASSERT_EQ(k_mem_slab_init(&slab, storage, 16, 4), 0);
    void *blocks[4];
    for (auto &b : blocks) ASSERT_EQ(k_mem_slab_alloc(&slab, &b, K_NO_WAIT), 0);
    void *more;
    EXPECT_EQ(k_mem_slab_alloc(&slab, &more, K_NO_WAIT), -Z_ENOMEM);
    std::thread freer([&] {
        std::this_thread::sleep_for(20ms);
        k_mem_slab_free(&slab, blocks[2]);
    });
    EXPECT_EQ(k_mem_slab_alloc(&slab, &more, K_SECONDS(20)), 0);
    // blocks[2] is the only free block at that moment, so the waiting caller must receive exactly
    // that one.
    EXPECT_EQ(more, blocks[2]);
    freer.join();
    k_mem_slab_free(&slab, storage + 3); // not a block: ignored
    // Still four: one block was freed, one was handed out again, and the pointer into the middle
    // of the first block changed nothing.
    EXPECT_EQ(k_mem_slab_num_used_get(&slab), 4u);
}

// ---- fallback heap, RAM region ------------------------------------------------------------

TEST(LibcHeap, BoundedArenaRunsOutAndRecovers) {
    // The heap is shared by the whole process, so this holds only if the tests that ran before
    // gave back all they took.
    ASSERT_EQ(sim_libc_heap_free_bytes(), (size_t)Z_LIBC_HEAP_SIZE) << "another test leaked";
    void *blocks[64];
    int n = 0;
    // The limit of 64 keeps n inside the array. Each block is filled with its own number, so that
    // overlapping blocks show up when the last bytes are compared below.
    while (n < 64 && (blocks[n] = z_malloc(500)) != nullptr) {
        EXPECT_EQ((uintptr_t)blocks[n] % 8, 0u);
        memset(blocks[n], n, 500);
        ++n;
    }
    // Reckons 512 bytes for each 500-byte request and asks for three quarters of the arena, which
    // leaves room for the heap's own overhead.
    EXPECT_GE(n, (Z_LIBC_HEAP_SIZE * 3 / 4) / 512);
    EXPECT_LT(n, 64) << "the arena is not bounded";
    EXPECT_EQ(z_malloc(Z_LIBC_HEAP_SIZE), nullptr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(((unsigned char *)blocks[i])[499], (unsigned char)i);
    // Freeing the even blocks first leaves holes between blocks in use. The odd ones then have to
    // join up with free neighbours, which the large allocation below depends on.
    for (int i = 0; i < n; i += 2) z_free(blocks[i]);
    for (int i = 1; i < n; i += 2) z_free(blocks[i]);
    EXPECT_EQ(sim_libc_heap_free_bytes(), (size_t)Z_LIBC_HEAP_SIZE);
    void *big = z_malloc(Z_LIBC_HEAP_SIZE - 1024); // the freed pieces merged again
    EXPECT_NE(big, nullptr);
    z_free(big);
}

TEST(LibcHeap, ReallocKeepsContentAndFailureKeepsTheBlock) {
    char *p = static_cast<char *>(z_malloc(10));
    ASSERT_NE(p, nullptr);
    memcpy(p, "0123456789", 10);
    void *blocker = z_malloc(16); // so that growing must move
    char *q = static_cast<char *>(z_realloc(p, 3000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(memcmp(q, "0123456789", 10), 0);
    // A request that cannot be met returns null and leaves the old block valid and unchanged, so q
    // is still used and freed afterwards.
    EXPECT_EQ(z_realloc(q, 64 * 1024), nullptr);
    EXPECT_EQ(memcmp(q, "0123456789", 10), 0);
    z_free(blocker);
    z_free(q);
    z_free(q); // twice: reported, ignored
    int on_stack;
    z_free(&on_stack); // not ours: reported, ignored
    // A size of 0 frees the block and returns null; the byte count on the next line shows that
    // nothing leaked, and that the bad frees above did not upset the accounting.
    EXPECT_EQ(z_realloc(z_malloc(8), 0), nullptr);
    EXPECT_EQ(sim_libc_heap_free_bytes(), (size_t)Z_LIBC_HEAP_SIZE);
}

TEST(Ram, FixedRegionOutsideTheFallbackHeap) {
    // Starts from an unmapped state, since mapping a region that is already mapped fails.
    sim_ram_unmap();
    EXPECT_FALSE(sim_ram_map(0));
    EXPECT_FALSE(sim_ram_map(SIM_RAM_MAX_SIZE + 1));
    ASSERT_TRUE(sim_ram_map(SIM_RAM_DEFAULT_SIZE));
    EXPECT_EQ((uintptr_t)z_image_ram_end, (uintptr_t)SIM_RAM_BASE);
    EXPECT_EQ((size_t)(z_kernel_ram_end - z_image_ram_end), (size_t)SIM_RAM_DEFAULT_SIZE);
    // Writes to every byte, so a part of the region without memory behind it would crash here.
    memset(z_image_ram_end, 0xA5, SIM_RAM_DEFAULT_SIZE);
    EXPECT_FALSE(sim_ram_map(SIM_RAM_DEFAULT_SIZE)) << "mapped twice";
    void *probe = z_malloc(32);
    EXPECT_TRUE((uint8_t *)probe < z_image_ram_end || (uint8_t *)probe >= z_kernel_ram_end);
    z_free(probe);
    sim_ram_unmap();
    EXPECT_EQ(z_image_ram_end, nullptr);
    ASSERT_TRUE(sim_ram_map(4 * 1024 * 1024));
    // The earlier region was filled with 0xA5, so a zero here shows that the old contents did not
    // survive the remapping.
    EXPECT_EQ(z_image_ram_end[0], 0); // a fresh region
    sim_ram_unmap();
}

// ---- log, id, random, reboot -----------------------------------------------------------------

std::string slurp(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "r");
    // A file that cannot be opened gives an empty string, and the searches in the caller then fail
    // as ordinary test failures.
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

TEST(Log, EarlyOutputReachesTheFileOnceOpened) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/tw_log_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/kernel.log";
    // Makes sure no file is open, so the early line has to be held back and written when the log
    // is opened.
    sim_log_close();
    printk("early %d\n", 1);
    ASSERT_TRUE(sim_log_open(path.c_str()));
    printk("late %s\n", "two");
    LOG_ERR("failed with %d", -5);
    LOG_INF("plain");
    // The log is still open here, so each line must reach the file without waiting for
    // sim_log_close.
    std::string text = slurp(path);
    size_t early = text.find("early 1\n");
    size_t late = text.find("late two\n");
    EXPECT_NE(early, std::string::npos);
    EXPECT_NE(late, std::string::npos);
    EXPECT_LT(early, late);
    // The LOG macros add the level, the module name and the newline; printk writes only what its
    // format says.
    EXPECT_NE(text.find("<err> standin_test: failed with -5\n"), std::string::npos);
    EXPECT_NE(text.find("<inf> standin_test: plain\n"), std::string::npos);
    EXPECT_FALSE(sim_log_open((std::string(dir) + "/no/such/dir/log").c_str()));
    sim_log_close();
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Hwinfo, FixedIdShortIdAndError) {
    uint8_t id[8] = {0};
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), 8);
    const uint8_t expect[8] = {0x54, 0x57, 0x53, 0x49, 0x4D, 0x00, 0x00, 0x01};
    EXPECT_EQ(memcmp(id, expect, 8), 0);
    const uint8_t short_id[3] = {1, 2, 3};
    sim_hwinfo_set_device_id(short_id, 3);
    // The result is the length of the id, 3, and not the size of the buffer.
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), 3);
    sim_hwinfo_set_error(-Z_ENOSYS);
    EXPECT_EQ(hwinfo_get_device_id(id, sizeof id), -Z_ENOSYS);
    // The error and the id outlive the test, so both are put back for whatever runs next in this
    // process.
    sim_hwinfo_set_error(0);
    sim_hwinfo_set_device_id(expect, 8);
}

TEST(Random, FillsAndFailsOnRequest) {
    uint8_t a[32] = {0}, b[32] = {0};
    ASSERT_EQ(sys_csrand_get(a, sizeof a), 0);
    ASSERT_EQ(sys_csrand_get(b, sizeof b), 0);
    // Two draws of 32 random bytes are equal with a chance of 1 in 2^256, so a match means the
    // buffers were not filled.
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    sim_csrand_set_error(-Z_EIO);
    EXPECT_EQ(sys_csrand_get(a, sizeof a), -Z_EIO);
    sim_csrand_set_error(0);
    EXPECT_EQ(sys_csrand_get(a, sizeof a), 0);
}

TEST(Reboot, ReExecutesWithTheSavedArgumentsKeepingStdout) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The reboot replaces the running program, so it is done in a child process and the parent
    // looks on.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Standard output becomes the pipe. The two original descriptors are then closed, so
        // descriptor 1 is the child's only hold on it and has to survive the restart.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        char arg0[] = "zephyr_standin_test";
        // With this option the restarted program prints the test names and exits. Without it, it
        // would run this test again and fork without end.
        char arg1[] = "--gtest_list_tests";
        char *argv[] = {arg0, arg1, nullptr};
        sim_reboot_set_argv(2, argv);
        sys_reboot(SYS_REBOOT_WARM);
    }
    // The parent must drop its own write end, or read would not report the end of the output and
    // the loop below would hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe is drained; a child with more output than the pipe holds would
    // otherwise block in write while the parent waits for it.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // This test's own name in the output shows that the same program started again and received
    // the saved option.
    EXPECT_NE(out.find("ReExecutesWithTheSavedArgumentsKeepingStdout"), std::string::npos) << out;
}

} // namespace
