// I2CDisplayBus: control-byte framing over I2C writes.  A long transfer is
// cut into several writes that each carry their own control bytes, which
// the controller reads as one stream, so no transfer needs a buffer larger
// than the staging one here.
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include <cstring>

#include "py/gc.h"
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"

// Connects a display driver to a controller on an I2C bus through this table, whose functions take
// the bus as a plain object and turn it back into the record. Construction pulses the optional
// reset line, probes the address under the I2C lock and sets `bus` last, so a null `bus` marks a
// record that cannot transfer. A transfer runs as begin_transaction, which takes the lock, then
// any number of sends, then end_transaction, which gives it back. At the end of a run
// move_off_heap copies a heap I2C object into the record, and deinit and the collector then treat
// it as part of the record.
const displayio_display_bus_ops_t i2cdisplaybus_i2cdisplaybus_display_bus_ops = {
    [](ov_obj_t bus) { common_hal_i2cdisplaybus_i2cdisplaybus_reset(bus); },
    common_hal_i2cdisplaybus_i2cdisplaybus_bus_free,
    common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction,
    common_hal_i2cdisplaybus_i2cdisplaybus_send,
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction,
    nullptr,
    common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs,
};

// Bytes of one I2C write: a whole band of pixels (512) and its control byte.
constexpr size_t kStagingBytes = 520;

static i2cdisplaybus_i2cdisplaybus_obj_t *of(ov_obj_t self) {
    return ov_obj_to_ptr<i2cdisplaybus_i2cdisplaybus_obj_t>(self);
}

// The type field doubles as the tag for the stored pin object, so it must be set before any code
// path can ask.
static bool has_reset(const i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    return self->reset.base.type == &digitalio_digitalinout_type;
}

// Can be called again: the first call sets the type to None, so a second one finds no line to
// deinit.
static void release_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (has_reset(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->reset);
    }
    self->reset.base.type = &ov_type_NoneType;
}

void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, ov_obj_t reset) {
    self->bus = nullptr;
    // Set before the failure paths below, since release_reset reads this type to decide whether
    // there is a pin to give back.
    self->reset.base.type = &ov_type_NoneType;
    if (reset != ov_const_none) {
        const mcu_pin_obj_t *pin = common_hal_digitalio_validate_pin(reset);
        self->reset.base.type = &digitalio_digitalinout_type;
        // The line starts high, its idle level, because the pulse in reset() is the low phase.
        if (common_hal_digitalio_digitalinout_construct(&self->reset, pin) != DIGITALINOUT_OK ||
            common_hal_digitalio_digitalinout_switch_to_output(&self->reset, true, DRIVE_MODE_PUSH_PULL) !=
                DIGITALINOUT_OK) {
            release_reset(self);
            ov_arg_error_init_failed(&ov_type_ValueError, OV_QSTR_reset);
        }
        common_hal_never_reset_pin(pin);
        // The pulse comes before the probe, so the controller is asked to answer only after it has
        // been reset. It needs no `bus`, which is still null here.
        common_hal_i2cdisplaybus_i2cdisplaybus_reset(ov_obj_from_ptr(self));
    }
    // The probe needs the bus: a program holding its lock gets told so,
    // rather than a display that looks absent or a wait that never ends.
    if (!common_hal_busio_i2c_try_lock(i2c)) {
        release_reset(self);
        ov_arg_error_in_use(OV_QSTR_i2c_bus);
    }
    bool found = common_hal_busio_i2c_probe(i2c, (uint8_t)device_address);
    // Unlocked before the result is looked at, so both outcomes leave the bus free.
    common_hal_busio_i2c_unlock(i2c);
    if (!found) {
        release_reset(self);
        ov_raise_ValueError_varg("Unable to find I2C Display at %x", (unsigned)device_address);
    }
    self->bus = i2c;
    self->address = device_address;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_deinited(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    return self->bus == nullptr;
}

// An I2C object that still belongs to the program is only forgotten. The copy in inline_bus is
// unlocked, which has to happen while `bus` still points at it.
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->bus == &self->inline_bus) {
        common_hal_busio_i2c_unlock(self->bus);
    }
    self->bus = nullptr;
    release_reset(self);
}

// Returns false when there is no reset line. Otherwise holds the line low for 4 microseconds and
// leaves it high.
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ov_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = of(obj);
    if (!has_reset(self)) {
        return false;
    }
    common_hal_digitalio_digitalinout_set_value(&self->reset, false);
    common_hal_mcu_delay_us(4);
    common_hal_digitalio_digitalinout_set_value(&self->reset, true);
    return true;
}

// Tests the lock by taking it and giving it straight back, so the answer holds only for that
// moment.
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ov_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = of(obj);
    if (self->bus == nullptr || !common_hal_busio_i2c_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_i2c_unlock(self->bus);
    return true;
}

// After true the caller holds the I2C lock and owes an end_transaction; after false it holds
// nothing.
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ov_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = of(obj);
    return self->bus != nullptr && common_hal_busio_i2c_try_lock(self->bus);
}

// Takes no lock itself, so it belongs between begin_transaction and end_transaction. The
// chip-select argument is ignored, and a length of 0 writes nothing.
void common_hal_i2cdisplaybus_i2cdisplaybus_send(ov_obj_t obj, display_byte_type_t data_type,
                                                 display_chip_select_behavior_t, const uint8_t *data, uint32_t length) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = of(obj);
    if (self->bus == nullptr) {
        return;
    }
    uint8_t out[kStagingBytes];
    if (data_type == DISPLAY_COMMAND) {
        // 0x80 before every byte: each is a command on its own.
        while (length > 0) {
            // Each command takes two bytes, so one write holds 260 of them: 300 commands go out as
            // writes of 520 and 80 bytes.
            uint32_t n = length < kStagingBytes / 2 ? length : kStagingBytes / 2;
            for (uint32_t i = 0; i < n; i++) {
                out[2 * i] = 0x80;
                out[2 * i + 1] = data[i];
            }
            common_hal_busio_i2c_write(self->bus, self->address, out, 2 * n);
            data += n;
            length -= n;
        }
        return;
    }
    while (length > 0) {
        // One byte is kept for the control byte, leaving 519 for data: 1024 bytes go out as 519
        // and then 505.
        uint32_t n = length < kStagingBytes - 1 ? length : kStagingBytes - 1;
        out[0] = 0x40;
        memcpy(out + 1, data, n);
        common_hal_busio_i2c_write(self->bus, self->address, out, n + 1);
        data += n;
        length -= n;
    }
}

void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ov_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = of(obj);
    if (self->bus != nullptr) {
        common_hal_busio_i2c_unlock(self->bus);
    }
}

// inline_bus is part of the record, so only an I2C object outside it has to be reported to the
// collector.
void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(ov_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = of(obj);
    if (self->bus != nullptr && self->bus != &self->inline_bus) {
        gc_collect_ptr(self->bus);
    }
}

// A bus that is not on the heap stays where it is, so a second call changes nothing.
void i2cdisplaybus_i2cdisplaybus_move_off_heap(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->bus != nullptr && gc_ptr_on_heap(self->bus)) {
        memcpy(&self->inline_bus, self->bus, sizeof self->inline_bus);
        // Clears the device in the old heap object, leaving the copy as the one that refers to it.
        // This must come before `bus` is redirected, or it would clear the copy instead.
        self->bus->i2c_device = nullptr;
        self->bus = &self->inline_bus;
    }
}
