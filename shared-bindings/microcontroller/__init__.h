// Module microcontroller: the chip itself -- its pins by port and bit, the
// processor, interrupt masking, the run mode for the next reset, and reset.
#pragma once

#include <cstdint>

#include "shared-bindings/microcontroller/RunMode.h"

// Busy wait (the port layer; never raises).
void common_hal_mcu_delay_us(uint32_t delay);
// Nested: interrupts run again after as many enables as disables.  An
// enable without a disable enters safe mode (SAFE_MODE_INTERRUPT_ERROR).
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the filesystem, then resets the chip.
[[noreturn]] void common_hal_mcu_reset();
