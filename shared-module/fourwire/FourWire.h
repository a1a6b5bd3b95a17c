// A display bus over SPI: a data/command line (or 9-bit words when there
// is none), a chip-select line and a reset line around the board's SPI
// controller.  The record lives in the display-bus slot, never on the
// interpreter heap, so a display keeps its bus between program runs.
//
// Invariants: bus points at the program's SPI object during a run, or at
// inline_bus once the hand-over at the end of a run moved a heap object
// there; each line is None or an object with the digital I/O protocol, and
// an own_* line was made here on the outer heap and is freed here.  A
// transaction holds the SPI lock from begin_transaction to end_transaction.
#pragma once

#include <cstdint>

#include "ports/zephyr-tw/common-hal/busio/SPI.h"
#include "py/obj.h"
#include "shared-module/displayio/display_bus.h"

struct fourwire_fourwire_obj_t {
    ov_obj_base_t base;
    busio_spi_obj_t *bus;       // the SPI object in use
    busio_spi_obj_t inline_bus; // copy kept when the program's object was on the heap
    ov_obj_t command;           // data/command line, or None for 9-bit framing
    ov_obj_t chip_select;       // or None
    ov_obj_t reset;             // or None
    uint32_t frequency;
    uint8_t polarity, phase;
    bool own_command, own_chip_select, own_reset;
};

extern const displayio_display_bus_ops_t fourwire_fourwire_display_bus_ops;

// Builds the lines from pins (or line objects, or None) and resets the
// panel once.  Raises like digitalinout_protocol_from_pin; nothing it made
// is left claimed or allocated when it raises.
void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ov_obj_t command,
                                            ov_obj_t chip_select, ov_obj_t reset, uint32_t baudrate, uint8_t polarity,
                                            uint8_t phase);
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);
bool common_hal_fourwire_fourwire_deinited(fourwire_fourwire_obj_t *self);
// Pulses the reset line; false without one.
bool common_hal_fourwire_fourwire_reset(ov_obj_t self);
bool common_hal_fourwire_fourwire_bus_free(ov_obj_t self);
bool common_hal_fourwire_fourwire_begin_transaction(ov_obj_t self);
void common_hal_fourwire_fourwire_send(ov_obj_t self, display_byte_type_t data_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t length);
void common_hal_fourwire_fourwire_end_transaction(ov_obj_t self);
void common_hal_fourwire_fourwire_collect_ptrs(ov_obj_t self);
// End of a run: the SPI object and line objects that live on the
// interpreter heap are copied off it so the bus outlives the heap.  False
// when a line object cannot be copied (the caller then releases the bus).
bool fourwire_fourwire_move_off_heap(fourwire_fourwire_obj_t *self);
