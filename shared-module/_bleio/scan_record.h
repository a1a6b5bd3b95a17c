// The scan ring's record: a 19-byte little-endian header (flags: bit 0
// connectable, bit 1 scan response; 8-byte millisecond tick; RSSI; 6
// address bytes; address type; 2-byte payload length n), then n bytes.
//
// Invariant: a ring written only through bleio_scan_record_put holds whole
// records, so a header read is always followed by its n payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/ringbuf.h"

constexpr size_t BLEIO_SCAN_RECORD_HEADER = 19;

struct bleio_scan_record_t {
    bool connectable;
    bool scan_response;
    int8_t rssi;
    uint8_t addr[6];
    uint8_t addr_type;
    uint64_t ticks_ms;
    uint16_t len; // payload bytes that follow
};

// Writes the record and payload when both fit; false (nothing written) else.
bool bleio_scan_record_put(ringbuf_t *ring, const bleio_scan_record_t *rec, const uint8_t *data, size_t len);
// Reads the next header; false when the ring is empty.
bool bleio_scan_record_get_header(ringbuf_t *ring, bleio_scan_record_t *rec);
