// The port's outer heap: memory that outlives a run or exists without an
// interpreter (the interpreter's own heap areas and frame stack, the saved
// traceback, driver buffers).
//
// The RAM between the end of the image's static data and the end of kernel
// RAM is one TLSF pool; the platform allocator is the fallback when that
// pool is missing or full. Invariant: every block handed out belongs to
// exactly one of the two allocators and goes back to the one it came from;
// tlsf_heap_used is the sum of the block sizes of all TLSF blocks handed out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/tlsf/tlsf.h"
#include "py/obj.h"
#include "supervisor/port.h"

// The largest pool the TLSF index is sized for: the board's RAM region.
constexpr size_t tarndisk_max_ram_size = 0x70000;

extern size_t tlsf_heap_used;         // bytes of all TLSF blocks handed out (block sizes)
extern int valid_pool_count;          // TLSF pools made from the RAM regions
extern uint8_t *zephyr_malloc_bottom; // set when the platform allocator lives in the region
extern uint8_t *zephyr_malloc_top;

// Build the heap from the RAM region; safe to call again after a reset
// (starts a fresh heap and forgets every earlier block).
void port_heap_init(void);

// A block of at least size bytes, or null. dma_capable is accepted and
// ignored: all RAM of this board can be a DMA target.
void *port_malloc(size_t size, bool dma_capable = false);
// Null is ignored.
void port_free(void *ptr);
// Null ptr acts as port_malloc; size 0 frees and returns null. A block keeps
// its allocator. On failure returns null and the old block stays valid.
void *port_realloc(void *ptr, size_t size, bool dma_capable = false);

// The largest request that port_malloc can surely satisfy from the pool
// (0x10000 when there is no pool).
size_t port_heap_get_largest_free_size(void);
// The size of a RAM region whose fresh outer heap serves these n requests
// in this order (as start_vm makes them), counting the allocator's records
// and rounding; 0 when no region can.
size_t port_heap_region_size_for(const size_t *requests, size_t n);

// Free an object that may live on either heap (None is ignored).
void tarndisk_free_obj(ov_obj_t obj);

// The TLSF instance (null without a pool); for diagnostics and tests.
tlsf_t port_heap_tlsf(void);
