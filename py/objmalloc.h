// Creating heap objects: a scanned block from the garbage-collected heap
// with the object's type in its first word.  Raises MemoryError when the
// heap cannot supply it.
//
// Invariant: a finalised object's first word is zero until its type is
// stored, so the collector never runs __del__ on an object still being made.
#pragma once

#include <cstddef>

#include "py/obj.h"

void *ov_obj_malloc_helper(size_t num_bytes, const ov_obj_type_t *type);
// Also sets the block's finaliser bit: __del__ runs before it is freed.
void *ov_obj_malloc_with_finaliser_helper(size_t num_bytes, const ov_obj_type_t *type);

#define ov_obj_malloc(struct_type, obj_type) ((struct_type *)ov_obj_malloc_helper(sizeof(struct_type), (obj_type)))
#define ov_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)ov_obj_malloc_with_finaliser_helper(sizeof(struct_type), (obj_type)))
// A record that ends in an array of var_num items of var_type.
#define ov_obj_malloc_var(struct_type, var_type, var_num, obj_type) \
    ((struct_type *)ov_obj_malloc_helper(sizeof(struct_type) + sizeof(var_type) * (var_num), (obj_type)))
