// Supervisor time, the counted 1024 Hz tick and the delay that keeps the
// background work alive.
//
// Invariant: tick_enable_count is changed only with interrupts masked, and
// the port's timer runs exactly while it is non-zero.  The tick's record is
// static and queued at most once, so a slow main thread sees one background
// tick however many expiries it missed.
#include "supervisor/shared/tick.h"

#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/shared/filesystem.h"

// Port and heap hooks of the background tick: empty on this board.
static void port_start_background_tick() {}
static void port_background_tick() {}
static void port_finish_background_tick() {}
static void assert_heap_ok() {}

constexpr uint64_t SUBTICKS_PER_TICK = 32;

static uint32_t tick_enable_count = 0;
static background_callback_t tick_callback = {nullptr, nullptr, nullptr, nullptr};
static volatile uint64_t last_finished_tick = 0;

uint64_t supervisor_ticks_ms64() { return (port_get_raw_ticks(nullptr) * 1000) >> 10; }

uint32_t supervisor_ticks_ms32() { return (uint32_t)supervisor_ticks_ms64(); }

uint64_t _get_raw_subticks() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * SUBTICKS_PER_TICK + subticks;
}

void supervisor_enable_tick() {
    unsigned key = port_irq_lock();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    ++tick_enable_count;
    port_irq_unlock(key);
}

void supervisor_disable_tick() {
    unsigned key = port_irq_lock();
    if (tick_enable_count > 0) {
        --tick_enable_count;
        if (tick_enable_count == 0) {
            port_disable_tick();
        }
    }
    port_irq_unlock(key);
}

void supervisor_tick() {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *) {
    port_start_background_tick();
    assert_heap_ok();
    displayio_background();
    filesystem_background();
    port_background_tick();
    assert_heap_ok();
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

uint64_t supervisor_last_finished_tick() { return last_finished_tick; }

static bool exception_pending() { return ov_state_ctx.roots.ov_pending_exception != OV_NO_OBJECT; }

void ov_hal_delay_ms(uint32_t ms) {
    const int64_t duration = (int64_t)((uint64_t)ms * 32768 / 1000);
    const uint64_t end = _get_raw_subticks() + (uint64_t)duration;
    int64_t remaining = duration;
    while (remaining >= 1 && !exception_pending()) {
        background_callback_run_all();
        if (exception_pending()) {
            return;
        }
        remaining = (int64_t)(end - _get_raw_subticks());
        // Less than a tick left: keep the callbacks going without sleeping,
        // since the port cannot wake us any finer.
        if (remaining >= (int64_t)SUBTICKS_PER_TICK) {
            int64_t ticks = remaining / (int64_t)SUBTICKS_PER_TICK;
            port_interrupt_after_ticks(ticks > (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)ticks);
            port_idle_until_interrupt();
        }
        remaining = (int64_t)(end - _get_raw_subticks());
    }
}
