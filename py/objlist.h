// list: a mutable sequence whose items live in a separate heap array that
// grows by doubling and shrinks by halving.
//
// Invariant: items[len .. alloc-1] are always zero (the null value), so the
// conservative collector never keeps a removed item alive, and alloc >= 4
// for every list built here.
#pragma once

#include "py/obj.h"

struct ov_map_t;

struct ov_obj_list_t {
    ov_obj_base_t base;
    size_t alloc;    // slots in items
    size_t len;      // slots in use
    ov_obj_t *items; // heap array of alloc words
};

extern const ov_obj_type_t ov_type_list;

static inline bool ov_obj_is_list(ov_obj_t o) { return ov_obj_is_type(o, &ov_type_list); }

// n items copied from items, or n null slots for the caller to fill when
// items is NULL.  alloc = max(n, 4).
ov_obj_t ov_obj_new_list(size_t n, const ov_obj_t *items);
// Appends arg; returns None (it is also the method).
ov_obj_t ov_obj_list_append(ov_obj_t self, ov_obj_t arg);
// Appends every item of any iterable (a list's items in one copy); returns None.
ov_obj_t ov_obj_list_extend(ov_obj_t self, ov_obj_t iterable);
// The item array in place: valid until the list next changes length.
void ov_obj_list_get(ov_obj_t self, size_t *len, ov_obj_t **items);
// Cuts the list to len items (len <= current length), zeroing the tail.
void ov_obj_list_set_len(ov_obj_t self, size_t len);
// self[index] = value by the index rules (IndexError when out of range).
void ov_obj_list_store(ov_obj_t self, ov_obj_t index, ov_obj_t value);
// Removes and returns the item at a normalised index (< len); shrinks the array.
ov_obj_t ov_obj_list_pop(ov_obj_t self, size_t index);
// remove(value): ValueError "object not in sequence" when absent; returns None.
ov_obj_t ov_obj_list_remove(ov_obj_t self, ov_obj_t value);
// insert(index, value) with the clamping rules; returns None.
ov_obj_t ov_obj_list_insert(ov_obj_t self, ov_obj_t index, ov_obj_t value);
// Empties the list and gives it a fresh 4-slot array; returns None.
ov_obj_t ov_obj_list_clear(ov_obj_t self);
// sort(*, key=None, reverse=False): args[0] is the list; returns None.
ov_obj_t ov_obj_list_sort(size_t n_args, const ov_obj_t *args, ov_map_t *kwargs);

// The in-place quicksort over [head, tail] (both inclusive).  key_fn is
// OV_NO_OBJECT or a callable; less_result is True (ascending) or False.
void ov_quicksort(ov_obj_t *head, ov_obj_t *tail, ov_obj_t key_fn, ov_obj_t less_result);
