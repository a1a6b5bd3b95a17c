// collections.deque: a ring buffer.  With a maxlen its capacity is fixed:
// when full, an append either overwrites the item at the other end or, with
// flags bit 0, raises.  Without one (flags bit 1) the ring doubles when full.
//
// Invariant: alloc = maxlen + 1 (or the grown size) and one slot always
// stays unused, so the deque is empty exactly when i_get == i_put; slots
// outside the live run i_get .. i_put - 1 (cyclically) are zero, and no
// live slot is.
#pragma once

#include "py/obj.h"

struct ov_obj_deque_t {
    ov_obj_base_t base;
    size_t alloc;    // maxlen + 1
    size_t i_get;    // index of the oldest item
    size_t i_put;    // index where the next append goes
    ov_obj_t *items; // heap array of alloc words
    ov_uint_t flags; // bit 0: raise IndexError "full" instead of overwriting; bit 1: no maxlen
};

enum : ov_uint_t { OV_DEQUE_FLAG_CHECK_OVERFLOW = 1, OV_DEQUE_FLAG_GROWS = 2 };

extern const ov_obj_type_t ov_type_deque;

// The methods, for native callers; each returns None except the pops.
ov_obj_t ov_obj_deque_append(ov_obj_t self, ov_obj_t item);
ov_obj_t ov_obj_deque_appendleft(ov_obj_t self, ov_obj_t item);
ov_obj_t ov_obj_deque_pop(ov_obj_t self);
ov_obj_t ov_obj_deque_popleft(ov_obj_t self);
size_t ov_obj_deque_len(ov_obj_t self);
