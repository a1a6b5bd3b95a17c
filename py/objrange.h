// range: a lazy arithmetic progression of machine integers, and its iterator.
//
// Invariant: no computation on a range wraps.  Lengths, items and slice
// bounds are worked out in 64-bit arithmetic, and the iterator stops before
// a step would carry it past the machine-integer limits.
#pragma once

#include "py/obj.h"

struct ov_obj_range_t {
    ov_obj_base_t base;
    ov_int_t start;
    ov_int_t stop;
    ov_int_t step; // never 0 for a range built by the constructor
};

// The iterator: fits a caller's ov_obj_iter_buf_t.
struct ov_obj_range_it_t {
    ov_obj_base_t base;
    ov_int_t cur;
    ov_int_t stop;
    ov_int_t step;
};

extern const ov_obj_type_t ov_type_range;
extern const ov_obj_type_t ov_type_range_it;

ov_obj_t ov_obj_new_range(ov_int_t start, ov_int_t stop, ov_int_t step);
// The number of items (0 when empty), at most 2^32 - 1.
int64_t ov_obj_range_len(const ov_obj_range_t *r);
