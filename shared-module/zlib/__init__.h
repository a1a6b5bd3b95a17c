// Module zlib's portable layer: one-shot decompression through zlib's
// inflate, all of whose memory comes from the interpreter heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The decompressed form of len bytes at data as a new bytearray.  wbits
// follows zlib: 8..15 a zlib stream with that window (0: the header's),
// -8..-15 raw Deflate, 16 plus a window a gzip stream, 32 plus a window
// either header.  A negative status of the decoder raises ValueError(status)
// (-4 for a checksum mismatch); running out of heap raises MemoryError.
ov_obj_t common_hal_zlib_decompress(const uint8_t *data, size_t len, ov_int_t wbits);
