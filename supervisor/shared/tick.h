// Supervisor ticks: 1024 a second.
#pragma once

#include <cstdint>

uint32_t supervisor_ticks_ms32();
uint64_t supervisor_ticks_ms64();
