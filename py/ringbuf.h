// ringbuf_t: a byte ring of fixed size, the queue between a device's
// interrupt handler and the interpreter (UART receive, BLE buffers).
//
// Invariant: 0 <= used <= size; next_read and next_write lie below size
// (they wrap to 0 at size), and next_write == (next_read + used) mod size.
// Full is used == size, empty is used == 0, so all size bytes are usable.
//
// The ring takes no lock: used is changed by both ends.  A producer in an
// interrupt and a consumer in the interpreter thread must not call these at
// the same time; the caller masks interrupts around its own calls.
#pragma once

#include <cstddef>
#include <cstdint>

struct ringbuf_t {
    uint8_t *buf;        // size bytes (on the collected heap when from ringbuf_alloc)
    uint32_t size;       // capacity in bytes
    uint32_t used;       // bytes stored
    uint32_t next_read;  // index of the oldest byte
    uint32_t next_write; // index the next byte goes to
};

// Over the caller's buffer of size bytes.
void ringbuf_init(ringbuf_t *r, uint8_t *buf, uint32_t size);
// Over size bytes taken from the heap: false (and an unusable, empty ring)
// when there is no room.  The owner must keep r where the collector sees it.
bool ringbuf_alloc(ringbuf_t *r, uint32_t size);
// Gives back a ring from ringbuf_alloc; the ring then holds nothing.
void ringbuf_deinit(ringbuf_t *r);
void ringbuf_clear(ringbuf_t *r);

static inline uint32_t ringbuf_size(const ringbuf_t *r) { return r->size; }
static inline uint32_t ringbuf_num_filled(const ringbuf_t *r) { return r->used; }
static inline uint32_t ringbuf_num_empty(const ringbuf_t *r) { return r->size - r->used; }

// The oldest byte (0..255), or -1 when empty.
int ringbuf_get(ringbuf_t *r);
// Stores c: 0, or -1 (nothing stored) when full.
int ringbuf_put(ringbuf_t *r, uint8_t c);
// Move bytes until len are done or the ring is empty/full; return the count.
size_t ringbuf_get_n(ringbuf_t *r, uint8_t *buf, size_t len);
size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *buf, size_t len);
