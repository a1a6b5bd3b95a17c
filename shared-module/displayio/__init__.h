// The display slot and the display-bus slot: static storage outside the
// interpreter heap where display buses and displays are built, so that a
// display keeps running after the program that made it has ended, and the
// hand-over at the end of a run that makes that safe.
//
// Invariants: a slot is free when its type is null or None; while a run's
// heap exists, every heap object a slot refers to is marked through
// displayio_gc_collect; after reset_displays nothing in either slot refers
// to the heap (the bus's SPI or I2C object and line objects were copied
// off it, and the display shows the console screen).  primary_display_number
// is 0 only while the display slot holds a display.
#pragma once

#include "py/obj.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

union primary_display_bus_t {
    ov_obj_base_t base;
    fourwire_fourwire_obj_t fourwire_bus;
    i2cdisplaybus_i2cdisplaybus_obj_t i2cdisplay_bus;
};

union primary_display_t {
    ov_obj_base_t base;
    busdisplay_busdisplay_obj_t display;
};

extern primary_display_bus_t display_buses[1];
extern primary_display_t displays[1];
extern int8_t primary_display_number; // -1 none, 0 the slot

// The free slot, cleared; RuntimeError "Too many display busses; forgot
// displayio.release_displays() ?" / "Too many displays" when taken.
primary_display_bus_t *allocate_display_bus_or_raise();
primary_display_t *allocate_display_or_raise();
// Gives a slot back after a constructor failed half way.
void displayio_free_display_bus(primary_display_bus_t *slot);
void displayio_free_display(primary_display_t *slot);

// The bus operations for a bus object; ValueError "Unsupported display bus
// type" for anything but a FourWire or I2CDisplayBus.
const displayio_display_bus_ops_t *displayio_display_bus_ops_for(ov_obj_t bus);

void common_hal_displayio_release_displays();
// End of every run, while the heap still exists.
void reset_displays();
void displayio_gc_collect();
void displayio_background();

// The display object of the primary display, or null.
ov_obj_t common_hal_displayio_get_primary_display();
// Accepts the display in the slot or None; TypeError otherwise.
void common_hal_displayio_set_primary_display(ov_obj_t display);
void common_hal_displayio_auto_primary_display();
