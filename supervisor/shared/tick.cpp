// Supervisor time in milliseconds from the port's 1024 Hz tick count.
#include "supervisor/shared/tick.h"

#include "supervisor/port.h"

uint64_t supervisor_ticks_ms64() {
    uint8_t subticks;
    return port_get_raw_ticks(&subticks) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32() { return (uint32_t)supervisor_ticks_ms64(); }
