// The port's hooks for the supervisor: thread priority, ticks and sleeping,
// reset, the saved word, the main thread's stack, and the hooks this board
// leaves empty.
//
// Sleeping: port_idle_until_interrupt waits on one event with a deadline;
// any event (a wake request, console input, a callback queued from an
// interrupt) ends the wait early.
#include <cstring>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/reboot.h"
#include "sim/zephyr/retained_mem.h"
#include "supervisor/port.h"

static struct k_event main_event;
static bool main_event_ready = false;
static volatile int64_t wake_deadline_ticks = -1;  // in uptime ticks (32768 Hz), -1 = none

constexpr int MAIN_THREAD_PRIORITY = 14;
constexpr int64_t UPTIME_PER_SUPERVISOR_TICK = CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;

static void ensure_event() {
    if (!main_event_ready) {
        k_event_init(&main_event);
        main_event_ready = true;
    }
}

safe_mode_t port_init() {
    k_thread_priority_set(k_current_get(), MAIN_THREAD_PRIORITY);
    ensure_event();
    // The 1024 Hz supervisor tick timer is started here once the tick
    // service that counts it exists.
    return SAFE_MODE_NONE;
}

void reset_port_early() {}
void reset_port() {
    // Stops the I2S audio output once audio exists.
}
void reset_board() {}
void board_init() {}
void stack_init() {}
bool stack_ok() { return true; }
void init_rxtx_leds() {}
void port_boot_info() {}
void supervisor_bluetooth_init() {}
void supervisor_start_bluetooth() {}
void usb_setup_with_vm() {}
void usb_set_defaults() {}
void usb_init() {}
void bleio_reset() {}
void bleio_user_reset() {}
void reset_all_pins() {}
void reset_displays() {}
void common_hal_displayio_auto_primary_display() {}
uint32_t maybe_refresh_epaperdisplay() { return 0; }

void reset_cpu() {
    sys_reboot(SYS_REBOOT_WARM);
    for (;;) {
        k_cpu_idle();
    }
}

// The saved word lives in the chip's retained register, which survives a
// warm reset; the run cycle uses it to come back up in safe mode.
uint32_t port_get_saved_word() {
    uint32_t word = 0;
    retained_mem_read(retained_mem_device(), 0, (uint8_t *)&word, sizeof word);
    return word;
}

void port_set_saved_word(uint32_t value) {
    retained_mem_write(retained_mem_device(), 0, (const uint8_t *)&value, sizeof value);
}

void port_stack_info(char **start, size_t *size) {
    k_thread *self = k_current_get();
    *start = (char *)self->stack_info.start;
    *size = self->stack_info.size - self->stack_info.delta;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    int64_t t = k_uptime_ticks();
    if (subticks != nullptr) {
        *subticks = (uint8_t)(t % UPTIME_PER_SUPERVISOR_TICK);
    }
    return (uint64_t)(t / UPTIME_PER_SUPERVISOR_TICK);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    wake_deadline_ticks = k_uptime_ticks() + (int64_t)ticks * UPTIME_PER_SUPERVISOR_TICK;
}

void port_idle_until_interrupt() {
    ensure_event();
    int64_t deadline = wake_deadline_ticks;
    k_timeout_t timeout = K_FOREVER;
    if (deadline >= 0) {
        int64_t left = deadline - k_uptime_ticks();
        timeout = K_TICKS(left > 0 ? left : 0);
    }
    k_event_wait(&main_event, 1, true, timeout);
    wake_deadline_ticks = -1;
}

void port_wake_main_task() {
    ensure_event();
    k_event_post(&main_event, 1);
}

void port_enable_tick() {}
void port_disable_tick() {}

unsigned port_irq_lock() { return irq_lock(); }
void port_irq_unlock(unsigned key) { irq_unlock(key); }

void port_status_led_set(bool lit) {
    // P0_28 is driven through digital I/O once pins exist.
    (void)lit;
}

// Nothing of the port's own lives outside the heap yet that points into it.
void port_gc_collect() {}
// Displays and Bluetooth mark their records here once they exist.
void displayio_gc_collect() {}
void common_hal_bleio_gc_collect() {}
