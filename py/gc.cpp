// The garbage-collected heap: mark-and-sweep over 16-byte blocks in a list
// of areas, with a two-bit allocation table, a finaliser bit and a scan bit
// per block, conservative marking of the machine stack and registers, and a
// fixed 64-entry mark stack.  When that is full, marking goes on with a
// spill stack taken from the outer heap for the collection, so that deep
// structures cost time in proportion to their size; only when the outer
// heap has no room does it fall back to rescanning.
//
// Invariants: every allocation is a head block followed by its tail blocks,
// all inside one area; no head lies above an area's gc_last_used_block; no
// free single block lies before an area's gc_last_free_atb_index; in
// run_hint.area no free run of n blocks or more starts before
// run_hint.from[n]; when multi_hint.len is not 0, no free run of that many
// blocks or more starts in the areas from gc_last_free_area up to
// multi_hint.area, nor before block multi_hint.block of that area; outside a
// collection no block is of kind mark.  Every walk over an area's blocks is
// bounded by that area's block count, so the gap byte and the bit tables
// behind the allocation table are never read as blocks.
#include "py/gc.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/misc.h"
#include "py/map.h"
#include "py/state.h"

#if __has_include("supervisor/shared/safe_mode.h")
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"
#define TW_HAVE_SAFE_MODE 1
#endif

#if defined(TW_SANITIZED) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GC_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define GC_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define GC_POISON(p, n) ((void)(p), (void)(n))
#define GC_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Reading stack words and redzones is the point of conservative scanning.
#define GC_NO_SANITIZE __attribute__((no_sanitize_address))

constexpr size_t BYTES_PER_BLOCK = 16;
constexpr size_t WORDS_PER_BLOCK = BYTES_PER_BLOCK / sizeof(uintptr_t);
constexpr size_t BLOCKS_PER_ATB = 4; // allocation table: two bits a block
constexpr size_t BLOCKS_PER_FTB = 8; // finaliser and collect tables: one bit
constexpr uint8_t GC_POISON_BYTE = 0xAA;

enum : unsigned { AT_FREE = 0, AT_HEAD = 1, AT_TAIL = 2, AT_MARK = 3 };

// --- table access -----------------------------------------------------------------

static inline unsigned atb_get_kind(const ov_state_mem_area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}
static inline void atb_set_kind(ov_state_mem_area_t *a, size_t block, unsigned kind) {
    uint8_t &b = a->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    b = (uint8_t)((b & ~(3u << shift)) | (kind << shift));
}
static inline bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
static inline void bit_set(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] |= (uint8_t)(1u << (block % BLOCKS_PER_FTB));
}
static inline void bit_clear(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] &= (uint8_t) ~(1u << (block % BLOCKS_PER_FTB));
}

static inline size_t area_blocks(const ov_state_mem_area_t *a) { return a->gc_alloc_table_byte_len * BLOCKS_PER_ATB; }
static inline uint8_t *block_ptr(const ov_state_mem_area_t *a, size_t block) {
    return a->gc_pool_start + block * BYTES_PER_BLOCK;
}
static inline ov_state_mem_area_t *first_area() { return &ov_state_ctx.mem.area; }
static inline bool collecting() { return (ov_state_ctx.thread.gc_lock_depth & 1) != 0; }

// Where the last search for several blocks ended (see the invariant at
// the top): a later search for as many blocks or more starts there, so that
// repeated large allocations do not walk the same occupied stretch again
// and again.  Any freeing forgets it (len 0): a freed run may join one
// before the hint.
static struct {
    ov_state_mem_area_t *area;
    size_t block;
    size_t len;
} multi_hint;

// The same for runs of 2 .. RUN_HINT_SIZES blocks, in one area, per length
// (from[n] never decreases with n), so that a mix of small sizes, as
// objects and their arrays come, does not send the shorter requests back
// over what the longer ones passed.  The big hint serves longer requests.
constexpr size_t RUN_HINT_SIZES = 16;
static struct {
    ov_state_mem_area_t *area;
    size_t from[RUN_HINT_SIZES + 1];
} run_hint;

// The block count of the allocation gc_realloc last resized, so that a
// buffer grown step by step (appends) is not measured anew each time.
// Exact, because an allocation's length changes only by gc_realloc, and
// every freeing (which could end it) forgets it.
static struct {
    const void *ptr;
    size_t n_blocks;
} resized;

// Any freeing: the hints and the resized length may no longer hold.
static void clear_run_hints() {
    multi_hint.len = 0;
    run_hint.area = nullptr;
    resized.ptr = nullptr;
}

// No free run of n blocks or more (2 <= n <= RUN_HINT_SIZES) starts before
// block pos of area a.
static void note_no_run_before(ov_state_mem_area_t *a, size_t n, size_t pos) {
    if (run_hint.area != a) {
        run_hint.area = a;
        memset(run_hint.from, 0, sizeof run_hint.from);
    }
    for (size_t m = n; m <= RUN_HINT_SIZES; ++m) {
        if (run_hint.from[m] < pos) {
            run_hint.from[m] = pos;
        }
    }
}

// The bounds of all the areas' pools, and the area found last: most words
// the collector looks at lie outside the bounds, and most of the others in
// the same area as the word before.  Set again whenever the areas change.
static const uint8_t *pools_low;
static const uint8_t *pools_high;
static ov_state_mem_area_t *last_found_area;

// The most pool bytes the areas held at once since gc_init: the heap's
// share of RAM at its largest.  Kept past gc_deinit, for the host's report.
static size_t peak_pool_bytes;

static void note_areas_changed() {
    pools_low = pools_high = nullptr;
    last_found_area = first_area();
    size_t total = 0;
    for (const ov_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
        if (a->gc_pool_start == nullptr) {
            continue;
        }
        if (pools_low == nullptr || a->gc_pool_start < pools_low) {
            pools_low = a->gc_pool_start;
        }
        if (a->gc_pool_end > pools_high) {
            pools_high = a->gc_pool_end;
        }
        total += (size_t)(a->gc_pool_end - a->gc_pool_start);
    }
    if (total > peak_pool_bytes) {
        peak_pool_bytes = total;
    }
}

size_t gc_peak_pool_bytes() { return peak_pool_bytes; }

// The area whose pool holds ptr, or NULL.
static inline ov_state_mem_area_t *area_of(const void *ptr) {
    const uint8_t *p = (const uint8_t *)ptr;
    if (p < pools_low || p >= pools_high) {
        return nullptr;
    }
    ov_state_mem_area_t *a = last_found_area;
    if (p >= a->gc_pool_start && p < a->gc_pool_end) {
        return a;
    }
    for (a = first_area(); a != nullptr; a = a->next) {
        if (p >= a->gc_pool_start && p < a->gc_pool_end) {
            last_found_area = a;
            return a;
        }
    }
    return nullptr;
}

// The area and block of a pointer to the start of a block, or NULL.
static inline ov_state_mem_area_t *block_of(const void *ptr, size_t *block) {
    if (((uintptr_t)ptr & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    ov_state_mem_area_t *a = area_of(ptr);
    if (a != nullptr) {
        *block = ((const uint8_t *)ptr - a->gc_pool_start) / BYTES_PER_BLOCK;
    }
    return a;
}

// Length in blocks of the allocation whose head is at block.  Long runs of
// tails are skipped 32 at a time (a table word of 0xAA bytes), so
// asking the size of a large block does not cost a step per block.
static size_t alloc_blocks(const ov_state_mem_area_t *a, size_t block) {
    constexpr size_t BLOCKS_PER_WORD = BLOCKS_PER_ATB * sizeof(uint64_t);
    size_t end = area_blocks(a);
    size_t b = block + 1;
    while (b < end && b % BLOCKS_PER_WORD != 0) {
        if (atb_get_kind(a, b) != AT_TAIL) {
            return b - block;
        }
        ++b;
    }
    const uint8_t *table = a->gc_alloc_table_start;
    while (b + BLOCKS_PER_WORD <= end) {
        uint64_t w;
        memcpy(&w, table + b / BLOCKS_PER_ATB, sizeof w);
        if (w != 0xAAAAAAAAAAAAAAAAull) {
            break;
        }
        b += BLOCKS_PER_WORD;
    }
    while (b < end && atb_get_kind(a, b) == AT_TAIL) {
        ++b;
    }
    return b - block;
}

// A run of blocks leaves or joins the set of allocated blocks.  Freed
// memory is poisoned (for AddressSanitizer, and with a visible pattern in
// the stress build) so that a use after free shows.
static void blocks_released(ov_state_mem_area_t *a, size_t block, size_t n) {
    uint8_t *p = block_ptr(a, block);
#if TW_GC_STRESS
    memset(p, GC_POISON_BYTE, n * BYTES_PER_BLOCK);
#else
    (void)GC_POISON_BYTE;
#endif
    GC_POISON(p, n * BYTES_PER_BLOCK);
}
static void blocks_taken(ov_state_mem_area_t *a, size_t block, size_t n) {
    uint8_t *p = block_ptr(a, block);
    GC_UNPOISON(p, n * BYTES_PER_BLOCK);
    memset(p, 0, n * BYTES_PER_BLOCK);
}

// --- areas -------------------------------------------------------------------------------

// Lay out an area over [start, end): tables from start, the pool at the end.
static void setup_area(ov_state_mem_area_t *area, uint8_t *start, uint8_t *end) {
    end = (uint8_t *)((uintptr_t)end & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    size_t total = end > start ? (size_t)(end - start) : 0;
    GC_UNPOISON(start, total);
    // 528 bits describe four blocks: a table byte, four finaliser bits,
    // four collect bits and 512 bits of pool; one byte is the gap.
    size_t atb_len = total > 0 ? ((total - 1) * 8) / (8 + 4 + 4 + 8 * BLOCKS_PER_ATB * BYTES_PER_BLOCK) : 0;
    size_t bit_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    // Only a region of odd length can make the rounded-up bit tables touch
    // the pool; give such a region one table byte less.
    if (atb_len > 0 && atb_len + 1 + 2 * bit_len + atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK > total) {
        --atb_len;
        bit_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    }
    area->next = nullptr;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = start + atb_len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + bit_len;
    memset(start, 0, atb_len + 1 + 2 * bit_len);
    area->gc_pool_end = end;
    area->gc_pool_start = end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    GC_POISON(area->gc_pool_start, (size_t)(area->gc_pool_end - area->gc_pool_start));
}

void gc_init(void *start, void *end) {
    ov_state_mem_t &mem = ov_state_ctx.mem;
    memset(&mem.area, 0, sizeof(mem.area));
    setup_area(&mem.area, (uint8_t *)start, (uint8_t *)end);
    peak_pool_bytes = 0;
    clear_run_hints();
    note_areas_changed();
    mem.gc_stack_overflow = 0;
    mem.gc_last_free_area = &mem.area;
    mem.gc_auto_collect_enabled = 1;
    mem.gc_deferred_len = 0;
    ov_state_ctx.thread.gc_lock_depth = 0;
}

void gc_add(void *start, void *end) {
    ov_state_mem_area_t *area = (ov_state_mem_area_t *)start;
    GC_UNPOISON(start, sizeof(*area));
    setup_area(area, (uint8_t *)start + sizeof(*area), (uint8_t *)end);
    ov_state_mem_area_t *last = first_area();
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = area;
    note_areas_changed();
}

// Hand an added area back to the outer heap, readable again for its next owner.
static void release_area(ov_state_mem_area_t *area) {
    GC_UNPOISON(area, (size_t)(area->gc_pool_end - (uint8_t *)area));
    port_free(area);
}

bool gc_alloc_possible() { return ov_state_ctx.mem.area.gc_pool_start != nullptr; }

bool gc_ptr_on_heap(const void *ptr) { return area_of(ptr) != nullptr; }

bool gc_is_locked() { return ov_state_ctx.thread.gc_lock_depth != 0; }
void gc_lock() { ov_state_ctx.thread.gc_lock_depth += 2; }
void gc_unlock() { ov_state_ctx.thread.gc_lock_depth -= 2; }

// Bytes of an area that holds n blocks, with room for its record and for
// rounding the pool's end down to a block boundary.
static size_t compute_heap_size(size_t n_blocks) {
    size_t n = OV_ALIGN_UP(n_blocks, BLOCKS_PER_ATB);
    size_t size = n * BYTES_PER_BLOCK + n / BLOCKS_PER_ATB + 2 * ((n + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB) + 68;
    return size & ~(BYTES_PER_BLOCK - 1);
}

// Take a further area from the outer heap, big enough for n_blocks and
// about as big as the heap so far.
static bool try_add_area(size_t n_blocks) {
    size_t need = compute_heap_size(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (need > avail) {
        return false;
    }
    size_t have = 0;
    for (ov_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
        have += area_blocks(a);
    }
    size_t size = compute_heap_size(have);
    if (size < need) {
        size = need;
    }
    if (size > avail) {
        size = avail;
    }
    uint8_t *region = (uint8_t *)port_malloc(size, false);
    if (region == nullptr) {
        return false;
    }
    gc_add(region, region + size);
    return true;
}

// --- allocation -----------------------------------------------------------------------

[[noreturn]] static void gc_alloc_outside_vm() {
#ifdef TW_HAVE_SAFE_MODE
    reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
#else
    fprintf(stderr, "Heap allocation when VM not running.\n");
    abort();
#endif
}

// First fit from gc_last_free_area on (or from the hint); returns the run's
// last block.
static ov_state_mem_area_t *find_free_run(size_t n_blocks, size_t *end_block, size_t *n_free_out) {
    ov_state_mem_area_t *a = ov_state_ctx.mem.gc_last_free_area;
    bool hinted = n_blocks > RUN_HINT_SIZES && multi_hint.len != 0 && n_blocks >= multi_hint.len;
    if (hinted) {
        a = multi_hint.area;
    }
    for (; a != nullptr; a = a->next) {
        size_t len = a->gc_alloc_table_byte_len;
        size_t end = len * BLOCKS_PER_ATB;
        size_t b = a->gc_last_free_atb_index * BLOCKS_PER_ATB;
        if (hinted && a == multi_hint.area && multi_hint.block > b) {
            // A run starting before the hint is shorter than n_blocks, so
            // counting from the hint misses none long enough.
            b = multi_hint.block;
        }
        if (n_blocks > 1 && a == run_hint.area) {
            size_t from = run_hint.from[n_blocks < RUN_HINT_SIZES ? n_blocks : RUN_HINT_SIZES];
            if (from > b) {
                b = from;
            }
        }
        size_t n_free = 0;
        const uint8_t *table = a->gc_alloc_table_start;
        while (b < end) {
            uint8_t byte = table[b / BLOCKS_PER_ATB];
            if (b % BLOCKS_PER_ATB == 0) {
                if (byte == 0 && n_free + BLOCKS_PER_ATB < n_blocks) {
                    n_free += BLOCKS_PER_ATB; // four free blocks that cannot finish the run
                    b += BLOCKS_PER_ATB;
                    continue;
                }
                if (((byte | (byte >> 1)) & 0x55) == 0x55) {
                    n_free = 0; // four blocks in use
                    b += BLOCKS_PER_ATB;
                    continue;
                }
            }
            if (((byte >> (2 * (b % BLOCKS_PER_ATB))) & 3) == AT_FREE) {
                if (++n_free >= n_blocks) {
                    *end_block = b;
                    *n_free_out = n_free;
                    if (n_blocks > RUN_HINT_SIZES) {
                        multi_hint = {a, b + 1, n_blocks};
                    } else if (n_blocks > 1) {
                        note_no_run_before(a, n_blocks, b + 1);
                    }
                    return a;
                }
            } else {
                n_free = 0;
            }
            ++b;
        }
        if (n_blocks == 1) {
            // Nothing free in this area at all; any index keeps the invariant.
            a->gc_last_free_atb_index = (len + 1) / BLOCKS_PER_ATB;
        } else if (n_blocks > RUN_HINT_SIZES) {
            multi_hint = {a, end, n_blocks};
        } else {
            note_no_run_before(a, n_blocks, end);
        }
    }
    return nullptr;
}

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_blocks == 0 || ov_state_ctx.thread.gc_lock_depth != 0) {
        return nullptr;
    }
    ov_state_mem_t &mem = ov_state_ctx.mem;
    if (mem.gc_last_free_area == nullptr) {
        gc_alloc_outside_vm();
    }
#if TW_GC_STRESS
    if (mem.gc_auto_collect_enabled) {
        gc_collect();
    }
#endif
    bool collected = !mem.gc_auto_collect_enabled;
    bool added = false;
    ov_state_mem_area_t *area;
    size_t end_block = 0, n_free = 0;
    for (;;) {
        area = find_free_run(n_blocks, &end_block, &n_free);
        if (area != nullptr) {
            break;
        }
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (!added && try_add_area(n_blocks)) {
            added = true;
        } else {
            return nullptr;
        }
    }

    size_t start_block = end_block + 1 - n_blocks;
    if (n_free == 1) {
        mem.gc_last_free_area = area;
        area->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    }
    if (area->gc_last_used_block < end_block) {
        area->gc_last_used_block = end_block;
    }
    atb_set_kind(area, start_block, AT_HEAD);
    for (size_t b = start_block + 1; b <= end_block; ++b) {
        atb_set_kind(area, b, AT_TAIL);
    }
    blocks_taken(area, start_block, n_blocks);
    void *ret = block_ptr(area, start_block);
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        // The type word stays zero until the caller sets it, so a collection
        // in between never runs a finaliser on a half-made object.
        *(uintptr_t *)ret = 0;
        bit_set(area->gc_finaliser_table_start, start_block);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(area->gc_collect_table_start, start_block);
    } else {
        bit_set(area->gc_collect_table_start, start_block);
    }
    return ret;
}

// Blocks [block, block + n) of an allocation become free.
static void free_blocks(ov_state_mem_area_t *area, size_t block, size_t n) {
    ov_state_mem_t &mem = ov_state_ctx.mem;
    if (area != mem.gc_last_free_area) {
        mem.gc_last_free_area = first_area();
    }
    if (block / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = block / BLOCKS_PER_ATB;
    }
    clear_run_hints();
    for (size_t i = 0; i < n; ++i) {
        atb_set_kind(area, block + i, AT_FREE);
    }
    blocks_released(area, block, n);
}

void gc_free(void *ptr) {
    if (ptr == nullptr || ov_state_ctx.thread.gc_lock_depth > 1) {
        return;
    }
    size_t block;
    ov_state_mem_area_t *area = block_of(ptr, &block);
    unsigned kind = area != nullptr ? atb_get_kind(area, block) : AT_FREE;
    // A finaliser may free a block that the running collection has marked.
    if (kind != AT_HEAD && !(kind == AT_MARK && collecting())) {
        assert(!"gc_free: not the start of a live allocation");
        return;
    }
    bit_clear(area->gc_finaliser_table_start, block);
    free_blocks(area, block, alloc_blocks(area, block));
}

size_t gc_nbytes(const void *ptr) {
    size_t block;
    ov_state_mem_area_t *area = block_of(ptr, &block);
    if (area == nullptr) {
        return 0;
    }
    unsigned kind = atb_get_kind(area, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    return alloc_blocks(area, block) * BYTES_PER_BLOCK;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (ov_state_ctx.thread.gc_lock_depth != 0) {
        return nullptr;
    }
    size_t block;
    ov_state_mem_area_t *area = block_of(ptr, &block);
    if (area == nullptr || atb_get_kind(area, block) != AT_HEAD) {
        assert(!"gc_realloc: not the start of a live allocation");
        return nullptr;
    }
    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t n_blocks = ptr == resized.ptr ? resized.n_blocks : alloc_blocks(area, block);
    // Free blocks right after it, never past the area's last block: the gap
    // byte and the finaliser table behind the allocation table read as free.
    size_t end = area_blocks(area);
    size_t n_free = 0;
    for (size_t b = block + n_blocks; b < end && n_blocks + n_free < new_blocks; ++b) {
        if (atb_get_kind(area, b) != AT_FREE) {
            break;
        }
        ++n_free;
    }

    if (new_blocks == n_blocks) {
        resized = {ptr, n_blocks};
        return ptr;
    }
    if (new_blocks < n_blocks) {
        free_blocks(area, block + new_blocks, n_blocks - new_blocks);
        resized = {ptr, new_blocks};
        return ptr;
    }
    if (new_blocks <= n_blocks + n_free) {
        for (size_t b = block + n_blocks; b < block + new_blocks; ++b) {
            atb_set_kind(area, b, AT_TAIL);
        }
        if (area->gc_last_used_block < block + new_blocks - 1) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        blocks_taken(area, block + n_blocks, new_blocks - n_blocks);
        resized = {ptr, new_blocks};
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    // ptr stays on this frame, so a collection inside gc_alloc keeps it.
    void *moved = gc_alloc(n_bytes, flags);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    resized = {moved, new_blocks};
    return moved;
}

// --- marking ------------------------------------------------------------------------------

// If word addresses an unmarked head, mark it and return its area.
static inline ov_state_mem_area_t *mark_if_head(uintptr_t word, size_t *block) {
    ov_state_mem_area_t *area = block_of((const void *)word, block);
    if (area != nullptr && atb_get_kind(area, *block) == AT_HEAD) {
        atb_set_kind(area, *block, AT_MARK);
        return area;
    }
    return nullptr;
}

// The mark stack's continuation for one collection, on the outer heap:
// pushes that find the fixed stack full go here.  It holds marked,
// not yet scanned heads, which need no scanning by the collector themselves.
struct mark_spill_entry_t {
    size_t block;
    ov_state_mem_area_t *area;
};
static mark_spill_entry_t *mark_spill = nullptr;
static size_t mark_spill_len = 0;
static size_t mark_spill_alloc = 0;

static bool mark_spill_push(size_t block, ov_state_mem_area_t *area) {
    if (mark_spill_len == mark_spill_alloc) {
        size_t alloc = mark_spill_alloc == 0 ? 256 : 2 * mark_spill_alloc;
        auto *grown = (mark_spill_entry_t *)port_realloc(mark_spill, alloc * sizeof(mark_spill_entry_t), false);
        if (grown == nullptr) {
            return false;
        }
        mark_spill = grown;
        mark_spill_alloc = alloc;
    }
    mark_spill[mark_spill_len++] = {block, area};
    return true;
}

static void mark_spill_release() {
    port_free(mark_spill);
    mark_spill = nullptr;
    mark_spill_len = 0;
    mark_spill_alloc = 0;
}

// Mark everything reachable from the marked head at block, depth first.
// Words are examined from the last to the first, so that in a list whose
// nodes hold a value and then the next node, the value is scanned before
// the walk moves on and the stack stays shallow.  Children that hold no
// pointers are marked and never stacked.  A push that neither stack takes
// leaves the child marked but unscanned and asks for a rescan.
static void mark_subtree(ov_state_mem_area_t *area, size_t block) {
    ov_state_mem_t &mem = ov_state_ctx.mem;
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n_words = alloc_blocks(area, block) * WORDS_PER_BLOCK;
            const uintptr_t *words = (const uintptr_t *)block_ptr(area, block);
            for (size_t i = n_words; i-- > 0;) {
                size_t child;
                ov_state_mem_area_t *child_area = mark_if_head(words[i], &child);
                if (child_area == nullptr || !bit_get(child_area->gc_collect_table_start, child)) {
                    continue;
                }
                if (sp < OV_GC_MARK_STACK_LEN) {
                    mem.gc_block_stack[sp] = child;
                    mem.gc_area_stack[sp] = child_area;
                    ++sp;
                } else if (!mark_spill_push(child, child_area)) {
                    mem.gc_stack_overflow = 1;
                }
            }
        }
        if (sp > 0) {
            --sp;
            block = mem.gc_block_stack[sp];
            area = mem.gc_area_stack[sp];
        } else if (mark_spill_len > 0) {
            --mark_spill_len;
            block = mark_spill[mark_spill_len].block;
            area = mark_spill[mark_spill_len].area;
        } else {
            return;
        }
    }
}

static void mark_root_word(uintptr_t word) {
    size_t block;
    ov_state_mem_area_t *area = mark_if_head(word, &block);
    if (area != nullptr) {
        mark_subtree(area, block);
    }
}

// Roots may lie anywhere, the machine stack included, so the words are read
// without the address checker.
GC_NO_SANITIZE void gc_collect_root(void **ptrs, size_t len) {
    const volatile uintptr_t *words = (const volatile uintptr_t *)ptrs;
    for (size_t i = 0; i < len; ++i) {
        mark_root_word(words[i]);
    }
}

void gc_collect_ptr(void *ptr) { mark_root_word((uintptr_t)ptr); }

void gc_collect_start() {
    assert(!collecting() && "a collection is already running");
    ov_state_ctx.thread.gc_lock_depth |= 1;
    ov_state_ctx.mem.gc_stack_overflow = 0;
    ++ov_name_dict_epoch; // blocks freed now may come back as other dictionaries
    gc_collect_root((void **)&ov_state_ctx.roots, sizeof ov_state_ctx.roots / sizeof(void *));
    gc_collect_root((void **)ov_state_ctx.mem.gc_deferred, ov_state_ctx.mem.gc_deferred_len);
    uint8_t *ps = ov_state_ctx.thread.pystack_start;
    if (ps != nullptr && ov_state_ctx.thread.pystack_cur > ps) {
        gc_collect_root((void **)ps, (size_t)(ov_state_ctx.thread.pystack_cur - ps) / sizeof(void *));
    }
}

// Spill the callee-saved registers into a word array on this frame (setjmp
// would mangle some of them), then scan the array and every word from the
// stack pointer up to the top of the interpreter's stack.
GC_NO_SANITIZE __attribute__((noinline)) static void gc_collect_regs_and_stack() {
    volatile uintptr_t regs[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
#if defined(__i386__)
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n\t"
        "movl %%esi, 4(%0)\n\t"
        "movl %%edi, 8(%0)\n\t"
        "movl %%ebp, 12(%0)\n\t"
        "movl %%esp, 16(%0)\n\t"
        :
        : "r"(regs)
        : "memory");
    uintptr_t sp = regs[4];
#elif defined(__arm__)
    __asm__ volatile(
        "str r4, [%0, #0]\n\t"
        "str r5, [%0, #4]\n\t"
        "str r6, [%0, #8]\n\t"
        "str r7, [%0, #12]\n\t"
        "str r8, [%0, #16]\n\t"
        "str r9, [%0, #20]\n\t"
        "str r10, [%0, #24]\n\t"
        "str r11, [%0, #28]\n\t"
        "str r12, [%0, #32]\n\t"
        "str sp, [%0, #36]\n\t"
        :
        : "r"(regs)
        : "memory");
    uintptr_t sp = regs[9];
#else
#error "no register spill for this architecture"
#endif
    // The array itself may sit in a sanitizer's side frame; scan it apart.
    gc_collect_root((void **)regs, OV_ARRAY_SIZE(regs));
    uintptr_t top = (uintptr_t)ov_state_ctx.thread.stack_top;
    sp &= ~(uintptr_t)(sizeof(void *) - 1);
    if (top > sp) {
        gc_collect_root((void **)sp, (top - sp) / sizeof(void *));
    }
}

void gc_collect() {
    gc_collect_start();
    gc_collect_regs_and_stack();
    port_gc_collect();
    background_callback_gc_collect();
    displayio_gc_collect();
    common_hal_bleio_gc_collect();
    gc_collect_end();
}

static size_t mark_rescans = 0;

size_t gc_mark_rescans() { return mark_rescans; }

// Objects marked while the stack was full were never scanned: rescan every
// marked object until no push is refused.
static void rescan_after_overflow() {
    ov_state_mem_t &mem = ov_state_ctx.mem;
    while (mem.gc_stack_overflow) {
        mem.gc_stack_overflow = 0;
        ++mark_rescans;
        for (ov_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
            size_t end = area_blocks(a);
            for (size_t b = 0; b <= a->gc_last_used_block && b < end; ++b) {
                if (atb_get_kind(a, b) == AT_MARK) {
                    mark_subtree(a, b);
                }
            }
        }
    }
}

static bool finaliser_is_deferred(const void *obj) {
    const ov_obj_base_t *base = (const ov_obj_base_t *)obj;
    return base->type != nullptr && (base->type->flags & OV_TYPEBIT_DEFERRED_FINALISER) != 0;
}

// Unmarked objects whose finaliser must wait for the heap: kept alive (with what they reach) and
// queued; beyond the queue's room they just stay alive and keep their finaliser for the next
// collection, which finds them again.
static bool defer_finalisers() {
    ov_state_mem_t &mem = ov_state_ctx.mem;
    bool queued = false;
    for (ov_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
        size_t end = area_blocks(a);
        for (size_t b = 0; b <= a->gc_last_used_block && b < end; ++b) {
            if (a->gc_finaliser_table_start[b / BLOCKS_PER_FTB] == 0) {
                b |= BLOCKS_PER_FTB - 1;
                continue;
            }
            if (!bit_get(a->gc_finaliser_table_start, b) || atb_get_kind(a, b) != AT_HEAD ||
                !finaliser_is_deferred(block_ptr(a, b))) {
                continue;
            }
            atb_set_kind(a, b, AT_MARK);
            mark_subtree(a, b);
            if (mem.gc_deferred_len < OV_GC_DEFERRED_LEN) {
                mem.gc_deferred[mem.gc_deferred_len++] = (ov_obj_t)block_ptr(a, b);
                queued = true;
            }
        }
    }
    rescan_after_overflow();
    return queued;
}

void gc_keep_finaliser(ov_obj_t obj) {
    size_t block;
    ov_state_mem_area_t *area = block_of((const void *)obj, &block);
    if (area != nullptr) {
        bit_set(area->gc_finaliser_table_start, block);
    }
}

static void run_one_deferred(void *obj) {
    size_t block;
    ov_state_mem_area_t *area = block_of(obj, &block);
    if (area == nullptr) {
        return;
    }
    bit_clear(area->gc_finaliser_table_start, block);
    ov_obj_run_finaliser((ov_obj_t)obj);
}

void gc_run_deferred_finalisers() {
    ov_state_mem_t &mem = ov_state_ctx.mem;
    while (mem.gc_deferred_len > 0 && !gc_is_locked()) {
        // Off the queue first: a collection inside the finaliser then sees the object only through
        // this frame, which keeps it alive.
        void *obj = (void *)mem.gc_deferred[--mem.gc_deferred_len];
        mem.gc_deferred[mem.gc_deferred_len] = OV_NO_OBJECT;
        run_one_deferred(obj);
        gc_keep_alive(obj);
    }
}

static bool holds_deferred_finaliser(const ov_state_mem_area_t *a, size_t b) {
    return bit_get(a->gc_finaliser_table_start, b) && atb_get_kind(a, b) == AT_HEAD &&
           finaliser_is_deferred(block_ptr(a, b));
}

// Calls f(area, block) for every object that still holds a deferred finaliser.
template <typename F>
static void each_deferred_finaliser(F f) {
    for (ov_state_mem_area_t *a = first_area(); a != nullptr && a->gc_pool_start != nullptr; a = a->next) {
        size_t end = area_blocks(a);
        for (size_t b = 0; b <= a->gc_last_used_block && b < end; ++b) {
            if (a->gc_finaliser_table_start[b / BLOCKS_PER_FTB] == 0) {
                b |= BLOCKS_PER_FTB - 1;
                continue;
            }
            if (holds_deferred_finaliser(a, b)) {
                f(a, b);
            }
        }
    }
}

// The object holding a deferred finaliser with the highest rank (the newest file first: a file on
// a volume kept in another file was opened after that one, and must be stored through it), or null.
static void *next_deferred_finaliser() {
    void *best = nullptr;
    uint32_t best_rank = 0;
    each_deferred_finaliser([&](ov_state_mem_area_t *a, size_t b) {
        void *obj = block_ptr(a, b);
        uint32_t rank = gc_deferred_finaliser_rank((ov_obj_t)obj);
        if (best == nullptr || rank > best_rank) {
            best = obj;
            best_rank = rank;
        }
    });
    return best;
}

void gc_finalise_deferred_all() {
    if (!gc_alloc_possible() || collecting()) {
        return;
    }
    // Heap locks held at the end of a run must not make these finalisers fail.
    uint16_t locks = ov_state_ctx.thread.gc_lock_depth;
    ov_state_ctx.thread.gc_lock_depth = 0;
    gc_run_deferred_finalisers();
    // One object a round, searched afresh: a finaliser may allocate, collect and free areas. A
    // finaliser that keeps its finaliser loses it here (this is the last chance), so the rounds end.
    while (void *obj = next_deferred_finaliser()) {
        run_one_deferred(obj);
        size_t block;
        ov_state_mem_area_t *area = block_of(obj, &block);
        if (area != nullptr) {
            bit_clear(area->gc_finaliser_table_start, block);
        }
        gc_keep_alive(obj);
    }
    ov_state_ctx.thread.gc_lock_depth = locks;
}

// Run __del__ of every unmarked head that has one; the heap is locked by
// the collection, so finalisers cannot allocate.
static void run_finalisers() {
    for (ov_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
        size_t end = area_blocks(a);
        for (size_t b = 0; b <= a->gc_last_used_block && b < end; ++b) {
            if (a->gc_finaliser_table_start[b / BLOCKS_PER_FTB] == 0) {
                b |= BLOCKS_PER_FTB - 1; // no finaliser among these eight
                continue;
            }
            if (bit_get(a->gc_finaliser_table_start, b) && atb_get_kind(a, b) == AT_HEAD) {
                ov_obj_t obj = (ov_obj_t)block_ptr(a, b);
                if (*(uintptr_t *)obj != 0) {
                    ov_obj_run_finaliser(obj);
                }
                bit_clear(a->gc_finaliser_table_start, b);
            }
        }
    }
}

static void sweep() {
    ov_state_mem_area_t *prev = nullptr;
    ov_state_mem_area_t *a = first_area();
    while (a != nullptr) {
        ov_state_mem_area_t *next = a->next;
        size_t end = area_blocks(a);
        size_t last_used = 0;
        bool survivor = false;
        bool in_freed_run = false;
        size_t run_start = 0;
        for (size_t b = 0; b <= a->gc_last_used_block && b < end; ++b) {
            switch (atb_get_kind(a, b)) {
                case AT_HEAD:
                    atb_set_kind(a, b, AT_FREE);
                    if (!in_freed_run) {
                        in_freed_run = true;
                        run_start = b;
                    }
                    break;
                case AT_TAIL:
                    if (in_freed_run) {
                        atb_set_kind(a, b, AT_FREE);
                    } else {
                        last_used = b;
                    }
                    break;
                case AT_MARK:
                    if (in_freed_run) {
                        blocks_released(a, run_start, b - run_start);
                    }
                    atb_set_kind(a, b, AT_HEAD);
                    in_freed_run = false;
                    last_used = b;
                    survivor = true;
                    break;
                default:
                    if (in_freed_run) {
                        blocks_released(a, run_start, b - run_start);
                    }
                    in_freed_run = false;
                    break;
            }
        }
        if (in_freed_run) {
            size_t stop = a->gc_last_used_block < end ? a->gc_last_used_block + 1 : end;
            blocks_released(a, run_start, stop - run_start);
        }
        a->gc_last_used_block = last_used;
        if (a != first_area() && !survivor) {
            prev->next = next;
            release_area(a);
            note_areas_changed();
        } else {
            prev = a;
        }
        a = next;
    }
}

static void finish_collection(bool defer) {
    rescan_after_overflow();
    bool queued = defer && defer_finalisers();
    mark_spill_release(); // after the finalisers' own marking
    run_finalisers();
    sweep();
    ov_state_mem_t &mem = ov_state_ctx.mem;
    mem.gc_last_free_area = first_area();
    for (ov_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
        a->gc_last_free_atb_index = 0;
    }
    clear_run_hints();
    ov_state_ctx.thread.gc_lock_depth &= (uint16_t)~1u;
    if (queued) {
        gc_deferred_finalisers_queued();
    }
}

void gc_collect_end() { finish_collection(true); }

void gc_sweep_all() {
    assert(!collecting() && "a collection is already running");
    ov_state_ctx.thread.gc_lock_depth |= 1;
    ov_state_ctx.mem.gc_stack_overflow = 0;
    // Nothing is kept alive now: whatever is still queued is finalised (heap locked) and freed.
    ov_state_ctx.mem.gc_deferred_len = 0;
    finish_collection(false);
}

void gc_deinit() {
    ov_state_mem_t &mem = ov_state_ctx.mem;
    if (!gc_alloc_possible()) {
        return;
    }
    // Locks held at the end of a run must not keep the finalisers from running.
    ov_state_ctx.thread.gc_lock_depth = 0;
    gc_sweep_all();
    // Nothing survives a sweep without roots, so every added area is gone;
    // return any left over all the same.
    ov_state_mem_area_t *a = mem.area.next;
    while (a != nullptr) {
        ov_state_mem_area_t *next = a->next;
        release_area(a);
        a = next;
    }
    GC_UNPOISON(mem.area.gc_pool_start, (size_t)(mem.area.gc_pool_end - mem.area.gc_pool_start));
    memset(&mem.area, 0, sizeof(mem.area));
    mem.gc_last_free_area = nullptr;
    note_areas_changed();
}

// --- statistics -------------------------------------------------------------------------------

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (const ov_state_mem_area_t *a = first_area(); a != nullptr && a->gc_pool_start != nullptr; a = a->next) {
        info->total += (size_t)(a->gc_pool_end - a->gc_pool_start);
        size_t end = area_blocks(a);
        size_t run_free = 0;
        size_t len = 0; // blocks of the allocation being counted
        for (size_t b = 0; b <= end; ++b) {
            unsigned kind = b < end ? atb_get_kind(a, b) : AT_FREE;
            if (kind != AT_TAIL && len > 0) {
                // An allocation ended at the block before.
                if (len == 1) {
                    ++info->num_1block;
                } else if (len == 2) {
                    ++info->num_2block;
                }
                if (len > info->max_block) {
                    info->max_block = len;
                }
                len = 0;
            }
            if (b == end) {
                break;
            }
            if (kind == AT_FREE) {
                ++run_free;
                if (run_free > info->max_free) {
                    info->max_free = run_free;
                }
                info->free += BYTES_PER_BLOCK;
                continue;
            }
            run_free = 0;
            info->used += BYTES_PER_BLOCK;
            ++len;
        }
    }
    info->max_new_split = gc_get_max_new_split();
}
