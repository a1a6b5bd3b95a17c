// The allocation front end: the m_* entry points map their needs (raise or
// not, scanned or not, finalised or not) onto the collector's flags, and
// raise MemoryError when the heap cannot serve them.
//
// Invariant: every block handed out is zeroed; a block is scanned by the
// collector exactly when M_ALLOC_SCANNED was asked for; a zero-byte request
// yields NULL and never raises.
#include "py/gc.h"
#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/runtime.h"

void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    if (flags & M_ALLOC_FINALISED) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_ALLOC_SCANNED)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_ALLOC_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) { return m_malloc_helper(num_bytes, M_ALLOC_RAISE | M_ALLOC_SCANNED); }
void *m_malloc0(size_t num_bytes) { return m_malloc_helper(num_bytes, M_ALLOC_RAISE | M_ALLOC_SCANNED); }
void *m_malloc_maybe(size_t num_bytes) { return m_malloc_helper(num_bytes, M_ALLOC_SCANNED); }
void *m_malloc_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, M_ALLOC_RAISE); }
void *m_malloc_maybe_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, 0); }

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *moved = gc_realloc(ptr, new_num_bytes, true);
    if (moved == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return moved;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        ov_raise_msg_varg(&ov_type_MemoryError, "memory allocation failed, heap is locked");
    }
    ov_raise_msg_varg(&ov_type_MemoryError, "memory allocation failed, allocating %u bytes", (unsigned)num_bytes);
}

void *ov_obj_malloc_helper(size_t num_bytes, const ov_obj_type_t *type) {
    ov_obj_base_t *base = (ov_obj_base_t *)m_malloc_helper(num_bytes, M_ALLOC_RAISE | M_ALLOC_SCANNED);
    base->type = type;
    return base;
}

void *ov_obj_malloc_with_finaliser_helper(size_t num_bytes, const ov_obj_type_t *type) {
    ov_obj_base_t *base =
        (ov_obj_base_t *)m_malloc_helper(num_bytes, M_ALLOC_RAISE | M_ALLOC_SCANNED | M_ALLOC_FINALISED);
    base->type = type;
    return base;
}
