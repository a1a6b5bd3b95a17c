// The port's hooks for the supervisor: thread priority, the 1024 Hz tick
// timer, sleeping and waking the main thread, reset, the saved word, the
// main thread's stack, and the hooks this board leaves empty.
//
// Sleeping: the main thread sleeps only in port_idle_until_interrupt, on
// the event main_needed with the earliest requested deadline.  A wake
// request (port_wake_main_task: console input, CTRL-C, a queued callback,
// a reload) that arrives at any time after the previous sleep ended ends the
// next sleep at once: the event's bits are cleared after a wait, never
// before it, so a wake-up that comes between a caller's last look and its
// sleep is not lost.
#include "ports/zephyr-tw/common-hal/rotaryio/IncrementalEncoder.h"
#include <cstring>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>
#include <zephyr/drivers/retained_mem.h>
#include "ports/zephyr-tw/common-hal/audiobusio/I2SOut.h"
#include "lib/fat/ff.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/features.h"
#if TW_HAS_CRYPTO_LIBS
#include <psa/crypto.h>

#include "shared-module/hashlib/Hash.h"
#endif

// Bit 0x1: the main thread has work.  All-zero is a valid initial event,
// so wakes from interrupt contexts that run before port_init are kept.
static K_EVENT_DEFINE(main_needed);
constexpr uint32_t MAIN_NEEDED_WORK = 0x1;

// The earliest requested wake-up, as a timeout and as a timepoint (for
// comparison); K_FOREVER when none.  Main thread only.
static k_timeout_t next_timeout = K_FOREVER;
static k_timepoint_t next_timepoint = {UINT64_MAX};

constexpr int MAIN_THREAD_PRIORITY = 14;
constexpr int64_t UPTIME_PER_SUPERVISOR_TICK = CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;

static void tick_expiry(struct k_timer *) { supervisor_tick(); }
static struct k_timer tick_timer;

#if TW_HAS_CRYPTO_LIBS
// The crypto library starts once per boot; hashlib refuses to work when it
// did not (its results would be undefined).
static psa_status_t crypto_status = PSA_ERROR_BAD_STATE;
psa_status_t port_crypto_status() { return crypto_status; }

static void start_crypto() {
    if (crypto_status != PSA_SUCCESS) {
        crypto_status = psa_crypto_init();
        if (crypto_status != PSA_SUCCESS) {
            printk("port: crypto start-up failed (%d)\n", (int)crypto_status);
        }
    }
}
#else
static void start_crypto() {}
#endif

// The FAT layer's volume lock: the interpreter, the audio feeder (reading a
// playing file) and the USB disk driver each hold it for a whole FAT call.
static K_MUTEX_DEFINE(fat_volume_lock);
static void fat_lock() { k_mutex_lock(&fat_volume_lock, K_FOREVER); }
static void fat_unlock() { k_mutex_unlock(&fat_volume_lock); }

safe_mode_t port_init() {
    k_thread_priority_set(k_current_get(), MAIN_THREAD_PRIORITY);
    ff_set_lock(fat_lock, fat_unlock);
    k_timer_init(&tick_timer, tick_expiry, nullptr);
    start_crypto();
    return SAFE_MODE_NONE;
}

void reset_port_early() {}
void reset_port() {
    // Encoders hold pin callbacks into the run's heap, which the pin reset leaves alone.
    rotaryio_reset();
    common_hal_audiobusio_i2sout_reset();
}
void reset_board() {}
void board_init() {}
void stack_init() {}
bool stack_ok() { return true; }
void init_rxtx_leds() {}
void port_boot_info() {}
void supervisor_bluetooth_init() {}
void supervisor_start_bluetooth() {}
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

void port_get_device_uid(uint8_t *buf, size_t len) {
    ssize_t n = hwinfo_get_device_id(buf, len);
    if (n < 0) {
        printk("port: no device id (error %d)\n", (int)n);
    }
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
    k_timeout_t timeout = K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + (int64_t)ticks * UPTIME_PER_SUPERVISOR_TICK);
    k_timepoint_t timepoint = sys_timepoint_calc(timeout);
    // Several requests before one sleep: the earliest wins.
    if (sys_timepoint_cmp(timepoint, next_timepoint) < 0) {
        next_timeout = timeout;
        next_timepoint = timepoint;
    }
}

void port_idle_until_interrupt() {
    k_event_wait(&main_needed, UINT32_MAX, false, next_timeout);
    k_event_clear(&main_needed, UINT32_MAX);
    next_timeout = K_FOREVER;
    next_timepoint = {UINT64_MAX};
}

void port_wake_main_task() { k_event_post(&main_needed, MAIN_NEEDED_WORK); }

// First expiry one supervisor tick from now, then every tick.
void port_enable_tick() {
    k_timer_start(&tick_timer, K_TICKS(UPTIME_PER_SUPERVISOR_TICK), K_TICKS(UPTIME_PER_SUPERVISOR_TICK));
}

void port_disable_tick() { k_timer_stop(&tick_timer); }

unsigned port_irq_lock() { return irq_lock(); }
void port_irq_unlock(unsigned key) { irq_unlock(key); }

bool port_boot_button_pressed() { return false; }

// Nothing of the port's own lives outside the heap yet that points into it.
void port_gc_collect() { common_hal_audiobusio_gc_collect(); }
