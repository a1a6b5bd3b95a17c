// A panel whose controller takes column/row address commands and a
// memory-write command over a display bus (FourWire or I2CDisplayBus).
// The record lives in the display slot, never on the interpreter heap, so
// the panel keeps refreshing (the console screen, at least) between runs.
//
// Invariants: native_ms_per_frame is at least 1 (frame rates are 1 to
// 1000); the supervisor tick is held exactly while auto_refresh is set;
// backlight_inout is a DigitalInOut stored here (base type None without a
// backlight pin); current_brightness is negative until a brightness was
// applied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-tw/common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"
#include "shared-module/displayio/display_bus.h"
#include "shared-module/displayio/display_core.h"

struct busdisplay_busdisplay_obj_t {
    ov_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    digitalio_digitalinout_obj_t backlight_inout;
    uint64_t last_refresh_call; // tick (ms) of the last paced refresh() call
    float current_brightness;
    uint16_t brightness_command; // DISPLAYIO_NO_COMMAND: none
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool first_manual_refresh; // the next refresh() draws without pacing
    bool backlight_on_high;
};

// Everything but the bus is validated by the caller (the init sequence
// too).  Raises RuntimeError "%q init failed" (display) when the bus stays
// busy or the user interrupts; the display is then released again.
void common_hal_busdisplay_busdisplay_construct(
    busdisplay_busdisplay_obj_t *self, ov_obj_t bus, const displayio_display_bus_ops_t *ops, uint16_t width,
    uint16_t height, int16_t colstart, int16_t rowstart, int32_t rotation, uint8_t color_depth, bool grayscale,
    bool pixels_in_byte_share_row, uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word,
    uint8_t set_column_command, uint8_t set_row_command, uint8_t write_ram_command, const uint8_t *init_sequence,
    size_t init_sequence_len, const mcu_pin_obj_t *backlight_pin, uint16_t brightness_command, float brightness,
    bool single_byte_bounds, bool data_as_commands, bool auto_refresh, uint16_t native_frames_per_second,
    bool backlight_on_high, bool sh1107_addressing);
// Auto-refresh off, root group detached, backlight released.
void busdisplay_busdisplay_release(busdisplay_busdisplay_obj_t *self);
// End of a run: auto-refresh on and the console screen shown.
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self);
// The background tick's share: a refresh when one is due.
void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self);

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh);
// target_ms: -1 for no pacing; maximum_ms: -1 for no minimum rate.  False
// when the caller is behind and the frame was skipped; RuntimeError "Below
// minimum frame rate" when the last frame is older than maximum_ms.
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, int32_t target_ms, int32_t maximum_ms);
// False when the brightness cannot be set.
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness);
float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int32_t rotation);
ov_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self);
// The root group, or null.
displayio_group_t *common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self);
// False when the group is already shown or in a group.
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, displayio_group_t *root);
// Renders panel row y (16-bit pixels) into buffer, which holds at least
// width pixels rounded up to whole words.
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint32_t *buffer);
