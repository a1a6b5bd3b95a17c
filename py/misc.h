// Allocation front end on the garbage-collected heap, and small helpers
// every layer uses.
//
// m_* functions raise MemoryError on failure unless named _maybe; blocks are
// always zeroed.  "without_collect" blocks hold no pointers and are never
// scanned by the collector.
#pragma once

#include <cstddef>
#include <cstdint>

enum : unsigned {
    M_ALLOC_RAISE = 2,     // raise MemoryError on failure
    M_ALLOC_SCANNED = 4,   // the block holds pointers and is scanned
    M_ALLOC_FINALISED = 8, // run __del__ before freeing
};

void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
[[noreturn]] void m_malloc_fail(size_t num_bytes);

#define m_new(type, num) ((type *)(m_malloc(sizeof(type) * (num))))
#define m_new0(type, num) ((type *)(m_malloc0(sizeof(type) * (num))))
#define m_new_obj(type) (m_new(type, 1))
#define m_del(type, ptr, num) m_free(ptr)

#define OV_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define OV_ALIGN_UP(x, a) (((x) + (a)-1) & ~((a)-1))
