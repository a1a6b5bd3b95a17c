// BusDisplay: construction with the controller's init sequence, the
// backlight and brightness, frame pacing, auto-refresh from the background
// tick and the hand-over at the end of a run.
#include "shared-module/busdisplay/BusDisplay.h"

#include <cstring>

#include "ports/zephyr-tw/common-hal/microcontroller/Pin.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/ovhal.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/busdisplay/init_sequence.h"
#include "shared-module/displayio/band.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"

// How long construction waits for a bus that somebody else holds.  On this
// single interpreter thread the holder is usually the program itself, which
// cannot let go while the constructor waits.
constexpr uint64_t kInitBusWaitMs = 1000;

// Has the plain function form that the bus refresh takes as its last argument.
static void run_background() { background_callback_run_all(); }

// The type tag doubles as the "backlight present" flag: it is None until construction claims a
// pin, and None again after release.
static bool has_backlight(const busdisplay_busdisplay_obj_t *self) {
    return self->backlight_inout.base.type == &digitalio_digitalinout_type;
}

// Both the background tick and manual refreshes go through here, so frames are sent the same way
// whichever of them asks.
static void refresh_display(busdisplay_busdisplay_obj_t *self) {
    displayio_display_bus_refresh(&self->bus, &self->core, self->write_ram_command, supervisor_ticks_ms64(),
                                  run_background);
}

// A transaction for the init sequence, waiting while the bus is busy.
static bool begin_init_transaction(busdisplay_busdisplay_obj_t *self) {
    // The deadline is set anew for each call, so every init entry gets its own full wait rather
    // than a share of one total.
    uint64_t deadline = supervisor_ticks_ms64() + kInitBusWaitMs;
    while (!displayio_display_bus_begin_transaction(&self->bus)) {
        if (ov_hal_is_interrupted() || supervisor_ticks_ms64() > deadline) {
            return false;
        }
        // Keeps background work running during the wait, which would otherwise stall for up to a
        // second.
        background_callback_run_all();
    }
    return true;
}

// Sends each entry in a transaction of its own. False means a transaction could not be started, in
// which case the entries before it have already reached the panel; the loop ends normally at the
// first step that is not an entry.
static bool send_init_sequence(busdisplay_busdisplay_obj_t *self, const uint8_t *sequence, size_t length) {
    const displayio_display_bus_ops_t *ops = self->bus.ops;
    ov_obj_t bus = self->bus.bus;
    size_t offset = 0;
    busdisplay_init_entry_t entry;
    while (busdisplay_init_sequence_next(sequence, length, &offset, &entry) == busdisplay_init_step_t::entry) {
        if (!begin_init_transaction(self)) {
            return false;
        }
        if (self->bus.data_as_commands) {
            // Room for the command byte and at most 127 data bytes; the copy below relies on
            // entry.length staying within that.
            uint8_t full[1 + 127];
            full[0] = entry.command;
            memcpy(full + 1, entry.data, entry.length);
            ops->send(bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, full, 1u + entry.length);
        } else {
            // Chip select is toggled after the command only when data bytes follow it.
            ops->send(bus, DISPLAY_COMMAND, entry.length > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED,
                      &entry.command, 1);
            ops->send(bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, entry.data, entry.length);
        }
        // The bus is given back before the delay, so it is not held while the panel settles.
        displayio_display_bus_end_transaction(&self->bus);
        ov_hal_delay_ms(entry.delay_ms);
    }
    return true;
}

// Attaches the console only when no group holds it, so a console the program has placed in its own
// group stays there.
static void show_terminal(busdisplay_busdisplay_obj_t *self) {
    displayio_group_t *terminal = supervisor_terminal_group();
    if (!terminal->in_group) {
        displayio_display_core_set_root_group(&self->core, terminal);
    }
}

void common_hal_busdisplay_busdisplay_construct(
    busdisplay_busdisplay_obj_t *self, ov_obj_t bus, const displayio_display_bus_ops_t *ops, uint16_t width,
    uint16_t height, int16_t colstart, int16_t rowstart, int32_t rotation, uint8_t color_depth, bool grayscale,
    bool pixels_in_byte_share_row, uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word,
    uint8_t set_column_command, uint8_t set_row_command, uint8_t write_ram_command, const uint8_t *init_sequence,
    size_t init_sequence_len, const mcu_pin_obj_t *backlight_pin, uint16_t brightness_command, float brightness,
    bool single_byte_bounds, bool data_as_commands, bool auto_refresh, uint16_t native_frames_per_second,
    bool backlight_on_high, bool sh1107_addressing) {
    // These three defaults come first because a failed init sequence calls
    // busdisplay_busdisplay_release on the half-built record: with auto-refresh off and no
    // backlight type, release neither gives back a tick that was not taken nor deinitialises a pin
    // that was not claimed.
    self->auto_refresh = false;
    self->backlight_inout.base.type = &ov_type_NoneType;
    self->current_brightness = -1.0f;
    displayio_display_core_construct(&self->core, width, height, rotation, color_depth, grayscale,
                                     pixels_in_byte_share_row, bytes_per_cell, reverse_pixels_in_byte,
                                     reverse_bytes_in_word);
    supervisor_start_terminal(self->core.width, self->core.height);
    uint16_t ram = single_byte_bounds ? 255 : 256;
    displayio_display_bus_construct(&self->bus, bus, ops, ram, ram, colstart, rowstart, set_column_command,
                                    set_row_command, DISPLAYIO_NO_COMMAND, DISPLAYIO_NO_COMMAND, data_as_commands,
                                    false, sh1107_addressing && color_depth == 1, false);
    self->native_frames_per_second = native_frames_per_second;
    // Whole milliseconds, rounded down: 60 frames per second gives 16 ms. A rate of 0 would divide
    // by zero, and one above 1000 would give 0 ms.
    self->native_ms_per_frame = (uint16_t)(1000 / native_frames_per_second);
    self->write_ram_command = write_ram_command;
    self->brightness_command = brightness_command;
    self->first_manual_refresh = !auto_refresh;
    self->backlight_on_high = backlight_on_high;
    self->last_refresh_call = 0;

    if (!send_init_sequence(self, init_sequence, init_sequence_len)) {
        // Release has to come before the raise, since nothing after the raise runs.
        busdisplay_busdisplay_release(self);
        ov_arg_error_init_failed(&ov_type_RuntimeError, OV_QSTR_display);
    }
    // A pin already in use is not an error: the display simply has no backlight object, and
    // brightness falls back to the brightness command if there is one.
    if (backlight_pin != nullptr && common_hal_mcu_pin_is_free(backlight_pin)) {
        self->backlight_inout.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&self->backlight_inout, backlight_pin) == DIGITALINOUT_OK &&
            common_hal_digitalio_digitalinout_switch_to_output(&self->backlight_inout, false, DRIVE_MODE_PUSH_PULL) ==
                DIGITALINOUT_OK) {
            common_hal_never_reset_pin(backlight_pin);
        } else {
            // Either step failing undoes the claim and restores the None type, so has_backlight
            // stays truthful.
            common_hal_digitalio_digitalinout_deinit(&self->backlight_inout);
            self->backlight_inout.base.type = &ov_type_NoneType;
        }
    }
    // The result is ignored, so a panel without any brightness control still constructs;
    // current_brightness then keeps its -1.
    common_hal_busdisplay_busdisplay_set_brightness(self, brightness);
    show_terminal(self);
    // Turned on last, so the background tick cannot draw before the controller is initialised and
    // the console has had its chance to become the root group. The flag is still false here, so
    // enabling takes the tick exactly once.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, auto_refresh);
}

void busdisplay_busdisplay_release(busdisplay_busdisplay_obj_t *self) {
    // Stops background refreshes before the root group and the backlight are taken away.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
    displayio_display_core_set_root_group(&self->core, nullptr);
    if (has_backlight(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->backlight_inout);
    }
    self->backlight_inout.base.type = &ov_type_NoneType;
}

// Takes the console out of whatever the program did with it, returns it to the origin and shows it
// again. Auto-refresh is switched on even if the program had it off, so the console gets drawn
// without a refresh() call.
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, true);
    displayio_group_t *terminal = supervisor_terminal_group();
    if (terminal->in_group && terminal != self->core.current_group) {
        // Inside one of the program's groups, which die with the heap.
        displayio_group_update_transform(terminal, nullptr);
        terminal->parent = nullptr;
        displayio_group_set_hidden_by_parent(terminal, false);
    }
    terminal->x = 0;
    terminal->y = 0;
    // As the root group, the console needs its transform worked out again from the display's after
    // its position was changed.
    if (terminal == self->core.current_group) {
        displayio_group_update_transform(terminal, &self->core.transform);
    }
    supervisor_start_terminal(self->core.width, self->core.height);
    show_terminal(self);
}

// The record is outside the interpreter heap, so the root group has to be reported to the
// collector explicitly, or it could be freed while still being shown.
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self) {
    if (self->core.current_group != nullptr) {
        gc_collect_ptr(self->core.current_group);
    }
}

// Does nothing until a full frame time has passed since the last refresh, so it can be called on
// each tick: at 60 frames per second it draws once 16 ms or more have gone by.
void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self) {
    if (self->auto_refresh &&
        supervisor_ticks_ms64() - self->core.last_refresh >= (uint64_t)self->native_ms_per_frame) {
        refresh_display(self);
    }
}

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self) { return self->auto_refresh; }

void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh) {
    // Set before the early return, so switching auto-refresh off when it is already off still lets
    // the next refresh() draw without pacing.
    self->first_manual_refresh = !auto_refresh;
    // Returning when nothing changes keeps each tick enable paired with one disable; a repeated
    // call would otherwise unbalance them.
    if (auto_refresh == self->auto_refresh) {
        return;
    }
    self->auto_refresh = auto_refresh;
    if (auto_refresh) {
        supervisor_enable_tick();
    } else {
        supervisor_disable_tick();
    }
}

bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, int32_t target_ms,
                                              int32_t maximum_ms) {
    // Pacing is skipped while auto-refresh is on, for the first manual refresh, and for a target
    // of 0 or less; those calls draw at once.
    if (!self->auto_refresh && !self->first_manual_refresh && target_ms > 0) {
        uint64_t now = supervisor_ticks_ms64();
        uint64_t since_real = now - self->core.last_refresh;
        // Measured from the last real frame, not the last call, so skipped frames add to the age.
        // This is checked before last_refresh_call changes, so a raise leaves the pacing state as
        // it was.
        if (maximum_ms >= 0 && since_real > (uint64_t)maximum_ms) {
            ov_raise_RuntimeError("Below minimum frame rate");
        }
        uint64_t since_call = now - self->last_refresh_call;
        self->last_refresh_call = now;
        // The caller took longer than one frame time between calls, so this frame is dropped. The
        // call time is already stored, so a prompt next call is measured from here and can draw.
        if (since_call > (uint64_t)target_ms) {
            return false;
        }
        // Aims for the next multiple of target_ms after the last real frame. With a target of 50
        // and 70 ms elapsed, the wait is 50 - 20 = 30 ms, landing at 100; exactly on a multiple,
        // it waits a full 50.
        uint64_t wait = (uint64_t)target_ms - since_real % (uint64_t)target_ms;
        // An interrupt only cuts the wait short; the frame is still drawn below.
        while (supervisor_ticks_ms64() - self->last_refresh_call < wait && !ov_hal_is_interrupted()) {
            background_callback_run_all();
        }
    }
    self->first_manual_refresh = false;
    refresh_display(self);
    return true;
}

bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness) {
    if (!self->backlight_on_high) {
        brightness = 1.0f - brightness;
    }
    if (has_backlight(self)) {
        // A pin can only be on or off, so anything up to 0.99 drives it low: 0.5 gives low, 1.0
        // gives high.
        common_hal_digitalio_digitalinout_set_value(&self->backlight_inout, brightness > 0.99f);
    } else if (self->brightness_command == DISPLAYIO_NO_COMMAND) {
        return false;
    } else {
        // Tries once and does not wait: a busy bus returns false and leaves current_brightness
        // unchanged.
        if (!displayio_display_bus_begin_transaction(&self->bus)) {
            return false;
        }
        // Scales 0.0 to 1.0 onto one byte, rounding down: 0.5 becomes 127.
        uint8_t command[2] = {(uint8_t)self->brightness_command, (uint8_t)(brightness * 255)};
        ov_obj_t bus = self->bus.bus;
        // Same framing as the init sequence: either both bytes go out as one command, or the value
        // follows as data.
        if (self->bus.data_as_commands) {
            self->bus.ops->send(bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, command, 2);
        } else {
            self->bus.ops->send(bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, command, 1);
            self->bus.ops->send(bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, command + 1, 1);
        }
        displayio_display_bus_end_transaction(&self->bus);
    }
    self->current_brightness = brightness;
    return true;
}

float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self) {
    return self->current_brightness;
}

uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self) { return self->core.width; }
uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self) { return self->core.height; }
uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int32_t rotation) {
    // The core exchanges width and height with the axes and re-attaches
    // the root group to the new transform.
    displayio_display_core_set_rotation(&self->core, rotation);
    // Restarted after the rotation, so the console is laid out for the new width and height, which
    // a quarter turn exchanges.
    supervisor_stop_terminal();
    supervisor_start_terminal(self->core.width, self->core.height);
}

ov_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self) { return self->bus.bus; }

displayio_group_t *common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self) {
    return self->core.current_group;
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, displayio_group_t *root) {
    return displayio_display_core_set_root_group(&self->core, root);
}

void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint32_t *buffer) {
    // Segments of the row, so the coverage mask stays small on any width.
    constexpr uint16_t kSegment = 256;
    uint32_t mask[kSegment / 32 + 1];
    uint16_t width = self->core.width;
    // Two bytes per pixel, rounded up to whole 32-bit words: a width of 5 clears 12 bytes, not 10.
    memset(buffer, 0, ((size_t)width * 2 + 3) / 4 * 4);
    for (uint32_t x = 0; x < width; x += kSegment) {
        // The last segment is cut at the panel edge: a width of 320 gives 0 to 256 and then 256 to
        // 320.
        uint32_t end = x + kSegment < width ? x + kSegment : width;
        displayio_area_t area = {(int16_t)x, (int16_t)y, (int16_t)end, (int16_t)(y + 1), nullptr};
        // The mask covers one segment, so it must be cleared each time or the previous segment's
        // coverage would carry over.
        memset(mask, 0, sizeof mask);
        // Each word holds two pixels, so x / 2 is the word offset; the segment starting at 256
        // begins at word 128. The segment size must stay even for this to be exact.
        displayio_display_core_fill_area(&self->core, &area, mask, buffer + x / 2);
    }
}
