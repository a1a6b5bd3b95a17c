// Fuzz harness of the scan ring: a stream of reports of any length and
// content appended to a ring of any size, read back between appends.  A
// finding is a record read back that differs from the one written, a
// record that was written although it did not fit, a ring left holding a
// partial record, or a read outside a buffer (the sanitizers).
//
// Input: byte 0 and 1 give the ring size (1..1024); then reports, each a
// length byte n, a flags byte (bit 0 connectable, bit 1 scan response,
// bit 2 drain the ring first), an RSSI byte and n payload bytes (cut short
// at the end of the input).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <vector>

#include "shared-module/_bleio/scan_record.h"

namespace {

struct Written {
    bleio_scan_record_t rec;
    std::vector<uint8_t> data;
};

void drain(ringbuf_t *ring, std::deque<Written> *expect) {
    bleio_scan_record_t rec;
    while (bleio_scan_record_get_header(ring, &rec)) {
        if (expect->empty()) abort();
        const Written &w = expect->front();
        if (rec.len != w.data.size() || rec.rssi != w.rec.rssi || rec.connectable != w.rec.connectable ||
            rec.scan_response != w.rec.scan_response || rec.ticks_ms != w.rec.ticks_ms ||
            rec.addr_type != w.rec.addr_type || memcmp(rec.addr, w.rec.addr, 6) != 0) {
            abort();
        }
        if (ringbuf_num_filled(ring) < rec.len) abort();
        std::vector<uint8_t> payload(rec.len);
        ringbuf_get_n(ring, payload.data(), rec.len);
        if (payload != w.data) abort();
        expect->pop_front();
    }
    if (!expect->empty() || ringbuf_num_filled(ring) != 0) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    uint32_t ring_size = 1 + ((data[0] | (data[1] << 8)) % 1024);
    std::vector<uint8_t> storage(ring_size);
    ringbuf_t ring;
    ringbuf_init(&ring, storage.data(), ring_size);
    std::deque<Written> expect;
    size_t i = 2;
    uint64_t tick = 0;
    while (i + 3 <= size) {
        size_t n = data[i];
        uint8_t flags = data[i + 1];
        Written w;
        w.rec.connectable = flags & 1;
        w.rec.scan_response = flags & 2;
        w.rec.rssi = (int8_t)data[i + 2];
        for (int k = 0; k < 6; k++) w.rec.addr[k] = (uint8_t)(tick >> k);
        w.rec.addr_type = flags >> 6;
        w.rec.ticks_ms = tick++ * 0x0101010101ull;
        i += 3;
        if (n > size - i) n = size - i;
        w.data.assign(data + i, data + i + n);
        w.rec.len = (uint16_t)n;
        i += n;
        if (flags & 4) {
            drain(&ring, &expect);
        }
        uint32_t free_before = ringbuf_num_empty(&ring);
        bool put = bleio_scan_record_put(&ring, &w.rec, w.data.data(), w.data.size());
        if (put != (free_before >= n + BLEIO_SCAN_RECORD_HEADER)) abort();
        if (!put && ringbuf_num_empty(&ring) != free_before) abort();
        if (put) expect.push_back(w);
    }
    drain(&ring, &expect);
    return 0;
}
