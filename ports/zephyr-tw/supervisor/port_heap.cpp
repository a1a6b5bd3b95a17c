// The port's outer heap: one TLSF pool over the free RAM region, with the
// platform allocator as fallback.
//
// Invariant: a pointer lies inside the TLSF pool exactly when TLSF handed it
// out, so the pool's bounds alone decide which allocator takes a block back;
// tlsf_heap_used always equals the summed block sizes of live TLSF blocks.
#include "ports/zephyr-tw/supervisor/port_heap.h"

#include "py/gc.h"
#include <zephyr/sys/libc_heap.h>
#include <zephyr/linker/linker-defs.h>
#include <zephyr/sys/printk.h>

size_t tlsf_heap_used = 0;
int valid_pool_count = 0;
uint8_t *zephyr_malloc_bottom = nullptr;
uint8_t *zephyr_malloc_top = nullptr;

static tlsf_t heap = nullptr;
static pool_t first_pool = nullptr;

tlsf_t port_heap_tlsf(void) { return heap; }

void port_heap_init(void) {
    heap = nullptr;
    first_pool = nullptr;
    valid_pool_count = 0;
    tlsf_heap_used = 0;
    zephyr_malloc_bottom = nullptr;
    zephyr_malloc_top = nullptr;

    // Where does the platform allocator keep its memory? If it is inside the
    // region, the region is not ours to give away.
    void *probe = z_malloc(32);
    z_free(probe);

    struct region {
        uint8_t *start, *end;
    };
    const region regions[] = {{z_image_ram_end, z_kernel_ram_end}};
    for (const region &r : regions) {
        uint8_t *start = r.start, *end = r.end;
        size_t size = end > start ? size_t(end - start) : 0;
        if (size < 1024) {
            printk("Skipping region because the linker filled it up.\n");
            continue;
        }
        uint8_t *p = static_cast<uint8_t *>(probe);
        if (p >= start && p < end) {
            zephyr_malloc_bottom = start;
            zephyr_malloc_top = end;
            printk("Skipping region because Zephyr malloc is within bounds\n");
            continue;
        }
        printk("Init heap at %p - %p with size %d\n", start, end, int(size));
        if (valid_pool_count == 0) {
            heap = tlsf_create_with_pool(start, size, tarndisk_max_ram_size);
            if (!heap) continue;
            first_pool = tlsf_get_pool(heap);
        } else if (!tlsf_add_pool(heap, start + 4, size - 4)) {
            continue;
        }
        valid_pool_count++;
    }
}

// Whether TLSF owns ptr. The recorded platform-allocator range only exists
// when there is no pool, so it cannot tell a fallback block apart once the
// pool has run full; the pool's own bounds can.
static bool from_pool(const void *ptr) { return heap && tlsf_pool_contains(heap, ptr); }

void *port_malloc(size_t size, bool dma_capable) {
    if (heap) {
        void *p = tlsf_malloc(heap, size);
        if (p) {
            tlsf_heap_used += tlsf_block_size(p);
            return p;
        }
    }
    return z_malloc(size);
}

void port_free(void *ptr) {
    if (!ptr) return;
    if (!from_pool(ptr)) {
        z_free(ptr);
        return;
    }
    tlsf_heap_used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (!ptr) return port_malloc(size, dma_capable);
    if (size == 0) {
        port_free(ptr);
        return nullptr;
    }
    if (!from_pool(ptr)) return z_realloc(ptr, size);
    size_t old_size = tlsf_block_size(ptr);
    void *p = tlsf_realloc(heap, ptr, size);
    if (p) tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(p);
    return p;
}

static void note_largest_free(void *ptr, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) *largest = size;
}

size_t port_heap_get_largest_free_size(void) {
    if (!heap) return 0x10000;
    size_t largest = 0;
    tlsf_walk_pool(first_pool, note_largest_free, &largest);
    return tlsf_fit_size(heap, largest);
}

size_t port_heap_region_size_for(const size_t *requests, size_t n) {
    size_t bytes = tlsf_create_size_for(requests, n, tarndisk_max_ram_size);
    // The region's start need not be aligned: up to 7 bytes are lost to that.
    return bytes == 0 ? 0 : bytes + 8;
}

// The interpreter heap asks the same question when it grows.
size_t gc_get_max_new_split(void) { return port_heap_get_largest_free_size(); }
