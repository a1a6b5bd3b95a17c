// Safe mode: the one-byte reason for this boot, the start check of the
// saved word, entering safe mode by a reset, and the message the wait loop
// prints.
#include "supervisor/shared/safe_mode.h"

#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/supervisor.h"

static safe_mode_t _safe_mode = SAFE_MODE_NONE;

// Marks the top and bottom bytes of the saved word as ours. Bits 8 to 15 between them carry the
// reason, so reason 3 is saved as 0xAD0003AF.
constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AF;

safe_mode_t get_safe_mode() { return _safe_mode; }
// Changes only the copy in memory. The reason that the next boot reads is the one
// safe_mode_on_next_reset puts in the saved word.
void set_safe_mode(safe_mode_t reason) { _safe_mode = reason; }

safe_mode_t wait_for_safe_mode_reset() {
    uint32_t word = port_get_saved_word();
    uint8_t reason = (word >> 8) & 0xFF;
    // The mask drops bits 8 to 23 before the compare, so the reason cannot spoil the match. A
    // guard with reason 0 means no request.
    if ((word & ~0x00FFFF00u) == SAFE_MODE_DATA_GUARD && reason != 0) {
        // Clears the reason but keeps the guard: 0xAD0003AF becomes 0xAD0000AF. Each request
        // therefore counts for one boot, and a second call would return SAFE_MODE_NONE.
        port_set_saved_word(word & ~0x0000FF00u);
        _safe_mode = (safe_mode_t)reason;
        return _safe_mode;
    }
    _safe_mode = SAFE_MODE_NONE;
    // The boot-time window in which a reset asks for safe mode joins here
    // with the status LED and the settings file.
    return SAFE_MODE_NONE;
}

void safe_mode_on_next_reset(safe_mode_t reason) { port_set_saved_word(SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8)); }

void reset_into_safe_mode(safe_mode_t reason) {
    // Stops here instead of resetting when both the current and the new reason rank above
    // SAFE_MODE_BROWNOUT. Otherwise a fault that recurs in safe mode would reset the board over
    // and over.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", (int)reason);
        printk("Current safe mode: %d\n", (int)_safe_mode);
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    printk("entering safe mode, reason %d\n", (int)reason);
    // Must come before the reset, because wait_for_safe_mode_reset takes the reason from the saved
    // word and not from _safe_mode.
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

// Returns the message for reason and sets *crash. The flag starts out true, so a reason without
// its own case counts as a crash, and a new case for an expected condition has to clear it.
static const char *safe_mode_text(safe_mode_t reason, bool *crash) {
    *crash = true;
    switch (reason) {
        case SAFE_MODE_BROWNOUT: *crash = false; return "Power dipped. Make sure you are providing enough power.";
        case SAFE_MODE_FLASH_WRITE_FAIL: return "Failed to write internal flash.";
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM: return "Heap allocation when VM not running.";
        case SAFE_MODE_HARD_FAULT: return "Hard fault: memory access or instruction error.";
        case SAFE_MODE_INTERRUPT_ERROR: return "Interrupt error.";
        case SAFE_MODE_MANUAL: return "Unknown reason.";
        case SAFE_MODE_NLR_JUMP_FAIL: return "NLR jump failed. Likely memory corruption.";
        case SAFE_MODE_NO_TARNDISK: *crash = false; return "TARNDISK drive could not be found or created.";
        case SAFE_MODE_NO_HEAP: return "Unable to allocate to the heap.";
        case SAFE_MODE_PROGRAMMATIC: *crash = false; return "The `microcontroller` module was used to boot into safe mode.";
        case SAFE_MODE_SAFEMODE_PY_ERROR: return "Unknown reason.";
        case SAFE_MODE_SDK_FATAL_ERROR: return "Third-party firmware fatal error.";
        case SAFE_MODE_STACK_OVERFLOW: *crash = false; return "Stack overflow. Increase stack size.";
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO: *crash = false; return "Boot device must be first (interface #0).";
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS: *crash = false; return "USB devices need more endpoints than are available.";
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES: *crash = false; return "USB devices specify too many interface names.";
        case SAFE_MODE_USER: *crash = false; return "You pressed the reset button during boot.";
        case SAFE_MODE_WATCHDOG: *crash = false; return "Internal watchdog timer expired.";
        default: return "Unknown reason.";
    }
}

void print_safe_mode_message(safe_mode_t reason) {
    // Without this return, SAFE_MODE_NONE would fall to the default text and be reported as an
    // unknown reason.
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    bool crash;
    const char *text = safe_mode_text(reason, &crash);
    serial_write_compressed("\r\nYou are in safe mode because:\r\n");
    // The crash form's framing joins with the status-output messages.
    serial_write_compressed(text);
    serial_write_compressed("\r\nPress reset to exit safe mode.\r\n");
}
