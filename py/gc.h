// The garbage-collected heap of 16-byte blocks: areas, allocation, marking
// from the roots, finalisers, sweep; the frame stack and the machine-stack
// guard.  (Interface only here; the layout of an area is in py/state.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/state.h"

enum : unsigned {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_DO_NOT_COLLECT = 2,
};

struct gc_info_t {
    size_t total; // pool bytes of all areas
    size_t used;
    size_t free;
    size_t max_free; // longest run of free blocks, in blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block;     // largest allocation, in blocks
    size_t max_new_split; // largest area the outer heap could still give
};

void gc_init(void *start, void *end);
void gc_add(void *start, void *end);
void gc_deinit();
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
void gc_sweep_all();
// Whole-heap rescans made because marking ran out of stack, since start-up
// (for tests and benchmarks: deep structures should need none).
size_t gc_mark_rescans();
bool gc_is_locked();
void gc_lock();
void gc_unlock();
bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible();
size_t gc_nbytes(const void *ptr);
void gc_info(gc_info_t *info);
// The most pool bytes the heap's areas held at once since gc_init (still
// answered after gc_deinit).
size_t gc_peak_pool_bytes();
size_t gc_get_max_new_split(); // the outer heap's answer, supplied by the port

// Run obj's __del__ (if its type has one), printing whatever it raises.
// Called by the collector for an unreachable object with a finaliser.
void ov_obj_run_finaliser(ov_obj_t obj);

// Finalisers of OV_TYPEBIT_DEFERRED_FINALISER types may run Python (a block device's writeblocks),
// which cannot work while the collection holds the heap. The collection keeps such objects alive and
// queues them; they are finalised at the next safe point (a background callback, gc.collect()), and
// at the latest by gc_finalise_deferred_all before the heap is torn down.
// Runs the queued finalisers; nothing while the heap is locked.
void gc_run_deferred_finalisers();
// End of a run, heap still usable: runs the finaliser of every object of such a type still holding
// one, reachable or not.
void gc_finalise_deferred_all();
// Called from a deferred finaliser that cannot finish now: the object keeps its finaliser, to be
// tried again when it is next found unreachable (or at the end of the run).
void gc_keep_finaliser(ov_obj_t obj);
// Hook: a collection has queued deferred finalisers (schedules gc_run_deferred_finalisers).
void gc_deferred_finalisers_queued();
// Hook (extmod/vfs_fat_file.cpp): the order in which gc_finalise_deferred_all finalises,
// highest rank first.
uint32_t gc_deferred_finaliser_rank(ov_obj_t obj);

// Hooks through which subsystems mark what they keep outside the heap
// while a collection runs (with gc_collect_root / gc_collect_ptr).
void port_gc_collect();
void background_callback_gc_collect();
void displayio_gc_collect();
void common_hal_bleio_gc_collect();

// Keeps an object reachable up to this point.  The collector ignores
// interior pointers, and an optimiser may hold only a pointer into an object
// (say &set->table) across a call that collects; code that walks a temporary
// object it alone refers to calls this after the walk.
static inline void gc_keep_alive(const void *p) { __asm__ volatile("" : : "r"(p) : "memory"); }

void ov_pystack_init(void *start, void *end);
void *ov_pystack_alloc(size_t n_bytes);
// Frames are released last-in first-out by going back to a pointer that
// ov_pystack_alloc returned.
static inline void ov_pystack_free(void *ptr) { ov_state_ctx.thread.pystack_cur = (uint8_t *)ptr; }
size_t ov_pystack_usage();

// Where the machine stack is now.  On the chip the stack pointer itself (a
// frame address would force a frame pointer); on the host the frame
// address, not a local's: a sanitizer may keep locals elsewhere.
#if defined(__arm__)
#define OV_CURRENT_SP()                             \
    ({                                              \
        char *sp_;                                  \
        __asm__ volatile("mov %0, sp" : "=r"(sp_)); \
        sp_;                                        \
    })
#else
#define OV_CURRENT_SP() ((char *)__builtin_frame_address(0))
#endif
void ov_stack_ctrl_init();
void ov_stack_set_top(void *top);
void ov_stack_set_limit(size_t bytes);
void ov_cstack_check();
