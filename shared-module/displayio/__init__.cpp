// The display slots, release_displays, the end-of-run hand-over, the
// collector's view of the slots and the background refresh (see
// __init__.h).
#include "shared-module/displayio/__init__.h"

#include <cstring>

#include "py/gc.h"
#include "py/ovhal.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/reload.h"

// Keeps one display bus and one display in static unions and tells what each holds by the type
// pointer in its base. A builder takes a slot through the allocate functions; the type stored
// there then steers release, end-of-run reset, garbage collection and background refresh, which
// pass over a slot whose type they do not match. On release the display goes first and its bus
// second. primary_display_number records only whether the display slot is the selected one.
extern const ov_obj_type_t fourwire_fourwire_type;
extern const ov_obj_type_t i2cdisplaybus_i2cdisplaybus_type;
extern const ov_obj_type_t busdisplay_busdisplay_type;

primary_display_bus_t display_buses[1];
primary_display_t displays[1];
int8_t primary_display_number = -1;

// Null is the state at start-up and after an allocation clears the slot; None is the state after a
// release. Both count as free.
static bool slot_free(const ov_obj_base_t *base) { return base->type == nullptr || base->type == &ov_type_NoneType; }

primary_display_bus_t *allocate_display_bus_or_raise() {
    if (!slot_free(&display_buses[0].base)) {
        ov_raise_RuntimeError("Too many display busses; forgot displayio.release_displays() ?");
    }
    // Zeroing leaves the type null, so the slot still reads as free until its builder stores a
    // type; a second allocation before that would get the same memory.
    memset(&display_buses[0], 0, sizeof display_buses[0]);
    return &display_buses[0];
}

primary_display_t *allocate_display_or_raise() {
    if (!slot_free(&displays[0].base)) {
        ov_raise_RuntimeError("Too many displays");
    }
    memset(&displays[0], 0, sizeof displays[0]);
    return &displays[0];
}

void displayio_free_display_bus(primary_display_bus_t *slot) { slot->base.type = &ov_type_NoneType; }

void displayio_free_display(primary_display_t *slot) {
    slot->base.type = &ov_type_NoneType;
    if (slot == &displays[0]) {
        primary_display_number = -1;
    }
}

const displayio_display_bus_ops_t *displayio_display_bus_ops_for(ov_obj_t bus) {
    if (ov_obj_is_type(bus, &fourwire_fourwire_type)) {
        return &fourwire_fourwire_display_bus_ops;
    }
    if (ov_obj_is_type(bus, &i2cdisplaybus_i2cdisplaybus_type)) {
        return &i2cdisplaybus_i2cdisplaybus_display_bus_ops;
    }
    ov_raise_ValueError("Unsupported display bus type");
}

static busdisplay_busdisplay_obj_t *slot_busdisplay() {
    // The type is tested before the union member is used, so an empty slot gives null and callers
    // need only that one check.
    return displays[0].base.type == &busdisplay_busdisplay_type ? &displays[0].display : nullptr;
}

// Works with either slot empty: the type tests skip what is not there, and both types end as None,
// so a second call finds no bus or display to release.
void common_hal_displayio_release_displays() {
    primary_display_number = -1;
    if (busdisplay_busdisplay_obj_t *d = slot_busdisplay()) {
        busdisplay_busdisplay_release(d);
    }
    displays[0].base.type = &ov_type_NoneType;
    const ov_obj_type_t *bus_type = display_buses[0].base.type;
    if (bus_type == &fourwire_fourwire_type) {
        common_hal_fourwire_fourwire_deinit(&display_buses[0].fourwire_bus);
    } else if (bus_type == &i2cdisplaybus_i2cdisplaybus_type) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(&display_buses[0].i2cdisplay_bus);
    }
    display_buses[0].base.type = &ov_type_NoneType;
    supervisor_stop_terminal();
}

void reset_displays() {
    const ov_obj_type_t *bus_type = display_buses[0].base.type;
    // Starts true so that an empty slot or an I2C bus goes on to the display reset; only the
    // FourWire move reports whether it succeeded.
    bool bus_kept = true;
    if (bus_type == &fourwire_fourwire_type) {
        bus_kept = fourwire_fourwire_move_off_heap(&display_buses[0].fourwire_bus);
    } else if (bus_type == &i2cdisplaybus_i2cdisplaybus_type) {
        i2cdisplaybus_i2cdisplaybus_move_off_heap(&display_buses[0].i2cdisplay_bus);
    }
    if (!bus_kept) {
        // A line the bus cannot take off the heap would dangle once the heap
        // is gone: the display cannot outlive this run.
        common_hal_displayio_release_displays();
        return;
    }
    // Reached only after the bus has left the heap, so the display is reset while its bus is still
    // in place.
    if (busdisplay_busdisplay_obj_t *d = slot_busdisplay()) {
        busdisplay_busdisplay_reset(d);
    }
}

void displayio_gc_collect() {
    const ov_obj_type_t *bus_type = display_buses[0].base.type;
    if (bus_type == &fourwire_fourwire_type) {
        common_hal_fourwire_fourwire_collect_ptrs(ov_obj_from_ptr(&display_buses[0]));
    } else if (bus_type == &i2cdisplaybus_i2cdisplaybus_type) {
        common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(ov_obj_from_ptr(&display_buses[0]));
    }
    if (busdisplay_busdisplay_obj_t *d = slot_busdisplay()) {
        busdisplay_busdisplay_collect_ptrs(d);
    }
}

void displayio_background() {
    // A pending interrupt or reload skips the refresh for this call only; nothing is recorded, so
    // a later call refreshes again.
    if (ov_hal_is_interrupted() || autoreload_ready()) {
        return;
    }
    if (busdisplay_busdisplay_obj_t *d = slot_busdisplay()) {
        busdisplay_busdisplay_background(d);
    }
}

ov_obj_t common_hal_displayio_get_primary_display() {
    if (primary_display_number != 0 || slot_free(&displays[0].base)) {
        return OV_NO_OBJECT;
    }
    return ov_obj_from_ptr(&displays[0]);
}

void common_hal_displayio_set_primary_display(ov_obj_t display) {
    if (display == ov_const_none) {
        primary_display_number = -1;
        return;
    }
    // The free test is needed beside the address test: a reference to a display released earlier
    // still has the slot's address, and must be refused.
    if (slot_free(&displays[0].base) || display != ov_obj_from_ptr(&displays[0])) {
        ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", OV_QSTR_Display, OV_QSTR_AnyDisplay,
                                OV_QSTR_None, ov_obj_get_type(display)->name);
    }
    primary_display_number = 0;
}

void common_hal_displayio_auto_primary_display() {
    // Changes only an unset selection. Since -1 also stands for a None chosen earlier, a filled
    // slot is selected in that case too.
    if (primary_display_number == -1 && !slot_free(&displays[0].base)) {
        primary_display_number = 0;
    }
}
