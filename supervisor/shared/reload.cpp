// Automatic reload state: enabled, suspended for reasons, and the pending
// request with the time it was last triggered.
#include "supervisor/shared/reload.h"

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

static bool autoreload_enabled = false;
static uint32_t autoreload_suspended = 0;
static volatile bool autoreload_pending_flag = false;
static volatile uint64_t autoreload_last_trigger_ms = 0;

constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

void autoreload_enable() { autoreload_enabled = true; }
void autoreload_disable() { autoreload_enabled = false; }
bool autoreload_is_enabled() { return autoreload_enabled; }
void autoreload_suspend(uint32_t reason) { autoreload_suspended |= reason; }
void autoreload_resume(uint32_t reason) { autoreload_suspended &= ~reason; }

void autoreload_trigger() {
    autoreload_last_trigger_ms = supervisor_ticks_ms64();
    autoreload_pending_flag = true;
    port_wake_main_task();
}

bool autoreload_pending() { return autoreload_pending_flag; }

bool autoreload_ready() {
    if (!autoreload_pending_flag || !autoreload_enabled || autoreload_suspended != 0) {
        return false;
    }
    return supervisor_ticks_ms64() - autoreload_last_trigger_ms >= AUTORELOAD_DELAY_MS;
}

void autoreload_reset() { autoreload_pending_flag = false; }
