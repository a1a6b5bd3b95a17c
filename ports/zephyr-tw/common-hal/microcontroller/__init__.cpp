// The chip's side of microcontroller: busy waits, nested interrupt
// masking, the run mode for the next reset, reset, and the processor's
// values on this board.
//
// Invariant: interrupts are masked (and, outside interrupt handlers, the
// scheduler locked) exactly while nesting_count is above 0.
#include <cmath>
#include <cstring>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"

static uint32_t nesting_count = 0;
static unsigned _irq_key = 0;

// A real wait: programs that time a pulse or a bus by it rely on it.
void common_hal_mcu_delay_us(uint32_t delay) { k_busy_wait(delay); }

void common_hal_mcu_disable_interrupts() {
    // The mask is taken before the count is read: another context (a
    // handler, the Bluetooth thread) may be inside its own masked section,
    // and the count is its until it leaves.
    unsigned key = irq_lock();
    if (nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        _irq_key = key;
    } else {
        irq_unlock(key); // already masked by the outer level
    }
    ++nesting_count;
}

void common_hal_mcu_enable_interrupts() {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    --nesting_count;
    if (nesting_count == 0) {
        irq_unlock(_irq_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}

// Only safe mode means anything on this board; the other modes are accepted.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset() {
    filesystem_flush();
    reset_cpu();
}

uint32_t common_hal_mcu_processor_get_frequency() { return 32768; }
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }
float common_hal_mcu_processor_get_temperature() { return 0.0f; }
float common_hal_mcu_processor_get_voltage() { return 3.3f; }

void common_hal_mcu_processor_get_uid(uint8_t *raw_id) {
    ssize_t len = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (len < 0) {
        printk("UID retrieval failed: %d\n", (int)len);
        len = 0;
    }
    if ((size_t)len < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", (int)len, (int)COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
        memset(raw_id + len, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - (size_t)len);
    }
}
