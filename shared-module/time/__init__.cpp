// Clocks of the time module.  A raw tick is 1/1024 s = 976562.5 ns and a
// sub-tick 1/32768 s, about 30518 ns; the nanosecond clock keeps the half
// nanosecond of the tick exact by adding ticks / 2.
#include "shared-module/time/__init__.h"

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms() { return supervisor_ticks_ms64(); }

uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 976562 + ticks / 2 + (uint64_t)subticks * 30518;
}

void common_hal_time_delay_ms(uint32_t ms) { ov_hal_delay_ms(ms); }
