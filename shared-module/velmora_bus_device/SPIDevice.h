// A peripheral on any object with the busio.SPI methods, with its own
// settings and chip select (a DigitalInOut, or none).
#pragma once

#include <stdint.h>

#include "py/obj.h"

struct velmora_bus_device_spidevice_obj_t {
    ov_obj_base_t base;
    ov_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
    ov_obj_t chip_select; // a DigitalInOut, or None
    bool cs_active_value;
};

void common_hal_velmora_bus_device_spidevice_construct(velmora_bus_device_spidevice_obj_t *self, ov_obj_t spi,
                                                       ov_obj_t cs, bool cs_active_value, uint32_t baudrate,
                                                       uint8_t polarity, uint8_t phase, uint8_t extra_clocks);
// Locks (raising a pending interrupt), configures, asserts chip select; the SPI object.
ov_obj_t common_hal_velmora_bus_device_spidevice_enter(velmora_bus_device_spidevice_obj_t *self);
// Releases chip select, sends the extra clocks, unlocks.
void common_hal_velmora_bus_device_spidevice_exit(velmora_bus_device_spidevice_obj_t *self);
