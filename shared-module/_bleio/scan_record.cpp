// Encoding and decoding the scan ring's records.
#include "shared-module/_bleio/scan_record.h"

#include <cstring>

bool bleio_scan_record_put(ringbuf_t *ring, const bleio_scan_record_t *rec, const uint8_t *data, size_t len) {
    if (len > 0xFFFF || ringbuf_num_empty(ring) < len + BLEIO_SCAN_RECORD_HEADER) {
        return false;
    }
    uint8_t h[BLEIO_SCAN_RECORD_HEADER];
    h[0] = (uint8_t)((rec->connectable ? 1 : 0) | (rec->scan_response ? 2 : 0));
    for (int i = 0; i < 8; i++) {
        h[1 + i] = (uint8_t)(rec->ticks_ms >> (8 * i));
    }
    h[9] = (uint8_t)rec->rssi;
    memcpy(h + 10, rec->addr, 6);
    h[16] = rec->addr_type;
    h[17] = (uint8_t)len;
    h[18] = (uint8_t)(len >> 8);
    ringbuf_put_n(ring, h, sizeof h);
    ringbuf_put_n(ring, data, len);
    return true;
}

bool bleio_scan_record_get_header(ringbuf_t *ring, bleio_scan_record_t *rec) {
    if (ringbuf_num_filled(ring) < BLEIO_SCAN_RECORD_HEADER) {
        return false;
    }
    uint8_t h[BLEIO_SCAN_RECORD_HEADER];
    ringbuf_get_n(ring, h, sizeof h);
    rec->connectable = (h[0] & 1) != 0;
    rec->scan_response = (h[0] & 2) != 0;
    uint64_t t = 0;
    for (int i = 7; i >= 0; i--) {
        t = (t << 8) | h[1 + i];
    }
    rec->ticks_ms = t;
    rec->rssi = (int8_t)h[9];
    memcpy(rec->addr, h + 10, 6);
    rec->addr_type = h[16];
    rec->len = (uint16_t)(h[17] | (h[18] << 8));
    return true;
}
