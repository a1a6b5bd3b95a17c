// Safe mode: the one-byte reason for this boot, the start check of the
// saved word with the boot-time window in which a reset asks for safe mode,
// entering safe mode by a reset, and the message the wait loop prints.
//
// Invariant: while the window is open the saved word asks for
// SAFE_MODE_USER, so a reset inside it comes back in safe mode; once the
// window closes the word is put back as it was.
#include "supervisor/shared/safe_mode.h"

#include "py/misc.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_led.h"
#include "supervisor/shared/tick.h"
#include "supervisor/supervisor.h"

static safe_mode_t _safe_mode = SAFE_MODE_NONE;

constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AF;
constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0x00FFFF00;
constexpr uint32_t DEFAULT_WINDOW_MS = 1000;
constexpr uint32_t WINDOW_BLINK_MS = 250; // yellow for the first half of each
constexpr uint32_t YELLOW = 0x303000;

safe_mode_t get_safe_mode() { return _safe_mode; }
// Changes only the copy in memory. The reason that the next boot reads is the one
// safe_mode_on_next_reset puts in the saved word.
void set_safe_mode(safe_mode_t reason) { _safe_mode = reason; }

// Sleeps until `ms` milliseconds from now, rounded up to whole ticks so the
// wake-up is never early.
static void sleep_ms_at_least(uint32_t ms) {
    port_interrupt_after_ticks((uint32_t)(((uint64_t)ms * 1024 + 999) / 1000));
    port_idle_until_interrupt();
}

safe_mode_t wait_for_safe_mode_reset() {
    uint32_t word = port_get_saved_word();
    uint8_t reason = (word >> 8) & 0xFF;
    if ((word & ~SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && reason != 0) {
        port_set_saved_word(word & ~0x0000FF00u);
        _safe_mode = (safe_mode_t)reason;
        return _safe_mode;
    }
    _safe_mode = SAFE_MODE_NONE;
    // This board reports no reset cause, so a brownout or watchdog reset
    // cannot skip the window here.

    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    // Seconds in the settings file; kept in 64 bits, since the longest
    // window allowed (2^32 s) does not fit 32 bits of milliseconds.
    uint64_t window = settings_get_seconds_as_ms("TARNDISK_SAFE_MODE_DELAY", DEFAULT_WINDOW_MS);
    printk("safe mode window: %llu ms\n", (unsigned long long)window);
    uint64_t start = supervisor_ticks_ms64();
    bool pressed = false;
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= window) {
            break;
        }
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        uint32_t phase = (uint32_t)(elapsed % WINDOW_BLINK_MS);
        new_status_color(phase < WINDOW_BLINK_MS / 2 ? YELLOW : 0);
        uint32_t to_change = phase < WINDOW_BLINK_MS / 2 ? WINDOW_BLINK_MS / 2 - phase : WINDOW_BLINK_MS - phase;
        uint64_t to_end = window - elapsed;
        sleep_ms_at_least(to_change < to_end ? to_change : (uint32_t)to_end);
    }
    new_status_color(0);
    status_led_deinit();
    printk("safe mode window closed\n");
    if (pressed) {
        return SAFE_MODE_USER;
    }
    port_set_saved_word(word);
    return SAFE_MODE_NONE;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8));
}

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

// The crash form's middle line, by reason - SAFE_MODE_FLASH_WRITE_FAIL.
// Reasons in this range that are not crashes print their own text instead.
static const ov_rom_error_text_t crash_texts[] = {
    OV_ERROR_TEXT("Failed to write internal flash."),
    OV_ERROR_TEXT("Heap allocation when VM not running."),
    OV_ERROR_TEXT("Hard fault: memory access or instruction error."),
    OV_ERROR_TEXT("Interrupt error."),
    OV_ERROR_TEXT("Unknown reason."),
    OV_ERROR_TEXT("NLR jump failed. Likely memory corruption."),
    OV_ERROR_TEXT("Unknown reason."),
    OV_ERROR_TEXT("Unable to allocate to the heap."),
    OV_ERROR_TEXT("Unknown reason."),
    OV_ERROR_TEXT("Unknown reason."),
    OV_ERROR_TEXT("Third-party firmware fatal error."),
};

// The text of a reason that is not a crash; null for the crash reasons.
static ov_rom_error_text_t plain_text(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT: return OV_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
        case SAFE_MODE_NO_TARNDISK: return OV_ERROR_TEXT("TARNDISK drive could not be found or created.");
        case SAFE_MODE_PROGRAMMATIC:
            return OV_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        case SAFE_MODE_STACK_OVERFLOW: return OV_ERROR_TEXT("Stack overflow. Increase stack size.");
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return OV_ERROR_TEXT("Boot device must be first (interface #0).");
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return OV_ERROR_TEXT("USB devices need more endpoints than are available.");
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return OV_ERROR_TEXT("USB devices specify too many interface names.");
        case SAFE_MODE_USER: return OV_ERROR_TEXT("You pressed the reset button during boot.");
        case SAFE_MODE_WATCHDOG: return OV_ERROR_TEXT("Internal watchdog timer expired.");
        default: return nullptr;
    }
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed("\r\nYou are in safe mode because:\r\n");
    ov_rom_error_text_t text = plain_text(reason);
    if (text != nullptr) {
        serial_write_compressed(text);
    } else {
        serial_write_compressed("Tarnwick core code crashed hard. Whoops!\r\n");
        size_t index = (size_t)reason - SAFE_MODE_FLASH_WRITE_FAIL;
        serial_write_compressed(index < OV_ARRAY_SIZE(crash_texts) ? crash_texts[index]
                                                                   : OV_ERROR_TEXT("Unknown reason."));
        serial_write_compressed("\r\nPlease file an issue with your program at https://tarnwick.org/issues.");
    }
    serial_write_compressed("\r\nPress reset to exit safe mode.\r\n");
}
