// The byte ring: single-byte and block moves with wrapping indexes.
//
// Invariant: see py/ringbuf.h; the used count alone tells full from empty,
// so every operation leaves next_write == (next_read + used) mod size.
#include "py/ringbuf.h"

#include <cstring>

#include "py/misc.h"

void ringbuf_init(ringbuf_t *r, uint8_t *buf, uint32_t size) {
    r->buf = buf;
    r->size = buf != nullptr ? size : 0;
    ringbuf_clear(r);
}

bool ringbuf_alloc(ringbuf_t *r, uint32_t size) {
    uint8_t *buf = size != 0 ? (uint8_t *)m_malloc_maybe_without_collect(size) : nullptr;
    ringbuf_init(r, buf, buf != nullptr ? size : 0);
    return buf != nullptr || size == 0;
}

void ringbuf_deinit(ringbuf_t *r) {
    if (r->buf != nullptr) {
        m_free(r->buf);
    }
    ringbuf_init(r, nullptr, 0);
}

void ringbuf_clear(ringbuf_t *r) {
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
}

int ringbuf_get(ringbuf_t *r) {
    if (r->used == 0) {
        return -1;
    }
    uint8_t c = r->buf[r->next_read];
    if (++r->next_read == r->size) {
        r->next_read = 0;
    }
    --r->used;
    return c;
}

int ringbuf_put(ringbuf_t *r, uint8_t c) {
    if (r->used == r->size) {
        return -1;
    }
    r->buf[r->next_write] = c;
    if (++r->next_write == r->size) {
        r->next_write = 0;
    }
    ++r->used;
    return 0;
}

// Block moves copy in at most two pieces: up to the end of the array, then
// from its start.
size_t ringbuf_get_n(ringbuf_t *r, uint8_t *buf, size_t len) {
    size_t n = len < r->used ? len : r->used;
    size_t first = r->size - r->next_read;
    if (first > n) {
        first = n;
    }
    if (n != 0) {
        memcpy(buf, r->buf + r->next_read, first);
        memcpy(buf + first, r->buf, n - first);
    }
    r->next_read = (uint32_t)((r->next_read + n) % (r->size != 0 ? r->size : 1));
    r->used -= (uint32_t)n;
    return n;
}

size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *buf, size_t len) {
    size_t room = r->size - r->used;
    size_t n = len < room ? len : room;
    size_t first = r->size - r->next_write;
    if (first > n) {
        first = n;
    }
    if (n != 0) {
        memcpy(r->buf + r->next_write, buf, first);
        memcpy(r->buf, buf + first, n - first);
    }
    r->next_write = (uint32_t)((r->next_write + n) % (r->size != 0 ? r->size : 1));
    r->used += (uint32_t)n;
    return n;
}
