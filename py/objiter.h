// The built-in iterator objects: enumerate, filter, map, zip, reversed.
// Each is its own iterator (one type per kind, iterator flag set) and holds
// the iterators it draws from.
//
// Invariant: an iterator that has reported its end may be asked again and
// reports the end again, without touching what it draws from more than once
// per request.
#pragma once

#include "py/obj.h"

struct ov_obj_enumerate_t {
    ov_obj_base_t base;
    ov_obj_t iter;
    ov_int_t cur; // the next counter value
};

// iter(callable, sentinel): calls until a result equals the sentinel.
struct ov_obj_callable_iter_t {
    ov_obj_base_t base;
    ov_obj_t fun; // OV_NO_OBJECT once the sentinel came: exhausted for good
    ov_obj_t sentinel;
};

struct ov_obj_filter_t {
    ov_obj_base_t base;
    ov_obj_t fun; // None: test the item itself
    ov_obj_t iter;
};

struct ov_obj_map_t {
    ov_obj_base_t base;
    size_t n_iters;
    ov_obj_t fun;
    ov_obj_t iters[];
};

struct ov_obj_zip_t {
    ov_obj_base_t base;
    size_t n_iters;
    ov_obj_t iters[];
};

struct ov_obj_reversed_t {
    ov_obj_base_t base;
    ov_obj_t seq;
    size_t cur_index; // items below this index remain to be yielded
};

extern const ov_obj_type_t ov_type_enumerate;
extern const ov_obj_type_t ov_type_callable_iterator;
ov_obj_t ov_obj_new_callable_iter(ov_obj_t fun, ov_obj_t sentinel);
extern const ov_obj_type_t ov_type_filter;
extern const ov_obj_type_t ov_type_map;
extern const ov_obj_type_t ov_type_zip;
extern const ov_obj_type_t ov_type_reversed;
