// Automatic reload state: enabled, a bit set of suspend reasons, and the
// millisecond stamp of the latest trigger.
//
// Invariant: last_autoreload_trigger is 0 exactly when no reload is pending
// (a trigger at time 0 is stamped 1).  The pending exception is only ever
// set to the reload object while an interpreter instance exists, so a
// trigger between runs never leaves a pointer into a destroyed heap.
#include "supervisor/shared/reload.h"

#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/supervisor.h"

static volatile bool autoreload_enabled = false;
static volatile uint32_t autoreload_suspended = 0;
static volatile uint32_t last_autoreload_trigger = 0;

void autoreload_enable() {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable() { autoreload_enabled = false; }
bool autoreload_is_enabled() { return autoreload_enabled; }

void autoreload_suspend(uint32_t suspend_reason) {
    unsigned key = port_irq_lock();
    autoreload_suspended = autoreload_suspended | suspend_reason;
    port_irq_unlock(key);
}

void autoreload_resume(uint32_t suspend_reason) {
    unsigned key = port_irq_lock();
    autoreload_suspended = autoreload_suspended & ~suspend_reason;
    port_irq_unlock(key);
    // A reload held off may be ready now: let a waiting main thread look.
    port_wake_main_task();
}

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    // Masked, so the run cycle cannot tear the instance down between the
    // look and the store.
    unsigned key = port_irq_lock();
    if (vm_is_running()) {
        ov_state_ctx.roots.ov_pending_exception = ov_state_ctx.roots.ov_reload_exception;
    }
    port_irq_unlock(key);
    port_wake_main_task();
}

void autoreload_trigger() {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t previous = last_autoreload_trigger;
    uint32_t now = supervisor_ticks_ms32();
    last_autoreload_trigger = now != 0 ? now : 1;
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    } else {
        // The stamp moved: a waiting main thread must sleep to the new time.
        port_wake_main_task();
    }
}

bool autoreload_pending() { return last_autoreload_trigger != 0; }

// Milliseconds since the stamp.
static uint32_t elapsed_since(uint32_t stamp) {
    uint32_t now = supervisor_ticks_ms32();
    uint32_t elapsed = now - stamp;
    if (now < stamp) {
        --elapsed; // the millisecond clock wrapped around
    }
    return elapsed;
}

bool autoreload_ready() {
    uint32_t stamp = last_autoreload_trigger;
    if (stamp == 0 || autoreload_suspended != 0) {
        return false;
    }
    return elapsed_since(stamp) > AUTORELOAD_DELAY_MS;
}

uint32_t autoreload_ms_until_ready() {
    uint32_t stamp = last_autoreload_trigger;
    if (stamp == 0 || autoreload_suspended != 0) {
        return UINT32_MAX;
    }
    uint32_t elapsed = elapsed_since(stamp);
    return elapsed > AUTORELOAD_DELAY_MS ? 0 : AUTORELOAD_DELAY_MS + 1 - elapsed;
}

void autoreload_reset() { last_autoreload_trigger = 0; }
