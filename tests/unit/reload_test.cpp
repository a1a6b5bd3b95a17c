// Automatic reload against the real millisecond clock: the first write of a
// burst stops the running program, later ones only move the stamp, and the
// reload becomes ready only once the writes have been quiet for more than
// 750 ms with nothing suspending it.  An interpreter instance is made with
// the run cycle's own start_vm / cleanup_after_vm, as on the board.
// Also the run cycle's decision after a run: run again at once or not, and
// whether the next-code record survives (run-once mode skips the wait).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ports/zephyr-tw/supervisor/port_heap.h"
#include "py/state.h"
#include "sim/zephyr/linker.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_reason.h"
#include "supervisor/shared/tick.h"
#include "supervisor/supervisor.h"

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Reload : public ::testing::Test {
  protected:
    void SetUp() override {
        if (z_image_ram_end == nullptr) {
            ASSERT_TRUE(sim_ram_map(0x70000));
        }
        port_heap_init();
        autoreload_resume(0xFFFFFFFF);
        autoreload_enable();
        supervisor_set_run_reason(RUN_REASON_STARTUP);
    }
    void TearDown() override {
        if (vm_is_running()) {
            cleanup_after_vm(OV_NO_OBJECT);
        }
        autoreload_reset();
        autoreload_disable();
    }
};

TEST_F(Reload, ABurstStopsTheProgramOnceAndIsReadyOnly750msAfterTheLastWrite) {
    start_vm(SAFE_MODE_NONE);
    ASSERT_TRUE(vm_is_running());
    const ov_obj_t reload_exc = ov_state_ctx.roots.ov_reload_exception;
    ASSERT_NE(reload_exc, OV_NO_OBJECT);

    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, reload_exc) << "the first write must stop the program";
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT; // the program stopped

    uint32_t before_last = 0, after_last = 0;
    for (int write = 2; write <= 3; ++write) {
        sleep_ms(300);
        EXPECT_FALSE(autoreload_ready());
        before_last = supervisor_ticks_ms32();
        autoreload_trigger();
        after_last = supervisor_ticks_ms32();
        EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, OV_NO_OBJECT) << "later writes only move the stamp";
    }

    // Poll until ready: every "not ready" must have come no later than 750 ms
    // after the last write, and "ready" no earlier than that.  The time left
    // that the wait loop sleeps by agrees.
    bool ready = false;
    while (!ready) {
        uint32_t t0 = supervisor_ticks_ms32();
        uint32_t left = autoreload_ms_until_ready();
        ready = autoreload_ready();
        uint32_t t1 = supervisor_ticks_ms32();
        if (ready) {
            EXPECT_GT(t1 - before_last, 750u);
        } else {
            ASSERT_LE(t0 - after_last, 750u) << "still not ready long after the quiet time";
            EXPECT_GE(left, 1u);
            EXPECT_LE(left, 751u - (t0 - after_last) + 1);
            sleep_ms(5);
        }
    }
    EXPECT_EQ(autoreload_ms_until_ready(), 0u);

    // A suspend holds a pending reload off; resuming gives it back.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    EXPECT_FALSE(autoreload_ready());
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(autoreload_ms_until_ready(), UINT32_MAX);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
}

TEST_F(Reload, WritesThatMustNotStopAnything) {
    struct Case {
        const char *what;
        bool enabled;
        uint32_t suspend;
    } cases[] = {
        {"auto-reload off", false, 0},
        {"the computer is writing", true, AUTORELOAD_SUSPEND_USB},
        {"the REPL is active", true, AUTORELOAD_SUSPEND_REPL},
        {"several reasons", true, AUTORELOAD_SUSPEND_BLE | AUTORELOAD_SUSPEND_WEB},
    };
    start_vm(SAFE_MODE_NONE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        autoreload_reset();
        if (c.enabled) {
            autoreload_enable();
        } else {
            autoreload_disable();
        }
        autoreload_suspend(c.suspend);
        autoreload_trigger();
        EXPECT_FALSE(autoreload_pending());
        EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, OV_NO_OBJECT);
        autoreload_resume(c.suspend);
    }
}

TEST_F(Reload, EnablingForgetsAnOldStampAndDisablingKeepsIt) {
    autoreload_trigger();
    ASSERT_TRUE(autoreload_pending());
    autoreload_disable();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_FALSE(autoreload_is_enabled());
    autoreload_enable();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_TRUE(autoreload_is_enabled());
}

TEST_F(Reload, ARequestBetweenRunsLeavesNoPendingException) {
    // No interpreter: its reload object went with the last heap, and a
    // pointer to it must not be left for the next run to raise.
    ASSERT_FALSE(vm_is_running());
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, OV_NO_OBJECT);

    // The next run starts clean; an explicit reload request stops it.
    start_vm(SAFE_MODE_NONE);
    EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, OV_NO_OBJECT);
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, ov_state_ctx.roots.ov_reload_exception);
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
    cleanup_after_vm(OV_NO_OBJECT);
    EXPECT_FALSE(vm_is_running());
}

// A run that finds no program file ends with result 0 (success).
class NextCode : public Reload {
  protected:
    void SetUp() override {
        Reload::SetUp();
        supervisor_set_run_once(true); // no wait loop
    }
    void TearDown() override {
        supervisor_next_code_clear();
        supervisor_set_run_once(false);
        Reload::TearDown();
    }
};

TEST_F(NextCode, TheRecordOutlivesARunOnlyWhenStickyForHowItEnded) {
    struct Case {
        const char *what;
        uint8_t options;
        bool kept;
        bool run_again;
    } cases[] = {
        {"no option: one run", 0, false, false},
        {"sticky on success", SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS, true, false},
        {"sticky on error only", SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR, false, false},
        {"sticky on reload only", SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD, false, false},
        {"reload on success", SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS, false, true},
        {"reload on error only", SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        size_t needed;
        ASSERT_TRUE(supervisor_next_code_set("missing.py", nullptr, c.options, &needed));
        ASSERT_NE(next_code_configuration, nullptr);
        EXPECT_EQ(next_code_configuration->options, c.options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
        EXPECT_EQ(run_code_py(SAFE_MODE_NONE), c.run_again);
        EXPECT_FALSE(vm_is_running());
        EXPECT_EQ(next_code_configuration != nullptr, c.kept);
        if (c.kept) {
            // Kept records are no longer "newly set": the next run decides again.
            EXPECT_EQ(next_code_configuration->options, c.options);
        }
        supervisor_next_code_clear();
    }
}

TEST_F(NextCode, AWorkingDirectoryThatIsGoneFallsBackToTheProgramList) {
    // The directory does not exist (no drive at all here): the run goes on
    // from "/" and ends normally instead of raising with no handler.
    size_t needed;
    ASSERT_TRUE(supervisor_next_code_set("code.py", "/gone/away", SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS, &needed));
    EXPECT_STREQ(next_code_configuration->working_directory, "/gone/away");
    EXPECT_STREQ(next_code_configuration->filename, "code.py");
    EXPECT_FALSE(run_code_py(SAFE_MODE_NONE));
    EXPECT_FALSE(vm_is_running());
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_FALSE(run_code_py(SAFE_MODE_NONE)) << "a second run with the same record";
}

TEST_F(NextCode, NoRecordWithoutAFileNameOrOptions) {
    size_t needed = 99;
    EXPECT_TRUE(supervisor_next_code_set(nullptr, nullptr, 0, &needed));
    EXPECT_EQ(next_code_configuration, nullptr);
    EXPECT_EQ(needed, 0u);
    EXPECT_TRUE(supervisor_next_code_set("", "/lib", 0, &needed));
    EXPECT_EQ(next_code_configuration, nullptr);
    // Options alone make a record with an empty name (the program list runs).
    EXPECT_TRUE(supervisor_next_code_set(nullptr, nullptr, SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR, &needed));
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_STREQ(next_code_configuration->filename, "");
    EXPECT_EQ(next_code_configuration->working_directory, nullptr);
    EXPECT_EQ(needed, sizeof(supervisor_next_code_info_t) + 1);
}

} // namespace
