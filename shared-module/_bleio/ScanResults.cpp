// The scan ring: filtered appends from the receive thread, waits and record
// reads in the interpreter.
#include "shared-module/_bleio/ScanResults.h"

#include <cstring>

#include "py/qstr.h"
#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/ovhal.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/_bleio/Address.h"
#include "shared-module/_bleio/ScanEntry.h"
#include "shared-module/_bleio/ad_structures.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

bleio_scanresults_obj_t *shared_module_bleio_new_scanresults(size_t buffer_size, ov_obj_t prefixes_obj,
                                                             const uint8_t *prefixes, size_t prefix_length,
                                                             int8_t minimum_rssi) {
    auto *self = ov_obj_malloc(bleio_scanresults_obj_t, &bleio_scanresults_type);
    self->common_hal_data = nullptr;
    self->prefixes_obj = prefixes_obj;
    self->prefixes = prefixes;
    self->prefix_length = prefix_length;
    self->minimum_rssi = minimum_rssi;
    self->active = false;
    self->done = false;
    if (!ringbuf_alloc(&self->buf, (uint32_t)buffer_size)) {
        ov_raise_msg(&ov_type_MemoryError, nullptr);
    }
    return self;
}

void shared_module_bleio_scanresults_append(bleio_scanresults_obj_t *self, uint64_t ticks_ms, bool connectable,
                                            bool scan_response, int8_t rssi, const uint8_t *peer_addr,
                                            uint8_t addr_type, const uint8_t *data, size_t len) {
    if (self->done || rssi < self->minimum_rssi) {
        return;
    }
    if (self->prefix_length != 0 &&
        !bleio_scanentry_data_matches(data, len, self->prefixes, self->prefix_length, true)) {
        return;
    }
    bleio_scan_record_t rec;
    rec.connectable = connectable;
    rec.scan_response = scan_response;
    rec.rssi = rssi;
    memcpy(rec.addr, peer_addr, 6);
    rec.addr_type = addr_type;
    rec.ticks_ms = ticks_ms;
    rec.len = (uint16_t)len;
    common_hal_mcu_disable_interrupts();
    bleio_scan_record_put(&self->buf, &rec, data, len);
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void shared_module_bleio_scanresults_set_done(bleio_scanresults_obj_t *self, bool done) {
    self->done = done;
    self->common_hal_data = nullptr;
    port_wake_main_task();
}

bool shared_module_bleio_scanresults_get_done(bleio_scanresults_obj_t *self) { return self->done; }

static uint32_t filled(bleio_scanresults_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    uint32_t n = ringbuf_num_filled(&self->buf);
    common_hal_mcu_enable_interrupts();
    return n;
}

ov_obj_t common_hal_bleio_scanresults_next(bleio_scanresults_obj_t *self) {
    while (filled(self) == 0 && !self->done && !ov_hal_is_interrupted()) {
        background_callback_run_all();
        if (filled(self) != 0 || self->done || ov_hal_is_interrupted()) {
            break;
        }
        port_interrupt_after_ticks(10);
        port_idle_until_interrupt();
    }
    if (filled(self) == 0 || ov_hal_is_interrupted()) {
        return OV_ITER_DONE;
    }
    // Objects first: an allocation may collect, and the record stays put.
    auto *entry = ov_obj_malloc(bleio_scanentry_obj_t, &bleio_scanentry_type);
    entry->address = ov_const_none;
    entry->data = ov_const_none;
    bleio_scan_record_t rec;
    common_hal_mcu_disable_interrupts();
    bleio_scan_record_get_header(&self->buf, &rec);
    common_hal_mcu_enable_interrupts();
    // The payload is read into a new bytes object of its length.
    uint8_t *payload = m_new(uint8_t, rec.len + 1u);
    common_hal_mcu_disable_interrupts();
    ringbuf_get_n(&self->buf, payload, rec.len);
    common_hal_mcu_enable_interrupts();
    entry->data = ov_obj_new_bytes(payload, rec.len);
    entry->connectable = rec.connectable;
    entry->scan_response = rec.scan_response;
    entry->rssi = rec.rssi;
    entry->time_received = rec.ticks_ms;
    entry->address = bleio_address_new(rec.addr, rec.addr_type);
    return ov_obj_from_ptr(entry);
}
