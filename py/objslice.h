// slice objects, slice binding, and the helpers every sequence type shares
// (step-1 slice bounds, repetition, lexicographic comparison, index/count).
//
// A slice object holds three arbitrary values (None meaning absent); it is
// bound to a length only when used.  Invariant: a bound slice is always
// clamped inside the sequence it was bound to, so a caller that copies
// [start, stop) with step 1 never reads outside the items.
#pragma once

#include "py/obj.h"

struct ov_obj_slice_t {
    ov_obj_base_t base;
    ov_obj_t start; // None when absent
    ov_obj_t stop;
    ov_obj_t step;
};

// A slice bound to a length, as machine integers.
struct ov_bound_slice_t {
    ov_int_t start;
    ov_int_t stop;
    ov_int_t step;
};

extern const ov_obj_type_t ov_type_slice;

static inline bool ov_obj_is_slice(ov_obj_t o) { return ov_obj_is_type(o, &ov_type_slice); }

ov_obj_t ov_obj_new_slice(ov_obj_t start, ov_obj_t stop, ov_obj_t step);

// Binds a slice to a length (the indices() rule): defaults, negative bounds
// counted from the end, clamped to 0..length (positive step) or
// -1..length-1 (negative step).  ValueError "slice step cannot be zero".
void ov_obj_slice_indices(ov_obj_t slice, size_t length, ov_bound_slice_t *bound);
// The same over a 64-bit length (ranges can be longer than a machine int).
void ov_obj_slice_indices_wide(ov_obj_t slice, int64_t length, int64_t out[3]);

// Binds and then adjusts for copying: for a positive step stop >= start;
// for a negative step stop is the last index included (start >= stop - 1
// then means empty).  True when the step is 1, so [start, stop) is a plain range.
bool ov_seq_get_fast_slice_indexes(size_t len, ov_obj_t slice, ov_bound_slice_t *bound);

// How many items a fast-bound slice with any step selects.
size_t ov_seq_slice_count(const ov_bound_slice_t *bound);
// A new list of the items a fast-bound slice with any step selects.
ov_obj_t ov_seq_extract_slice(const ov_obj_t *items, const ov_bound_slice_t *bound);

// len * times items of item_sz bytes, checked: OverflowError "small int
// overflow" when the byte count would not fit a signed machine integer.
size_t ov_seq_multiply_len(size_t item_sz, size_t len, size_t times);
// Writes times copies of the len items at items to dest.
void ov_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);

// Lexicographic comparison for <, <=, ==, >, >= (memcmp over bytes).
bool ov_seq_cmp_bytes(ov_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
// The same over value words, by object equality and the operator itself.
// The arrays must not change while the items' own methods run (tuples).
bool ov_seq_cmp_objs(ov_binary_op_t op, const ov_obj_t *items1, size_t len1, const ov_obj_t *items2, size_t len2);
// For a container whose array may move or shrink while an item's __eq__ or
// __lt__ runs: the array and length are read anew through the pointers at
// every step, so nothing freed is ever read.
bool ov_seq_cmp_objs_live(ov_binary_op_t op, ov_obj_t *const *items1, const size_t *len1, ov_obj_t *const *items2,
                          const size_t *len2);

// index(x[, start[, end]]) and count(x): args[0] is the sequence, args[1]
// the value.  ValueError "object not in sequence" when index finds nothing.
ov_obj_t ov_seq_index_obj(const ov_obj_t *items, size_t len, size_t n_args, const ov_obj_t *args);
ov_obj_t ov_seq_count_obj(const ov_obj_t *items, size_t len, ov_obj_t value);
// Live forms (see ov_seq_cmp_objs_live); index returns the position as size_t.
size_t ov_seq_index_obj_live(ov_obj_t *const *items, const size_t *len, size_t n_args, const ov_obj_t *args);
ov_obj_t ov_seq_count_obj_live(ov_obj_t *const *items, const size_t *len, ov_obj_t value);
