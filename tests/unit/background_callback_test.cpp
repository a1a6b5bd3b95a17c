// The background-callback queue, the 1024 Hz tick, the delay and the main
// thread's sleep and wake-up, driven as the firmware drives them: the test
// body is the main thread, helper threads stand for interrupt contexts.
//
// Invariants checked: a record is queued at most once and runs once per
// queueing, in order; a callback's own re-queueing waits for the next pass;
// nothing runs while prevented or from inside a callback; the end of a run
// drops exactly the records tied to the interpreter heap; a wake request
// ends the main thread's sleep whether it comes during the sleep or just
// before it; the delay ends early on a pending exception.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "py/misc.h"
#include "py/state.h"
#include "sim/zephyr/sim_isr.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "vm_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Each record appends its letter to the log when it runs.
std::string g_log;
void append_letter(void *data) { g_log += *(const char *)data; }

struct Rec {
    background_callback_t cb = {nullptr, nullptr, nullptr, nullptr};
    char letter;
};

class Queue : public ::testing::Test {
  protected:
    void SetUp() override {
        background_callback_reset();
        background_callback_run_all(); // anything a previous test left
        g_log.clear();
    }
    void add(Rec &r) { background_callback_add(&r.cb, append_letter, &r.letter); }
};

TEST_F(Queue, RecordsRunOnceEachInQueueOrderWhateverTheRepeats) {
    Rec a{{}, 'a'}, b{{}, 'b'}, c{{}, 'c'};
    add(a);
    add(b);
    add(c);
    // Again: the head (whose prev is null), a middle record and the tail.
    add(a);
    add(b);
    add(c);
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(g_log, "abc");
    EXPECT_FALSE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(g_log, "abc");
    // Taken off the queue, a record can be queued again.
    add(b);
    background_callback_run_all();
    EXPECT_EQ(g_log, "abcb");
}

// A callback that queues itself, then asks for a nested run.
Rec g_self{{}, 's'};
Rec g_other{{}, 'o'};
int g_self_runs = 0;
void requeue_and_nest(void *) {
    ++g_self_runs;
    g_log += 's';
    if (g_self_runs == 1) {
        background_callback_add(&g_self.cb, requeue_and_nest, nullptr);
        background_callback_add(&g_other.cb, append_letter, &g_other.letter);
        background_callback_run_all(); // must return at once
        g_log += '|';
    }
}

TEST_F(Queue, RequeueingWaitsForTheNextPassAndNestedRunsDoNothing) {
    g_self_runs = 0;
    background_callback_add(&g_self.cb, requeue_and_nest, nullptr);
    background_callback_run_all();
    EXPECT_EQ(g_log, "s|");
    background_callback_run_all();
    EXPECT_EQ(g_log, "s|so");
    EXPECT_FALSE(background_callback_pending());
}

TEST_F(Queue, NothingRunsWhilePreventedAtAnyDepth) {
    Rec a{{}, 'a'};
    add(a);
    background_callback_prevent();
    background_callback_prevent();
    background_callback_run_all();
    background_callback_allow();
    background_callback_run_all();
    EXPECT_EQ(g_log, "");
    background_callback_allow();
    background_callback_run_all();
    EXPECT_EQ(g_log, "a");
}

TEST_F(Queue, RecordsQueuedFromAnInterruptContextRunOnTheMainThread) {
    Rec r[4] = {{{}, '1'}, {{}, '2'}, {{}, '3'}, {{}, '4'}};
    std::thread isr([&] {
        SimIsrContext in_isr;
        for (Rec &x : r) {
            add(x);
        }
    });
    isr.join();
    background_callback_run_all();
    EXPECT_EQ(g_log, "1234");
}

class QueueReset : public VmFixture {
  protected:
    void SetUp() override {
        VmFixture::SetUp();
        background_callback_reset();
        background_callback_run_all();
        g_log.clear();
    }
};

TEST_F(QueueReset, DropsRecordsOnTheHeapOrCarryingHeapDataAndKeepsTheRestInOrder) {
    static Rec kept1{{}, 'k'}, kept2{{}, 'K'};
    static background_callback_t heap_data_rec;
    heap_data_rec = {};
    auto *heap_rec = (background_callback_t *)m_malloc(sizeof(background_callback_t));
    *heap_rec = {};
    char *heap_letter = (char *)m_malloc(1);
    *heap_letter = 'h';

    background_callback_add(&kept1.cb, append_letter, &kept1.letter);
    background_callback_add(heap_rec, append_letter, &kept2.letter);     // record on the heap
    background_callback_add(&heap_data_rec, append_letter, heap_letter); // data on the heap
    background_callback_add(&kept2.cb, append_letter, &kept2.letter);
    background_callback_reset();

    // The dropped static record is free to be queued again later.
    EXPECT_EQ(heap_data_rec.next, nullptr);
    EXPECT_EQ(heap_data_rec.prev, nullptr);
    // The kept ones are still queued exactly once, with sound links.
    background_callback_add(&kept2.cb, append_letter, &kept2.letter);
    background_callback_add(&kept1.cb, append_letter, &kept1.letter);
    background_callback_run_all();
    EXPECT_EQ(g_log, "kK");
    EXPECT_FALSE(background_callback_pending());
}

// ---- sleeping and waking ------------------------------------------------------

// Uses up wake requests left by earlier tests (a sleep that ends at once).
void drain_wakes() {
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt();
}

TEST(Idle, AWakeDuringTheSleepEndsItAtOnce) {
    drain_wakes();
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port_wake_main_task();
    });
    auto t0 = Clock::now();
    port_interrupt_after_ticks(5 * 1024);
    port_idle_until_interrupt();
    double took = ms_since(t0);
    waker.join();
    EXPECT_GE(took, 40);
    EXPECT_LT(took, 1000) << "the wake request did not end the sleep";
}

TEST(Idle, AWakeJustBeforeTheSleepIsNotLost) {
    // A key arrives after the wait loop looked for input and before it
    // sleeps: the sleep must end at once, not after the deadline.
    drain_wakes();
    port_wake_main_task();
    auto t0 = Clock::now();
    port_interrupt_after_ticks(5 * 1024);
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(t0), 1000);
    // ... and that request is used up: the next sleep lasts to its deadline.
    t0 = Clock::now();
    port_interrupt_after_ticks(60 * 1024 / 1000);
    port_idle_until_interrupt();
    EXPECT_GE(ms_since(t0), 50);
}

TEST(Idle, TheEarliestRequestedDeadlineWins) {
    drain_wakes();
    auto t0 = Clock::now();
    port_interrupt_after_ticks(30 * 1024);
    port_interrupt_after_ticks(40);
    port_interrupt_after_ticks(10 * 1024);
    port_idle_until_interrupt();
    double took = ms_since(t0);
    EXPECT_GE(took, 35);
    EXPECT_LT(took, 2000);
}

TEST(Idle, QueueingFromAnInterruptWakesTheSleepingMainThread) {
    drain_wakes();
    static background_callback_t cb;
    cb = {};
    static std::atomic<int> runs;
    runs = 0;
    std::thread isr([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SimIsrContext in_isr;
        background_callback_add(
            &cb, [](void *) { ++runs; }, nullptr);
    });
    auto t0 = Clock::now();
    port_interrupt_after_ticks(5 * 1024);
    port_idle_until_interrupt();
    background_callback_run_all();
    double took = ms_since(t0);
    isr.join();
    EXPECT_EQ(runs, 1);
    EXPECT_LT(took, 1000);
}

// ---- the tick and the delay ---------------------------------------------------

// Runs the background callbacks for ms milliseconds.
void run_callbacks_for(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        background_callback_run_all();
        port_interrupt_after_ticks(2);
        port_idle_until_interrupt();
    }
    background_callback_run_all();
}

TEST(Tick, RunsTheBackgroundTickFromTheFirstEnableToTheLastDisable) {
    port_init();
    run_callbacks_for(20);
    uint64_t before = supervisor_last_finished_tick();
    run_callbacks_for(30);
    EXPECT_EQ(supervisor_last_finished_tick(), before) << "the tick runs without anybody enabling it";

    supervisor_enable_tick();
    supervisor_enable_tick();
    run_callbacks_for(30);
    uint64_t first = supervisor_last_finished_tick();
    EXPECT_GT(first, before);
    // The last background tick is recent (the tick keeps running).
    EXPECT_GE(first + 500, port_get_raw_ticks(nullptr));

    supervisor_disable_tick(); // one user is left
    run_callbacks_for(30);
    uint64_t second = supervisor_last_finished_tick();
    EXPECT_GT(second, first);

    supervisor_disable_tick();
    supervisor_disable_tick(); // one too many changes nothing
    run_callbacks_for(20);     // an expiry already queued may still run
    uint64_t stopped = supervisor_last_finished_tick();
    run_callbacks_for(50);
    EXPECT_EQ(supervisor_last_finished_tick(), stopped);

    supervisor_enable_tick(); // the count did not go below zero: one enable restarts it
    run_callbacks_for(30);
    EXPECT_GT(supervisor_last_finished_tick(), stopped);
    supervisor_disable_tick();
}

TEST(Ticks, MillisecondsAndSubticksFollowTheRawTicks) {
    uint8_t sub = 0;
    uint64_t raw = port_get_raw_ticks(&sub);
    EXPECT_LT(sub, 32);
    uint64_t ms = supervisor_ticks_ms64();
    uint64_t subticks = _get_raw_subticks();
    EXPECT_GE(ms, raw * 1000 / 1024);
    EXPECT_LE(ms, raw * 1000 / 1024 + 5);
    EXPECT_GE(subticks, raw * 32 + sub);
    EXPECT_LE(subticks, (raw + 5) * 32);
    EXPECT_EQ(supervisor_ticks_ms32(), (uint32_t)supervisor_ticks_ms64());
}

int g_counted = 0;
background_callback_t g_count_cb;
void queue_counter() {
    background_callback_add(
        &g_count_cb, [](void *) { ++g_counted; }, nullptr);
}

TEST(Delay, ShortDelaysAndTheCallbacksTheyRun) {
    background_callback_run_all();
    g_counted = 0;
    queue_counter();
    ov_hal_delay_ms(0);
    EXPECT_EQ(g_counted, 0) << "a zero delay runs nothing";

    auto t0 = Clock::now();
    ov_hal_delay_ms(1);
    EXPECT_EQ(g_counted, 1);
    EXPECT_LT(ms_since(t0), 100);

    t0 = Clock::now();
    ov_hal_delay_ms(40);
    EXPECT_GE(ms_since(t0), 39);
}

TEST(Delay, EndsEarlyWhenAnExceptionBecomesPending) {
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    std::thread isr([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        SimIsrContext in_isr;
        ov_state_ctx.roots.ov_pending_exception = (ov_obj_t)0x1230; // only compared, never used
        port_wake_main_task();
    });
    auto t0 = Clock::now();
    ov_hal_delay_ms(5000);
    double took = ms_since(t0);
    isr.join();
    EXPECT_GE(took, 30);
    EXPECT_LT(took, 1000);

    // Already pending: no wait and no callbacks at all.
    g_counted = 0;
    queue_counter();
    t0 = Clock::now();
    ov_hal_delay_ms(5000);
    EXPECT_LT(ms_since(t0), 100);
    EXPECT_EQ(g_counted, 0);
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    background_callback_run_all();
}

} // namespace
