// FourWire: SPI transactions for a display, with the data/command line
// sampled per byte, chip select held low for a transaction (or toggled per
// byte when the controller latches on it), and 9-bit words packed into
// bytes when there is no data/command line.
#include "shared-module/fourwire/FourWire.h"

#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/displayio/bus_line.h"

// Carries commands and pixel data to a panel over SPI, reached by display code through this table.
// A transaction runs begin, any number of sends, then end: begin takes the SPI lock and selects
// the panel, send relies on both, and end undoes them. Without a command line, send packs the
// data/command bit into the stream as 9-bit words. A null bus marks a released record, which begin
// and send refuse. At the end of a run, the SPI object and lines are moved off the heap so the bus
// can go on working.
const displayio_display_bus_ops_t fourwire_fourwire_display_bus_ops = {
    [](ov_obj_t bus) { common_hal_fourwire_fourwire_reset(bus); },
    common_hal_fourwire_fourwire_bus_free,
    common_hal_fourwire_fourwire_begin_transaction,
    common_hal_fourwire_fourwire_send,
    common_hal_fourwire_fourwire_end_transaction,
    nullptr,
    common_hal_fourwire_fourwire_collect_ptrs,
};

static fourwire_fourwire_obj_t *of(ov_obj_t self) { return ov_obj_to_ptr<fourwire_fourwire_obj_t>(self); }

// Used both by deinit and by a construct that failed halfway; the own flags go along because only
// lines made here are to be freed.
static void release_lines(fourwire_fourwire_obj_t *self) {
    displayio_bus_line_release(&self->command, &self->own_command);
    displayio_bus_line_release(&self->chip_select, &self->own_chip_select);
    displayio_bus_line_release(&self->reset, &self->own_reset);
}

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ov_obj_t command,
                                            ov_obj_t chip_select, ov_obj_t reset, uint32_t baudrate, uint8_t polarity,
                                            uint8_t phase) {
    self->bus = spi;
    self->frequency = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    // Set before anything can raise, so that release_lines finds a defined value in each line,
    // whichever of the calls below fails.
    self->command = self->chip_select = self->reset = ov_const_none;
    self->own_command = self->own_chip_select = self->own_reset = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        self->command = displayio_bus_line_make(command, OV_QSTR_command, true, &self->own_command);
        self->reset = displayio_bus_line_make(reset, OV_QSTR_reset, true, &self->own_reset);
        self->chip_select = displayio_bus_line_make(chip_select, OV_QSTR_chip_select, true, &self->own_chip_select);
        nlr_pop();
    } else {
        release_lines(self);
        // Passes the same exception on to the caller once the lines made so far are released.
        nlr_jump(nlr.ret_val);
    }
    common_hal_fourwire_fourwire_reset(ov_obj_from_ptr(self));
}

bool common_hal_fourwire_fourwire_deinited(fourwire_fourwire_obj_t *self) { return self->bus == nullptr; }

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    if (self->bus == &self->inline_bus) {
        // The copy is the only user of the controller now; nobody else can
        // hold its lock, and it is not handed back to anyone.
        common_hal_busio_spi_unlock(self->bus);
    }
    // A null bus is the released mark that deinited, begin_transaction, bus_free and send test.
    self->bus = nullptr;
    release_lines(self);
}

bool common_hal_fourwire_fourwire_reset(ov_obj_t obj) {
    fourwire_fourwire_obj_t *self = of(obj);
    if (self->reset == ov_const_none) {
        return false;
    }
    // Reset is active low: 1 ms low, then 1 ms high before the caller may talk to the controller.
    displayio_bus_line_set(self->reset, false);
    common_hal_mcu_delay_us(1000);
    displayio_bus_line_set(self->reset, true);
    common_hal_mcu_delay_us(1000);
    return true;
}

// Takes the lock and gives it straight back, so the answer holds only for that moment;
// begin_transaction therefore tries the lock again itself.
bool common_hal_fourwire_fourwire_bus_free(ov_obj_t obj) {
    fourwire_fourwire_obj_t *self = of(obj);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_spi_unlock(self->bus);
    return true;
}

bool common_hal_fourwire_fourwire_begin_transaction(ov_obj_t obj) {
    fourwire_fourwire_obj_t *self = of(obj);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    // Applied under the lock for each transaction, since another user of the same SPI object may
    // have left other settings.
    common_hal_busio_spi_configure(self->bus, self->frequency, self->polarity, self->phase, 8);
    // Selected only after the clock settings are in place, so the panel does not take a polarity
    // change for a clock edge.
    displayio_bus_line_set(self->chip_select, false);
    return true;
}

// Ends with the line low, so the panel stays selected for the rest of the transaction.
static void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    displayio_bus_line_set(self->chip_select, true);
    common_hal_mcu_delay_us(1);
    displayio_bus_line_set(self->chip_select, false);
}

// 9-bit words (the data/command bit, then the byte from its top bit) packed
// back to back into bytes, written in chunks of the staging buffer.
static void send_nine_bit(fourwire_fourwire_obj_t *self, uint8_t dc, const uint8_t *data, uint32_t length) {
    uint8_t out[64];
    size_t used = 0;
    auto put = [&](uint8_t b) {
        // Flushes before adding, not after, so at least one byte is left for the final write.
        if (used == sizeof out) {
            common_hal_busio_spi_write(self->bus, out, used);
            used = 0;
        }
        out[used++] = b;
    };
    uint8_t previous = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < length; i++) {
        // k is how many low bits of this byte do not fit and wait in previous. With dc 1 and data
        // A5 3C, the first byte out is 80 | 52 = D2, the second 80 | 40 | 0F = CF, and the two
        // bits left over go out as 00.
        k = (i + 1) % 8;
        uint8_t b = data[i];
        if (k != 0) {
            put((uint8_t)((previous << (9 - k)) | (dc << (8 - k)) | (b >> k)));
        } else {
            // At the eighth word seven bits are waiting; with the data/command bit they fill one
            // byte, and the data byte then goes out whole. Eight words thus take exactly nine
            // bytes.
            put((uint8_t)((previous << 1) | dc));
            put(b);
        }
        previous = b;
    }
    // The leftover bits move to the top and zeros fill the rest: two words are 18 bits, sent as
    // 24.
    if (k != 0) {
        put((uint8_t)(previous << (8 - k)));
    }
    common_hal_busio_spi_write(self->bus, out, used);
    if (self->chip_select != ov_const_none) {
        // Separates the padded tail from the words of the next send.
        pulse_chip_select(self);
    }
}

void common_hal_fourwire_fourwire_send(ov_obj_t obj, display_byte_type_t data_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t length) {
    fourwire_fourwire_obj_t *self = of(obj);
    if (length == 0 || self->bus == nullptr) {
        return;
    }
    if (self->command == ov_const_none) {
        send_nine_bit(self, data_type == DISPLAY_DATA ? 1 : 0, data, length);
        return;
    }
    // Set before the bytes go out, because the controller samples this line along with them.
    displayio_bus_line_set(self->command, data_type == DISPLAY_DATA);
    if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
        for (uint32_t i = 0; i < length; i++) {
            common_hal_busio_spi_write(self->bus, data + i, 1);
            pulse_chip_select(self);
        }
        return;
    }
    common_hal_busio_spi_write(self->bus, data, length);
}

void common_hal_fourwire_fourwire_end_transaction(ov_obj_t obj) {
    fourwire_fourwire_obj_t *self = of(obj);
    // Raised before the lock is given up, so bytes from the next user of the SPI bus do not reach
    // this panel.
    displayio_bus_line_set(self->chip_select, true);
    if (self->bus != nullptr) {
        common_hal_busio_spi_unlock(self->bus);
    }
}

void common_hal_fourwire_fourwire_collect_ptrs(ov_obj_t obj) {
    fourwire_fourwire_obj_t *self = of(obj);
    // inline_bus is part of this record and not a heap block, so it needs no marking.
    if (self->bus != nullptr && self->bus != &self->inline_bus) {
        gc_collect_ptr(self->bus);
    }
    displayio_bus_line_collect(self->command);
    displayio_bus_line_collect(self->chip_select);
    displayio_bus_line_collect(self->reset);
}

bool fourwire_fourwire_move_off_heap(fourwire_fourwire_obj_t *self) {
    if (self->bus != nullptr && gc_ptr_on_heap(self->bus)) {
        // The copy has to come before spi_device is cleared below, or it would hold the null
        // pointer too.
        memcpy(&self->inline_bus, self->bus, sizeof self->inline_bus);
        // The program's object must not drive the controller any more.
        self->bus->spi_device = nullptr;
        self->bus = &self->inline_bus;
    }
    // Stops at the first line that cannot be moved; the lines after it stay where they are, and
    // the caller has to release the bus.
    return displayio_bus_line_move_off_heap(&self->command, &self->own_command) &&
           displayio_bus_line_move_off_heap(&self->chip_select, &self->own_chip_select) &&
           displayio_bus_line_move_off_heap(&self->reset, &self->own_reset);
}
