// tuple: an immutable sequence whose items live inline after the length, in
// the same heap block (len + 2 words).
//
// Invariant: a tuple is never changed once another object can see it
// (only its creator fills the items); every tuple of length 0 is the one
// read-only empty tuple.
#pragma once

#include "py/obj.h"

struct ov_obj_tuple_t {
    ov_obj_base_t base;
    size_t len;
    ov_obj_t items[];
};

// The iterator a tuple builds in the caller's iterator buffer.
struct ov_obj_tuple_it_t {
    ov_obj_base_t base;
    ov_obj_tuple_t *tuple;
    size_t cur; // index of the next item
};
static_assert(sizeof(ov_obj_tuple_it_t) <= sizeof(ov_obj_iter_buf_t));

extern const ov_obj_type_t ov_type_tuple;
extern const ov_obj_type_t ov_type_tuple_iterator;
extern const ov_obj_tuple_t ov_const_empty_tuple_obj;
#define ov_const_empty_tuple (ov_obj_from_ptr(&ov_const_empty_tuple_obj))

// n items copied from items, or zero-filled for the creator to set when
// items is NULL.  n = 0 gives the shared empty tuple.  Raises MemoryError.
ov_obj_t ov_obj_new_tuple(size_t n, const ov_obj_t *items);
// The same, but OV_NO_OBJECT when the heap cannot give the block.
ov_obj_t ov_obj_new_tuple_maybe(size_t n, const ov_obj_t *items);
void ov_obj_tuple_get(ov_obj_t self, size_t *len, ov_obj_t **items);
// Frees a tuple that was never published (the empty tuple is left alone).
void ov_obj_tuple_del(ov_obj_t self);

// The slot functions, for types that share the tuple's behaviour (their
// objects have the tuple's layout and the tuple's getiter).
void ov_obj_tuple_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind);
ov_obj_t ov_obj_tuple_unary_op(ov_unary_op_t op, ov_obj_t self);
ov_obj_t ov_obj_tuple_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs);
ov_obj_t ov_obj_tuple_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value);
ov_obj_t ov_obj_tuple_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf);

// A tuple, or an object of a type built on the tuple's layout (its iter
// slot is the tuple's getiter: named tuples, attribute tuples).
bool ov_obj_is_tuple_compatible(ov_obj_t o);
