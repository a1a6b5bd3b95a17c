// Automatic reload: when the computer has written to the drive, the running
// program is stopped at once and started again once the writes have been
// quiet for 750 ms.  Suspend reasons hold reloads off while the REPL runs
// or the computer is still writing.
#pragma once

#include <cstdint>

#include "supervisor/shared/run_reason.h"

enum autoreload_suspend_t : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

// Quiet time after the last trigger before a reload is ready.
constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

void autoreload_enable();  // also forgets any pending stamp
void autoreload_disable(); // a pending stamp stays
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
// The computer finished a write: stamps the time; the first trigger of a
// burst also stops the running program.
void autoreload_trigger();
bool autoreload_pending();
bool autoreload_ready();
// Milliseconds until a pending reload becomes ready (0 when it is);
// UINT32_MAX when none is pending or a suspend holds it off.
uint32_t autoreload_ms_until_ready();
void autoreload_reset();
// Stops the running program (at its next check) so the run cycle starts
// the next run for run_reason.
void reload_initiate(supervisor_run_reason_t run_reason);
