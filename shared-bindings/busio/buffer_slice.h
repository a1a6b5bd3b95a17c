// The byte range of a buffer slice given as start and end in elements of
// the buffer's item code.
//
// Invariant: the result always lies inside the buffer.  The bounds are
// clamped in elements and only then turned into bytes (clamping a byte
// count against an element count would let a slice of a multi-byte array
// run past its end).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct buffer_slice_t {
    uint8_t *buf; // first byte of the slice
    size_t len;   // bytes
};

// Negative start or end count from the end; end past the length is the
// length; an end before the start gives an empty slice.
void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length);
// The slice of bufinfo's buffer from start to end (elements).
buffer_slice_t buffer_slice(const ov_buffer_info_t *bufinfo, int32_t start, int32_t end);
