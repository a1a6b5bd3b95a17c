// A display bus over I2C for SSD1306-type controllers: every transfer is
// one I2C write whose control bytes say command (0x80 before each byte) or
// data (0x40 before the run).  The record lives in the display-bus slot.
//
// Invariants: bus points at the program's I2C object during a run, or at
// inline_bus once the hand-over at the end of a run moved a heap object
// there; reset is a DigitalInOut stored here (base type None when there is
// no reset line).  A transaction holds the I2C lock.
#pragma once

#include <cstdint>

#include "ports/zephyr-tw/common-hal/busio/I2C.h"
#include "ports/zephyr-tw/common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"
#include "shared-module/displayio/display_bus.h"

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    ov_obj_base_t base;
    busio_i2c_obj_t *bus;
    busio_i2c_obj_t inline_bus;
    digitalio_digitalinout_obj_t reset; // base.type None: no reset line
    uint16_t address;
};

extern const displayio_display_bus_ops_t i2cdisplaybus_i2cdisplaybus_display_bus_ops;

// Pulses the reset line (if any) and probes the address.  Raises (and
// leaves nothing claimed) when the pin is taken or nothing answers:
// ValueError "Unable to find I2C Display at %x".
void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, ov_obj_t reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_deinited(i2cdisplaybus_i2cdisplaybus_obj_t *self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ov_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ov_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ov_obj_t self);
void common_hal_i2cdisplaybus_i2cdisplaybus_send(ov_obj_t self, display_byte_type_t data_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t length);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ov_obj_t self);
void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(ov_obj_t self);
// End of a run: a heap I2C object is copied into inline_bus.
void i2cdisplaybus_i2cdisplaybus_move_off_heap(i2cdisplaybus_i2cdisplaybus_obj_t *self);
