// A test fixture for code that needs a live interpreter state: the outer
// heap over the simulated RAM region, a frame stack, the machine-stack
// guard, the garbage-collected heap and the interned-string pools.
//
// Invariant: every test starts from a cleared ov_state_ctx, a fresh outer
// heap and a wiped dead stack (blocks land at the same addresses in every
// test, so a stale pointer left by an earlier test in the words the test
// body's frame never writes would otherwise keep a block alive), and ends with gc_deinit (every finaliser
// run, every added area given back) and both regions returned.
//
// Use: `class MyTest : public VmFixture {};` then TEST_F(MyTest, ...).  Override
// heap_bytes() for another first-area size.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "ports/zephyr-tw/supervisor/port_heap.h"
#include "py/gc.h"
#include "py/qstr.h"
#include "py/state.h"
#include "sim/zephyr/linker.h"

class VmFixture : public ::testing::Test {
  protected:
    static constexpr size_t kRamBytes = 0x70000; // the board's RAM region
    static constexpr size_t kPystackBytes = 2048;

    virtual size_t heap_bytes() const { return 8192; }

    void SetUp() override {
        memset(&ov_state_ctx, 0, sizeof(ov_state_ctx));
        if (z_image_ram_end == nullptr) {
            ASSERT_TRUE(sim_ram_map(kRamBytes));
            mapped_ = true;
        }
        port_heap_init();

        pystack_ = (uint8_t *)port_malloc(kPystackBytes, false);
        ASSERT_NE(pystack_, nullptr);
        ov_pystack_init(pystack_, pystack_ + kPystackBytes);

        // The collector scans from the current frame up to stack_top, so the
        // top must lie above the test body's frame too: take the top of the
        // whole thread stack.
        ov_stack_ctrl_init();
        ov_stack_set_top(thread_stack_top());
        ov_stack_set_limit(1u << 30);

        heap_ = (uint8_t *)port_malloc(heap_bytes(), false);
        ASSERT_NE(heap_, nullptr);
        gc_init(heap_, heap_ + heap_bytes());
        qstr_init();
        outer_used_at_start_ = tlsf_heap_used;
        // Setting up left the pool's first address in dead frames where the
        // test body's frame will be.
        vm_wipe_dead_stack();
    }

    void TearDown() override {
        gc_deinit();
        port_free(heap_);
        port_free(pystack_);
        heap_ = pystack_ = nullptr;
        memset(&ov_state_ctx, 0, sizeof(ov_state_ctx));
        if (mapped_) {
            sim_ram_unmap();
            mapped_ = false;
        }
    }

  public:
    // Zero the stack below the caller.  Not instrumented: the address
    // checker's redzones around the array would keep words it never writes.
    __attribute__((noinline, no_sanitize_address)) static void vm_wipe_dead_stack() {
        volatile uint8_t pad[32 * 1024];
        for (size_t i = 0; i < sizeof(pad); ++i) {
            pad[i] = 0;
        }
    }

    static char *thread_stack_top() {
        pthread_attr_t attr;
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        if (addr == nullptr) {
            return (char *)__builtin_frame_address(0) + 64 * 1024; // generous guess
        }
        return (char *)addr + size;
    }

  protected:
    uint8_t *heap_ = nullptr;
    uint8_t *pystack_ = nullptr;
    size_t outer_used_at_start_ = 0; // outer-heap bytes in use after set-up
    bool mapped_ = false;
};

// Wipes the stack before each test from the test runner's own depth, which
// lies above every frame of the test (set-up, body, tear-down).
class VmStackWiper : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { VmFixture::vm_wipe_dead_stack(); }
};
inline const bool vm_stack_wiper_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new VmStackWiper);
    return true;
}();
