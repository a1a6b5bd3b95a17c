// The bus side of a bus-driven display: a table of bus operations bound
// to the bus kind, the controller's addressing settings, the address
// window and the band-by-band refresh that sends pixels over the bus.
//
// Invariant: the refresh only sends inside a transaction the bus granted;
// a bus another user holds makes the refresh stop (and try again on a
// later tick), never wait or write over that user's traffic.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

enum display_byte_type_t : uint8_t { DISPLAY_COMMAND = 0, DISPLAY_DATA = 1 };
enum display_chip_select_behavior_t : uint8_t { CHIP_SELECT_UNTOUCHED = 0, CHIP_SELECT_TOGGLE_EVERY_BYTE = 1 };

// The operations of one bus kind.
struct displayio_display_bus_ops_t {
    void (*bus_reset)(ov_obj_t bus);
    bool (*bus_free)(ov_obj_t bus);
    bool (*begin_transaction)(ov_obj_t bus);
    void (*send)(ov_obj_t bus, display_byte_type_t data_type, display_chip_select_behavior_t chip_select,
                 const uint8_t *data, uint32_t length);
    void (*end_transaction)(ov_obj_t bus);
    void (*flush)(ov_obj_t bus); // may be null
    void (*collect_ptrs)(ov_obj_t bus);
};

// "none" for the optional cursor and brightness commands.
constexpr uint16_t DISPLAYIO_NO_COMMAND = 0x100;

struct displayio_display_bus_t {
    ov_obj_t bus; // the bus object
    const displayio_display_bus_ops_t *ops;
    uint16_t ram_width, ram_height; // controller RAM; above 255 means 16-bit coordinates
    int16_t colstart, rowstart;     // visible window inside the RAM
    uint16_t column_command, row_command;
    uint16_t set_current_column_command, set_current_row_command; // DISPLAYIO_NO_COMMAND: none
    bool data_as_commands;
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

void displayio_display_bus_construct(displayio_display_bus_t *self, ov_obj_t bus,
                                     const displayio_display_bus_ops_t *ops, uint16_t ram_width, uint16_t ram_height,
                                     int16_t colstart, int16_t rowstart, uint16_t set_column_command,
                                     uint16_t set_row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool sh1107_addressing,
                                     bool address_little_endian);
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);
void displayio_display_bus_flush(displayio_display_bus_t *self);
// Sets the controller's column and row window to area; false when the bus
// refused a transaction.
bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area);
// Sends every changed area of the core's tree in bands, each followed by
// write_ram_command and its pixels; background(arg) runs between bands.
// False when the refresh could not start.
bool displayio_display_bus_refresh(displayio_display_bus_t *self, displayio_display_core_t *core,
                                   uint8_t write_ram_command, uint64_t now_ms, void (*background)());
