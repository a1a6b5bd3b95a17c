// The firmware's main thread: a host thread with the fixed machine stack of
// the board's main thread, so stack checks trip where they would on the chip.
#pragma once

#include <cstddef>

// The board's main-thread stack (scaled up under AddressSanitizer, whose
// frames are larger).
#ifdef TW_SANITIZED
constexpr size_t SIM_MAIN_STACK_SIZE = 4 * 24576;
#else
constexpr size_t SIM_MAIN_STACK_SIZE = 24576;
#endif

// Runs entry on the main thread and returns its result.
int sim_run_main_thread(int (*entry)());
