// An I2C peripheral at one address on any object with the busio.I2C
// methods; the methods are looked up by name at every call, so a bus
// written in Python works too.
#pragma once

#include <stdint.h>

#include "py/obj.h"

struct velmora_bus_device_i2cdevice_obj_t {
    ov_obj_base_t base;
    ov_obj_t i2c;
    uint8_t device_address;
};

void common_hal_velmora_bus_device_i2cdevice_construct(velmora_bus_device_i2cdevice_obj_t *self, ov_obj_t i2c,
                                                       uint8_t device_address);
// Takes the bus, running background work between tries; a pending
// interrupt ends the loop without the lock (it is raised at the next check).
void common_hal_velmora_bus_device_i2cdevice_lock(velmora_bus_device_i2cdevice_obj_t *self);
void common_hal_velmora_bus_device_i2cdevice_unlock(velmora_bus_device_i2cdevice_obj_t *self);
// ValueError "No I2C device at address: 0x%x" when nothing answers.
void common_hal_velmora_bus_device_i2cdevice_probe_for_device(velmora_bus_device_i2cdevice_obj_t *self);
