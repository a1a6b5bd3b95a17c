// Automatic reload: a request from any context stops the running program;
// the next run starts once the requests have been quiet for 750 ms.
#pragma once

#include <cstdint>

enum autoreload_suspend_t : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
};

void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
void autoreload_trigger();
bool autoreload_pending();
bool autoreload_ready();
void autoreload_reset();
