// Why the current run was started.
#pragma once

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

supervisor_run_reason_t supervisor_get_run_reason();
// reload_initiate calls this before it raises the pending exception, so the reason is in place
// when the program stops.
void supervisor_set_run_reason(supervisor_run_reason_t reason);
