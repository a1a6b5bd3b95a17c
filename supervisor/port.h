// The hooks the supervisor calls on the port.  Several are empty on this
// board but are called in the same places so the run cycle reads the same
// on every port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/shared/safe_mode.h"

safe_mode_t port_init();
void reset_port_early();
void reset_port();
void reset_board();
void board_init();
void stack_init();
bool stack_ok();
void init_rxtx_leds();
void port_boot_info();
void supervisor_bluetooth_init();
void supervisor_start_bluetooth();
void usb_setup_with_vm();
void usb_set_defaults();
void usb_init();
// Always false and empty on this board: it cannot tell whether a computer is attached.
bool usb_connected();
void usb_disconnect();
void bleio_reset();
void bleio_user_reset();
void reset_all_pins();
void reset_displays();
void common_hal_displayio_auto_primary_display();
uint32_t maybe_refresh_epaperdisplay();
[[noreturn]] void reset_cpu();
uint32_t port_get_saved_word();
void port_set_saved_word(uint32_t value);
// The chip's unique id, up to len bytes; bytes the chip does not give stay as they were.
void port_get_device_uid(uint8_t *buf, size_t len);

// Outer heap (memory that outlives a run).
void port_heap_init();
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size();

// The main thread's machine stack, for the interpreter's stack guard.
void port_stack_info(char **start, size_t *size);

// Ticks and sleeping (1024 per second).
uint64_t port_get_raw_ticks(uint8_t *subticks);
void port_interrupt_after_ticks(uint32_t ticks);
void port_idle_until_interrupt();
void port_wake_main_task();
void port_enable_tick();
void port_disable_tick();

// The nested interrupt mask.
unsigned port_irq_lock();
void port_irq_unlock(unsigned key);

// The board's boot button, read during the safe-mode window (none here).
bool port_boot_button_pressed();
