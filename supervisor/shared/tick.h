// Supervisor time and the 1024 Hz tick.
//
// Units: a supervisor tick is 1/1024 s (32 kernel ticks of the 32768 Hz
// clock), a sub-tick one kernel tick.  The tick interrupt runs only while
// somebody holds it (counted enable/disable); each expiry queues one run of
// the background tick on the main thread, and runs that pile up while one is
// still queued collapse into it.
#pragma once

#include <cstdint>

uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
// Raw ticks * 32 + the sub-ticks within the current tick.
uint64_t _get_raw_subticks();

// Counted start and stop of the tick interrupt; any context.
void supervisor_enable_tick();
void supervisor_disable_tick();
// The tick's work, in the timer's interrupt context.
void supervisor_tick();
// The periodic background work, run as a background callback (data unused).
void supervisor_background_tick(void *data);
// Raw tick count at which the last background tick finished.
uint64_t supervisor_last_finished_tick();

// Sleeps ms milliseconds while background callbacks keep running; ends
// early (returning at once) when the interpreter has an exception pending.
void ov_hal_delay_ms(uint32_t ms);
