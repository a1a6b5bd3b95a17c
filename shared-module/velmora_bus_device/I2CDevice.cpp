// I2CDevice's locking and probing through the bus object's methods.
#include "shared-module/velmora_bus_device/I2CDevice.h"

#include "py/ovhal.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// Shares a bus with other users by holding its lock while talking to it. Construction only stores
// the bus and the address, so a missing device shows up when probing, not before. Lock and unlock
// are separate calls, and a caller that has taken the bus must give it back itself.
void common_hal_velmora_bus_device_i2cdevice_construct(velmora_bus_device_i2cdevice_obj_t *self, ov_obj_t i2c,
                                                       uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

void common_hal_velmora_bus_device_i2cdevice_lock(velmora_bus_device_i2cdevice_obj_t *self) {
    ov_obj_t dest[2];
    ov_load_method(self->i2c, OV_QSTR_try_lock, dest);
    while (!ov_obj_is_true(ov_call_method_n_kw(0, 0, dest))) {
        if (ov_hal_is_interrupted()) {
            return;
        }
        background_callback_run_all();
    }
}

void common_hal_velmora_bus_device_i2cdevice_unlock(velmora_bus_device_i2cdevice_obj_t *self) {
    ov_obj_t dest[2];
    ov_load_method(self->i2c, OV_QSTR_unlock, dest);
    ov_call_method_n_kw(0, 0, dest);
}

void common_hal_velmora_bus_device_i2cdevice_probe_for_device(velmora_bus_device_i2cdevice_obj_t *self) {
    common_hal_velmora_bus_device_i2cdevice_lock(self);
    ov_obj_t dest[3];
    ov_load_method(self->i2c, OV_QSTR_probe, dest);
    dest[2] = ov_obj_new_small_int(self->device_address);
    ov_obj_t found = ov_call_method_n_kw(1, 0, dest);
    // Unlocks before the answer is tested, so that the ValueError for a missing device does not
    // leave the bus locked.
    common_hal_velmora_bus_device_i2cdevice_unlock(self);
    if (!ov_obj_is_true(found)) {
        ov_raise_ValueError_varg("No I2C device at address: 0x%x", self->device_address);
    }
}
