// dict and OrderedDict objects, and the keys/values/items views.
//
// A dictionary is an ov_obj_dict_t (py/map.h): a header and one map.  dict
// and OrderedDict (the same object with is_ordered set) keep insertion
// order, read-only namespaces are fixed maps.  Iteration walks slots
// 0..alloc-1 and yields live slots, which is insertion order.
// Invariant: every operation that changes a dictionary checks is_fixed
// first, so a read-only table is never written.
#pragma once

#include "py/map.h"
#include "py/obj.h"

extern const ov_obj_type_t ov_type_ordereddict;
extern const ov_obj_type_t ov_type_dict_view;
extern const ov_obj_type_t ov_type_dict_view_it;

enum ov_dict_view_kind_t {
    OV_DICT_VIEW_ITEMS = 0,
    OV_DICT_VIEW_KEYS = 1,
    OV_DICT_VIEW_VALUES = 2,
};

// keys(), values(), items(): a live window on the dictionary.
struct ov_obj_dict_view_t {
    ov_obj_base_t base;
    ov_obj_t dict;
    ov_dict_view_kind_t kind;
};

// The iterator of a dict or a view; fits a caller's ov_obj_iter_buf_t.
struct ov_obj_dict_view_it_t {
    ov_obj_base_t base;
    ov_dict_view_kind_t kind;
    ov_obj_t dict;
    size_t cur; // next slot to look at
};

ov_obj_t ov_obj_new_dict(size_t n_args); // n_args: initial capacity
void ov_obj_dict_init(ov_obj_dict_t *dict, size_t n_args);
size_t ov_obj_dict_len(ov_obj_t self);
ov_obj_t ov_obj_dict_get(ov_obj_t self, ov_obj_t index); // KeyError(index) when absent
ov_obj_t ov_obj_dict_store(ov_obj_t self, ov_obj_t key, ov_obj_t value);
ov_obj_t ov_obj_dict_delete(ov_obj_t self, ov_obj_t key); // KeyError(key) when absent
ov_obj_t ov_obj_dict_copy(ov_obj_t self);
// A built-in dict or OrderedDict (not an instance of a user subclass).
bool ov_obj_is_dict_or_ordereddict(ov_obj_t o);
// TypeError without a message for a read-only dictionary.
void ov_ensure_not_fixed(const ov_obj_dict_t *dict);

static inline ov_map_t *ov_obj_dict_get_map(ov_obj_t dict) { return &((ov_obj_dict_t *)dict)->map; }

// Walk the live entries: start with *cur = 0; NULL at the end.
ov_map_elem_t *ov_dict_iter_next(ov_obj_dict_t *dict, size_t *cur);

// The dict methods, for callers that want them directly (their locals-table
// entries are native function objects over these).
ov_obj_t ov_dict_clear(ov_obj_t self);
ov_obj_t ov_dict_copy(ov_obj_t self);
ov_obj_t ov_dict_fromkeys(size_t n_args, const ov_obj_t *args); // (cls, iterable[, value])
ov_obj_t ov_dict_get(size_t n_args, const ov_obj_t *args);      // (self, key[, default])
ov_obj_t ov_dict_pop(size_t n_args, const ov_obj_t *args);      // (self, key[, default])
ov_obj_t ov_dict_popitem(ov_obj_t self);
ov_obj_t ov_dict_setdefault(size_t n_args, const ov_obj_t *args);                     // (self, key[, default])
ov_obj_t ov_dict_update(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args);      // (self[, other], **kw)
ov_obj_t ov_dict_move_to_end(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args); // (self, key, last=True)
ov_obj_t ov_dict_keys(ov_obj_t self);
ov_obj_t ov_dict_values(ov_obj_t self);
ov_obj_t ov_dict_items(ov_obj_t self);

// Iteration and operators: the runtime's (py/runtime_iter.cpp, runtime_ops.cpp).
ov_obj_t ov_getiter(ov_obj_t o, ov_obj_iter_buf_t *iter_buf);
ov_obj_t ov_iternext(ov_obj_t iter);
