// The kernel stand-in in virtual time: waits with a deadline end at exactly
// that tick without real waiting, the periodic timer fires at exact ticks and
// its wake-ups reach the waiting thread at the tick they happen, a wait with
// no deadline still ends on input from a host thread without moving the
// clock, k_thread_create threads hold the clock while they run unless they
// leave it, and a thread spinning on the uptime sees it move.  The whole program runs in virtual
// time (switched before main), with the test thread taking part.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/sim_clock.h"

namespace {

const bool virtual_from_start = (sim_clock_use_virtual(), true);

class VirtualClock : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(virtual_from_start && sim_clock_is_virtual());
        sim_clock_join();
    }
};

TEST_F(VirtualClock, TimedWaitsEndExactlyAtTheirDeadline) {
    struct k_event ev;
    k_event_init(&ev);
    const struct {
        k_timeout_t timeout;
        int64_t ticks;
    } cases[] = {{K_MSEC(10000), 327680}, {K_TICKS(1), 1}, {K_SECONDS(86400), 86400LL * 32768}, {K_USEC(100), 4}};
    for (auto &c : cases) {
        int64_t t0 = k_uptime_ticks();
        EXPECT_EQ(k_event_wait(&ev, 1, false, c.timeout), 0u);
        EXPECT_EQ(k_uptime_ticks() - t0, c.ticks);
    }
    int64_t t0 = k_uptime_ticks();
    k_sleep(K_TIMEOUT_ABS_TICKS(t0 + 1000));
    EXPECT_EQ(k_uptime_ticks(), t0 + 1000);
    k_busy_wait(1000000);
    EXPECT_EQ(k_uptime_ticks(), t0 + 1000 + 32768);
}

std::vector<int64_t> g_expiries;
struct k_event g_woken;

void record_expiry(struct k_timer *) {
    g_expiries.push_back(k_uptime_ticks());
    if (g_expiries.size() % 4 == 0) k_event_post(&g_woken, 1);
}

TEST_F(VirtualClock, TimerFiresAtExactTicksAndWakesTheWaiterThere) {
    g_expiries.clear();
    k_event_init(&g_woken);
    struct k_timer timer;
    k_timer_init(&timer, record_expiry, nullptr);
    int64_t t0 = k_uptime_ticks();
    k_timer_start(&timer, K_TICKS(32), K_TICKS(32));
    // Every fourth expiry wakes this thread, at the tick of that expiry.
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(k_event_wait(&g_woken, 1, false, K_FOREVER), 1u);
        k_event_clear(&g_woken, 1);
        EXPECT_EQ(k_uptime_ticks(), t0 + round * 4 * 32);
    }
    // A timed wait between expiries sees each of them on the way.
    k_sleep(K_TICKS(32 * 10 + 5));
    k_timer_stop(&timer);
    ASSERT_EQ(g_expiries.size(), 22u);
    for (size_t i = 0; i < g_expiries.size(); ++i) EXPECT_EQ(g_expiries[i], t0 + 32 * (int64_t)(i + 1)) << i;
    EXPECT_EQ(k_uptime_ticks(), t0 + 12 * 32 + 32 * 10 + 5);
}

TEST_F(VirtualClock, UntimedWaitEndsOnInputWithoutMovingTheClock) {
    struct k_event ev;
    k_event_init(&ev);
    int64_t t0 = k_uptime_ticks();
    // A host thread that does not take part stands for console input.
    std::thread input([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        k_event_post(&ev, 2);
    });
    EXPECT_EQ(k_event_wait(&ev, 2, false, K_FOREVER), 2u);
    input.join();
    EXPECT_EQ(k_uptime_ticks(), t0);
}

K_THREAD_STACK_DEFINE(worker_stack, 4096);

void worker(void *p1, void *p2, void *) {
    auto *ev = static_cast<struct k_event *>(p1);
    auto *woke_at = static_cast<std::atomic<int64_t> *>(p2);
    k_sleep(K_TICKS(500));
    // Work of real duration: the clock must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    woke_at->store(k_uptime_ticks());
    k_event_post(ev, 1);
}

TEST_F(VirtualClock, CreatedThreadsHoldTheClockWhileTheyRun) {
    struct k_event ev;
    k_event_init(&ev);
    std::atomic<int64_t> woke_at{-1};
    struct k_thread thread;
    int64_t t0 = k_uptime_ticks();
    k_thread_create(&thread, worker_stack, sizeof worker_stack, worker, &ev, &woke_at, nullptr, 5, 0, K_TICKS(100));
    // The deadline lies beyond the worker's: the worker's post ends this wait.
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_TICKS(10000)), 1u);
    EXPECT_EQ(woke_at.load(), t0 + 600);
    EXPECT_EQ(k_uptime_ticks(), t0 + 600);
    EXPECT_EQ(k_thread_join(&thread, K_FOREVER), 0);
}

void input_device(void *p1, void *, void *) {
    // Stands for a device thread that blocks on host input.
    sim_clock_leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    k_event_post(static_cast<struct k_event *>(p1), 1);
}

TEST_F(VirtualClock, ThreadsThatLeaveDoNotHoldTheClock) {
    struct k_event ev;
    k_event_init(&ev);
    struct k_thread thread;
    int64_t t0 = k_uptime_ticks();
    k_thread_create(&thread, worker_stack, sizeof worker_stack, input_device, &ev, nullptr, nullptr, 5, 0, K_NO_WAIT);
    // The sleep ends at its deadline although the device thread is busy.
    k_sleep(K_TICKS(2000));
    EXPECT_EQ(k_uptime_ticks(), t0 + 2000);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_FOREVER), 1u);
    EXPECT_EQ(k_thread_join(&thread, K_FOREVER), 0);
}

// A host thread outside the board's threads (a tool driving a pin) may sleep
// on the clock too.  Its last wake-up, once it leaves, must not strand a
// board thread whose deadline lies after it.
TEST_F(VirtualClock, AHostThreadThatSleepsAndLeavesLetsTheClockMoveOn) {
    int64_t t0 = k_uptime_ticks();
    std::thread outsider([] { k_sleep(K_TICKS(100)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // its wait comes first
    struct k_event ev;
    k_event_init(&ev);
    std::atomic<bool> woke{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !woke; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!woke) k_event_post(&ev, 2); // end a stranded wait so the test fails instead of hanging
    });
    EXPECT_EQ(k_event_wait(&ev, 2, false, K_TICKS(300)), 0u);
    woke = true;
    EXPECT_EQ(k_uptime_ticks(), t0 + 300);
    outsider.join();
    watchdog.join();
}

TEST_F(VirtualClock, SpinningOnTheUptimeMovesIt) {
    int64_t end = k_uptime_ticks() + 100;
    int64_t reads = 0;
    while (k_uptime_ticks() < end) ++reads;
    EXPECT_GT(reads, 100);
    // A handful of reads between waits see a still clock.
    k_sleep(K_TICKS(1));
    int64_t t = k_uptime_ticks();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(k_uptime_ticks(), t);
}

} // namespace
