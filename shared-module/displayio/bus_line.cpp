// Control lines of display buses (see bus_line.h).
#include "shared-module/displayio/bus_line.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "ports/zephyr-tw/common-hal/microcontroller/Pin.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port.h"

// Manages one control line of a display bus as an object reference paired with an owned flag,
// which says whether release must also deinit the line and free its memory. A line is made as an
// output, driven while present, and at the end of a run either replaced by a copy in port memory
// or reported as unable to move. None stands for an absent line throughout.
static digitalio_digitalinout_obj_t *plain_digitalinout(ov_obj_t line) {
    if (!ov_obj_is_type(line, &digitalio_digitalinout_type)) {
        return nullptr;
    }
    return (digitalio_digitalinout_obj_t *)ov_obj_to_ptr(line);
}

ov_obj_t displayio_bus_line_make(ov_obj_t pin_or_line, qstr arg_name, bool value, bool *owned) {
    ov_obj_t line = digitalinout_protocol_from_pin(pin_or_line, arg_name, true, true, owned);
    if (line == ov_const_none) {
        return line;
    }
    if (digitalinout_switch_to_output(line, value, DRIVE_MODE_PUSH_PULL) != DIGITALINOUT_OK) {
        // Release comes before the error is raised, so a line created here from a pin is not left
        // behind.
        displayio_bus_line_release(&line, owned);
        ov_arg_error_init_failed(&ov_type_ValueError, arg_name);
    }
    digitalio_digitalinout_obj_t *dio = plain_digitalinout(line);
    if (dio != nullptr && dio->pin != nullptr) {
        common_hal_never_reset_pin(dio->pin);
    }
    return line;
}

void displayio_bus_line_release(ov_obj_t *line, bool *owned) {
    // A line the caller supplied is only forgotten, not deinitialised. Clearing both values makes
    // a repeated release do nothing.
    if (*owned && *line != ov_const_none) {
        digitalinout_deinit(*line);
        port_free(ov_obj_to_ptr(*line));
    }
    *owned = false;
    *line = ov_const_none;
}

void displayio_bus_line_set(ov_obj_t line, bool value) {
    if (line != ov_const_none) {
        digitalinout_set_value(line, value);
    }
}

bool displayio_bus_line_move_off_heap(ov_obj_t *line, bool *owned) {
    // True here means there is nothing to move: no line, a value that is not an object pointer, or
    // an object already outside the heap.
    if (*line == ov_const_none || !ov_obj_is_obj(*line) || !gc_ptr_on_heap(ov_obj_to_ptr(*line))) {
        return true;
    }
    digitalio_digitalinout_obj_t *dio = plain_digitalinout(*line);
    if (dio == nullptr) {
        return false;
    }
    auto *copy = (digitalio_digitalinout_obj_t *)port_malloc(sizeof(digitalio_digitalinout_obj_t), false);
    if (copy == nullptr) {
        return false;
    }
    *copy = *dio;
    // The program's object dies with the heap; it must not reset the pin
    // the copy now drives when its finaliser runs.
    dio->pin = nullptr;
    *line = ov_obj_from_ptr(copy);
    *owned = true;
    // The copy is now owned, so a later release will deinit it and free its port memory.
    return true;
}

void displayio_bus_line_collect(ov_obj_t line) {
    if (line != ov_const_none && ov_obj_is_obj(line)) {
        gc_collect_ptr(ov_obj_to_ptr(line));
    }
}
