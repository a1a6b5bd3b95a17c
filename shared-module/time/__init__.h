// The time module's clocks and delay, built on the supervisor tick.
#pragma once

#include <cstdint>

// Milliseconds since boot.
uint64_t common_hal_time_monotonic_ms();
// Nanoseconds since boot, from the raw ticks and the sub-ticks within one.
uint64_t common_hal_time_monotonic_ns();
// Sleeps, keeping background work alive; returns early when an exception
// (CTRL-C, a reload) is pending, without raising it.
void common_hal_time_delay_ms(uint32_t ms);
