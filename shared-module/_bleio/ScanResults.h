// The results of one scan: a byte ring of records (scan_record.h) that the
// Bluetooth receive thread appends to and the interpreter drains.
//
// Invariant: the ring holds whole records only (a record is written only
// when it fits, and both sides work with interrupts masked); it never grows,
// so a flood of reports costs dropped reports, not memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/ringbuf.h"
#include "shared-module/_bleio/scan_record.h"

struct bleio_scanresults_obj_t {
    ov_obj_base_t base;      // bleio_scanresults_type
    void *common_hal_data;   // the port's scan state; null when done
    ringbuf_t buf;           // records, from the collected heap
    ov_obj_t prefixes_obj;   // keeps the prefix buffer alive, or None
    const uint8_t *prefixes; // into prefixes_obj's heap buffer
    size_t prefix_length;
    int8_t minimum_rssi;
    bool active;
    volatile bool done;
};

extern const ov_obj_type_t bleio_scanresults_type;

// A new results object with a ring of buffer_size bytes (MemoryError when
// there is no room).  prefixes must stay on the heap for the scan's life.
bleio_scanresults_obj_t *shared_module_bleio_new_scanresults(size_t buffer_size, ov_obj_t prefixes_obj,
                                                             const uint8_t *prefixes, size_t prefix_length,
                                                             int8_t minimum_rssi);
// The receive side: keeps the report when it passes the filters and fits.
void shared_module_bleio_scanresults_append(bleio_scanresults_obj_t *self, uint64_t ticks_ms, bool connectable,
                                            bool scan_response, int8_t rssi, const uint8_t *peer_addr,
                                            uint8_t addr_type, const uint8_t *data, size_t len);
void shared_module_bleio_scanresults_set_done(bleio_scanresults_obj_t *self, bool done);
bool shared_module_bleio_scanresults_get_done(bleio_scanresults_obj_t *self);
// The next ScanEntry, waiting while the ring is empty and the scan runs;
// OV_ITER_DONE when the scan is over and drained, or an interrupt is pending.
ov_obj_t common_hal_bleio_scanresults_next(bleio_scanresults_obj_t *self);
