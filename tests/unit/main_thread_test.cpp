// The simulated main thread: a recursion that outgrows the fixed machine
// stack must end the process with a report, not write below the stack.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/host/main_thread.h"

namespace {

volatile int no_end = 1;

// Each level keeps a buffer alive across the call, so neither the compiler
// nor the stack check can shorten the descent.
__attribute__((noinline)) int descend(int n) {
    volatile char pad[256];
    memset((char *)pad, n & 0xFF, sizeof pad);
    return (no_end ? descend(n + 1) : 0) + pad[n & 0xFF];
}

int overflow_entry() { return descend(0); }

int ordinary_entry() {
    volatile char pad[SIM_MAIN_STACK_SIZE / 2];
    memset((char *)pad, 1, sizeof pad);
    return pad[7] + 6;
}

TEST(MainThread, RunsTheEntryOnItsStackAndReturnsItsResult) { EXPECT_EQ(sim_run_main_thread(ordinary_entry), 7); }

TEST(MainThreadDeathTest, OverflowEndsTheProcessWithAReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef TW_SANITIZED
    EXPECT_DEATH(sim_run_main_thread(overflow_entry), "stack-overflow");
#else
    EXPECT_DEATH(sim_run_main_thread(overflow_entry), "overflowed its machine stack");
#endif
}

} // namespace
