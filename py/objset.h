// set and frozenset: one object layout (a header and an ov_set_t, py/map.h)
// under two types.  Items sit in a hash table probed linearly; iteration and
// printing walk the slots in order.
// Invariant: a frozenset is never changed after construction (its in-place
// operators build new objects), so its hash may be computed at any time.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ov_obj_set_t {
    ov_obj_base_t base;
    ov_set_t set;
};

extern const ov_obj_type_t ov_type_set;
extern const ov_obj_type_t ov_type_frozenset;

// A new set of n items (items may be NULL when n is 0).
ov_obj_t ov_obj_new_set(size_t n_args, const ov_obj_t *items);
void ov_obj_set_store(ov_obj_t self_in, ov_obj_t item);

static inline bool ov_obj_is_set_or_frozenset(ov_obj_t o) {
    return ov_obj_is_type(o, &ov_type_set) || ov_obj_is_type(o, &ov_type_frozenset);
}

// The methods, for callers that want them directly (the locals tables hold
// native function objects over these).  Var forms take self first.
ov_obj_t ov_obj_set_add(ov_obj_t self, ov_obj_t item);
ov_obj_t ov_obj_set_clear(ov_obj_t self);
ov_obj_t ov_obj_set_copy(ov_obj_t self);
ov_obj_t ov_obj_set_discard(ov_obj_t self, ov_obj_t item);
ov_obj_t ov_obj_set_difference(size_t n_args, const ov_obj_t *args);
ov_obj_t ov_obj_set_difference_update(size_t n_args, const ov_obj_t *args);
ov_obj_t ov_obj_set_intersection(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_intersection_update(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_isdisjoint(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_issubset(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_issuperset(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_pop(ov_obj_t self);
ov_obj_t ov_obj_set_remove(ov_obj_t self, ov_obj_t item);
ov_obj_t ov_obj_set_symmetric_difference(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_symmetric_difference_update(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_union(ov_obj_t self, ov_obj_t other);
ov_obj_t ov_obj_set_update(size_t n_args, const ov_obj_t *args);
