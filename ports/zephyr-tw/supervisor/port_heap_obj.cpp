// Freeing an object that may live on either heap: the interpreter's heap
// while it exists and holds the pointer, otherwise the outer heap.
// Invariant: None (an immediate, never a pointer) is never freed.
#include "ports/zephyr-tw/supervisor/port_heap.h"

#include "py/gc.h"

void tarndisk_free_obj(ov_obj_t obj) {
    if (obj == ov_const_none) return;
    void *ptr = reinterpret_cast<void *>(obj);
    if (gc_alloc_possible() && gc_ptr_on_heap(ptr)) {
        gc_free(ptr);
    } else {
        port_free(ptr);
    }
}
