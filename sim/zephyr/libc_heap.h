// The platform's fallback allocator (the board C library's malloc), used by
// the port when its outer heap cannot serve a request.  On the board it owns
// only the small pool that the C library was configured with, so it is a
// fixed 8 KiB arena (less than one first heap area and a frame stack) here too -- outside the RAM region of linker.h -- and
// running out of memory happens as it would on the board.  Blocks are
// 8-byte aligned.  Thread-safe.
#pragma once

#include <stddef.h>

#define Z_LIBC_HEAP_SIZE (8 * 1024)

// Null when the arena cannot serve the request.
void *z_malloc(size_t size);
// Null is ignored; a pointer this arena did not hand out (or already freed)
// is reported on the kernel log and ignored.
void z_free(void *ptr);
// Null ptr: z_malloc.  Size 0: z_free and null.  On failure null, and the
// old block stays valid and unchanged.
void *z_realloc(void *ptr, size_t size);

// Free bytes in the arena (payload and headers); for tests.
size_t sim_libc_heap_free_bytes(void);
