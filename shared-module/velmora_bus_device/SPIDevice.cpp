// SPIDevice's transaction frame through the bus object's methods.
#include "shared-module/velmora_bus_device/SPIDevice.h"

#include "py/objstr.h"
#include "py/ovhal.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vmstate.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/shared/background_callback.h"

// Frames a transfer on a shared SPI bus. Enter waits for the lock, applies this device's settings
// and selects it; exit undoes this in reverse, so each successful enter needs one exit. The
// settings are applied on every enter, because another user may have changed them while holding
// the bus. Construction only stores values and touches neither the bus nor chip select.
void common_hal_velmora_bus_device_spidevice_construct(velmora_bus_device_spidevice_obj_t *self, ov_obj_t spi,
                                                       ov_obj_t cs, bool cs_active_value, uint32_t baudrate,
                                                       uint8_t polarity, uint8_t phase, uint8_t extra_clocks) {
    self->spi = spi;
    self->chip_select = cs;
    self->cs_active_value = cs_active_value;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
}

// value is the pin level, not selected or unselected: with cs_active_value false, enter drives the
// pin low and exit drives it high.
static void set_cs(velmora_bus_device_spidevice_obj_t *self, bool value) {
    if (self->chip_select != ov_const_none) {
        digitalinout_set_value(self->chip_select, value);
    }
}

ov_obj_t common_hal_velmora_bus_device_spidevice_enter(velmora_bus_device_spidevice_obj_t *self) {
    ov_obj_t dest[10];
    ov_load_method(self->spi, OV_QSTR_try_lock, dest);
    while (!ov_obj_is_true(ov_call_method_n_kw(0, 0, dest))) {
        background_callback_run_all();
        // If this raises, there is nothing to undo: the lock was refused and chip select is still
        // untouched.
        ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        ov_load_method(self->spi, OV_QSTR_try_lock, dest);
    }
    ov_load_method(self->spi, OV_QSTR_configure, dest);
    dest[2] = ov_obj_new_qstr(OV_QSTR_baudrate);
    dest[3] = ov_obj_new_int_from_uint(self->baudrate);
    dest[4] = ov_obj_new_qstr(OV_QSTR_polarity);
    dest[5] = ov_obj_new_small_int(self->polarity);
    dest[6] = ov_obj_new_qstr(OV_QSTR_phase);
    dest[7] = ov_obj_new_small_int(self->phase);
    dest[8] = ov_obj_new_qstr(OV_QSTR_bits);
    dest[9] = ov_obj_new_small_int(8);
    ov_call_method_n_kw(0, 4, dest);
    // Selected only after configure, so the device is not listening while the clock settings
    // change.
    set_cs(self, self->cs_active_value);
    return self->spi;
}

void common_hal_velmora_bus_device_spidevice_exit(velmora_bus_device_spidevice_obj_t *self) {
    set_cs(self, !self->cs_active_value);
    if (self->extra_clocks > 0) {
        static const uint8_t ones[1] = {0xff};
        ov_obj_t buffer = ov_obj_new_bytes(ones, 1);
        ov_obj_t dest[3];
        // Rounds up to whole bytes: 1 to 8 clocks send one byte, 9 send two. The bus is still
        // locked here, so no other user can cut in before the clocks are out.
        for (int i = 0; i < (self->extra_clocks + 7) / 8; ++i) {
            ov_load_method(self->spi, OV_QSTR_write, dest);
            dest[2] = buffer;
            ov_call_method_n_kw(1, 0, dest);
        }
    }
    ov_obj_t dest[2];
    ov_load_method(self->spi, OV_QSTR_unlock, dest);
    ov_call_method_n_kw(0, 0, dest);
}
