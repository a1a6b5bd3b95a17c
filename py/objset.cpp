// set and frozenset: construction, methods, operators, hashing, printing
// and iteration, over the ov_set_t table of py/map.cpp.
//
// Invariant: no operation iterates a table while changing that same table;
// the cases where an argument is the set itself (difference_update,
// symmetric_difference_update) are decided before any item moves.
#include "py/objset.h"

#include "py/misc.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Builds, combines, compares, prints and walks hash sets of a mutable and a frozen type that share
// one layout. The work comes down to ov_set_lookup, whose mode argument finds, adds, removes or
// toggles an item, and to set_next, which walks the filled slots. Union, difference and symmetric
// difference copy self and then apply the helpers the in-place forms use; set_binary_op routes the
// operators into the same functions. Whether a set may change is settled by base.type and the
// type's method table. as_set is a plain cast, so its argument must already be one of the two
// types.
static inline ov_obj_set_t *as_set(ov_obj_t o) { return (ov_obj_set_t *)o; }

// The set starts with no items. n is only a size for ov_set_init: ov_obj_new_set passes its item
// count, while callers that cannot know the count beforehand pass 0.
static ov_obj_set_t *set_new_typed(const ov_obj_type_t *type, size_t n) {
    ov_obj_set_t *s = ov_obj_malloc(ov_obj_set_t, type);
    ov_set_init(&s->set, n);
    return s;
}

ov_obj_t ov_obj_new_set(size_t n_args, const ov_obj_t *items) {
    ov_obj_set_t *s = set_new_typed(&ov_type_set, n_args);
    for (size_t i = 0; i < n_args; ++i) {
        // Equal items collapse here, so n_args is an upper bound on the size: the items 1, 1, 2
        // leave used at 2.
        ov_set_lookup(&s->set, items[i], OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return ov_obj_from_ptr(s);
}

void ov_obj_set_store(ov_obj_t self_in, ov_obj_t item) {
    ov_set_lookup(&as_set(self_in)->set, item, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// The next live item of a set from slot *cur on; NULL at the end.  Re-reads
// the table each step so a rehash of the walked set cannot leave it stale.
static ov_obj_t set_next(const ov_set_t *set, size_t *cur) {
    // *cur is the slot to resume from and must start at 0. With alloc 8 and items in slots 2 and
    // 5, the calls return slot 2 (cur becomes 3), slot 5 (cur becomes 6), then the end (cur
    // becomes 8).
    for (size_t i = *cur; i < set->alloc; ++i) {
        if (ov_set_slot_is_filled(set, i)) {
            *cur = i + 1;
            return set->table[i];
        }
    }
    *cur = set->alloc;
    return OV_NO_OBJECT;
}

// Call fn(ctx, item) for every item of any iterable (sets by their slots).
template <typename F>
static void for_each_item(ov_obj_t iterable, F fn) {
    // Sets skip the iterator protocol and are read straight from their slots. fn must not add to
    // or remove from the set being walked, so callers that remove or toggle test for that case
    // first.
    if (ov_obj_is_set_or_frozenset(iterable)) {
        size_t cur = 0;
        ov_obj_t item;
        while ((item = set_next(&as_set(iterable)->set, &cur)) != OV_NO_OBJECT) {
            fn(item);
        }
        return;
    }
    // The iterator may be built inside this stack buffer, so it must not be kept beyond this call.
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(iterable, &buf);
    ov_obj_t item;
    while ((item = ov_iternext(it)) != OV_ITER_DONE) {
        fn(item);
    }
}

// Passing dst itself as the iterable needs no special case: each lookup finds its item already
// present, so nothing is inserted during the walk. If the iterable raises midway, the items added
// so far stay in dst.
static void set_add_all(ov_obj_set_t *dst, ov_obj_t iterable) {
    for_each_item(iterable, [dst](ov_obj_t item) { ov_set_lookup(&dst->set, item, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
}

// A set or frozenset as it is; anything else as a temporary set of its items.
static ov_obj_set_t *set_from_any(ov_obj_t o) {
    // The result may be the caller's own object, so it must only be read. When it is a temporary,
    // nothing but the returned pointer refers to it, which is why callers end with gc_keep_alive.
    if (ov_obj_is_set_or_frozenset(o)) {
        return as_set(o);
    }
    ov_obj_set_t *s = set_new_typed(&ov_type_set, 0);
    set_add_all(s, o);
    return s;
}

static bool set_contains(ov_obj_set_t *s, ov_obj_t item) {
    return ov_set_lookup(&s->set, item, OV_MAP_LOOKUP) != OV_NO_OBJECT;
}

// Every item of a is in b.
static bool set_is_subset(ov_obj_set_t *a, ov_obj_set_t *b) {
    // A larger set cannot fit in a smaller one, so {1, 2, 3} against {1, 2} is refused without a
    // single lookup. This relies on used counting distinct items, hence both sides must be real
    // sets.
    if (a->set.used > b->set.used) {
        return false;
    }
    size_t cur = 0;
    ov_obj_t item;
    while ((item = set_next(&a->set, &cur)) != OV_NO_OBJECT) {
        if (!set_contains(b, item)) {
            return false;
        }
    }
    // An empty a arrives here without entering the loop, so it is a subset of everything.
    return true;
}

// Serves both types: the type passed in becomes the header of the new object. A frozenset argument
// is still walked into a fresh table, not returned as it is.
static ov_obj_t set_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    if (n_kw != 0) {
        ov_raise_TypeError("function doesn't take keyword arguments");
    }
    if (n_args > 1) {
        ov_raise_TypeError_varg("function expected at most %d arguments, got %d", 1, (int)n_args);
    }
    ov_obj_set_t *s = set_new_typed(type, 0);
    if (n_args == 1) {
        set_add_all(s, args[0]);
    }
    return ov_obj_from_ptr(s);
}

// --- methods ------------------------------------------------------------------------

ov_obj_t ov_obj_set_add(ov_obj_t self, ov_obj_t item) {
    ov_obj_set_store(self, item);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_add_obj, ov_obj_set_add);

ov_obj_t ov_obj_set_clear(ov_obj_t self) {
    ov_set_clear(&as_set(self)->set);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, ov_obj_set_clear);

ov_obj_t ov_obj_set_copy(ov_obj_t self) {
    ov_obj_set_t *src = as_set(self);
    ov_obj_set_t *copy = ov_obj_malloc(ov_obj_set_t, src->base.type);
    ov_set_init_copy(&copy->set, &src->set);
    return ov_obj_from_ptr(copy);
}
static OV_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, ov_obj_set_copy);

ov_obj_t ov_obj_set_discard(ov_obj_t self, ov_obj_t item) {
    // The lookup result is dropped, so a missing item is no error; ov_obj_set_remove does the same
    // lookup and raises KeyError instead.
    ov_set_lookup(&as_set(self)->set, item, OV_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, ov_obj_set_discard);

static void set_remove_all(ov_obj_set_t *dst, ov_obj_t iterable) {
    if (iterable == ov_obj_from_ptr(dst)) {
        ov_set_clear(&dst->set); // removing a set from itself: walking it while emptying it is not safe
        return;
    }
    for_each_item(iterable, [dst](ov_obj_t item) { ov_set_lookup(&dst->set, item, OV_MAP_LOOKUP_REMOVE_IF_FOUND); });
}

ov_obj_t ov_obj_set_difference(size_t n_args, const ov_obj_t *args) {
    // The result takes its type from args[0], and with no further arguments it is just the copy.
    // Because the copy is a new object, s.difference(s) walks s and empties the copy item by item.
    ov_obj_t result = ov_obj_set_copy(args[0]);
    for (size_t i = 1; i < n_args; ++i) {
        set_remove_all(as_set(result), args[i]);
    }
    return result;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, ov_obj_set_difference);

// Arguments are applied in turn, directly to args[0]. If a later one raises, the removals made for
// the earlier ones remain.
ov_obj_t ov_obj_set_difference_update(size_t n_args, const ov_obj_t *args) {
    for (size_t i = 1; i < n_args; ++i) {
        set_remove_all(as_set(args[0]), args[i]);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, ov_obj_set_difference_update);

ov_obj_t ov_obj_set_intersection(ov_obj_t self, ov_obj_t other) {
    // Always a plain set, whatever self is.
    ov_obj_set_t *s = as_set(self);
    ov_obj_set_t *result = set_new_typed(&ov_type_set, 0);
    // The walk is over other and the test is against self, so the stored objects come from other
    // and repeats are added once: {1, 2} with the list 2, 2, 3 gives {2}.
    for_each_item(other, [s, result](ov_obj_t item) {
        if (set_contains(s, item)) {
            ov_set_lookup(&result->set, item, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    });
    return ov_obj_from_ptr(result);
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, ov_obj_set_intersection);

ov_obj_t ov_obj_set_intersection_update(ov_obj_t self, ov_obj_t other) {
    ov_obj_set_t *result = as_set(ov_obj_set_intersection(self, other));
    ov_obj_set_t *s = as_set(self);
    ov_set_clear(&s->set);
    s->set = result->set; // the new table replaces the old one
    result->set.alloc = 0;
    result->set.used = 0;
    result->set.table = nullptr;
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, ov_obj_set_intersection_update);

ov_obj_t ov_obj_set_isdisjoint(ov_obj_t self, ov_obj_t other) {
    ov_obj_set_t *s = as_set(self);
    ov_obj_set_t *o = set_from_any(other);
    size_t cur = 0;
    ov_obj_t item;
    bool disjoint = true;
    // disjoint is tested first, so the walk stops at the first shared item without fetching
    // another. An empty other leaves it true.
    while (disjoint && (item = set_next(&o->set, &cur)) != OV_NO_OBJECT) {
        disjoint = !set_contains(s, item);
    }
    // The loop may use only the table pointer after a while, so these calls keep both objects
    // reachable for the collector until the walk is over.
    gc_keep_alive(o);
    gc_keep_alive(s);
    return ov_obj_new_bool(disjoint);
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, ov_obj_set_isdisjoint);

ov_obj_t ov_obj_set_issubset(ov_obj_t self, ov_obj_t other) {
    // Converting first makes the size test in set_is_subset count distinct items: the list 1, 1, 1
    // becomes {1} and not a set of three.
    ov_obj_set_t *o = set_from_any(other);
    bool r = set_is_subset(as_set(self), o);
    gc_keep_alive(o);
    return ov_obj_new_bool(r);
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, ov_obj_set_issubset);

ov_obj_t ov_obj_set_issuperset(ov_obj_t self, ov_obj_t other) {
    ov_obj_set_t *o = set_from_any(other);
    // The same test as issubset with the operands exchanged: every item of other must be found in
    // self.
    bool r = set_is_subset(o, as_set(self));
    gc_keep_alive(o);
    return ov_obj_new_bool(r);
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, ov_obj_set_issuperset);

ov_obj_t ov_obj_set_pop(ov_obj_t self) {
    // The table decides which item goes; callers cannot rely on insertion order. OV_NO_OBJECT
    // means there was nothing to remove.
    ov_obj_t item = ov_set_remove_first(&as_set(self)->set);
    if (item == OV_NO_OBJECT) {
        ov_raise_msg_varg(&ov_type_KeyError, "pop from empty %q", (qstr)OV_QSTR_set);
    }
    return item;
}
static OV_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, ov_obj_set_pop);

ov_obj_t ov_obj_set_remove(ov_obj_t self, ov_obj_t item) {
    // One lookup both removes the item and tells whether it was there, so no separate membership
    // test is needed. The missing item itself becomes the KeyError argument.
    if (ov_set_lookup(&as_set(self)->set, item, OV_MAP_LOOKUP_REMOVE_IF_FOUND) == OV_NO_OBJECT) {
        ov_raise_type_arg(&ov_type_KeyError, item);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, ov_obj_set_remove);

// Toggle every item of other in dst.  A non-set is made a set first, so an
// item repeated in a list counts once.
static void set_toggle_all(ov_obj_set_t *dst, ov_obj_t other) {
    // Anything toggled with itself is empty, and clearing gives that answer without removing slots
    // from the table being walked.
    if (other == ov_obj_from_ptr(dst)) {
        ov_set_clear(&dst->set);
        return;
    }
    ov_obj_set_t *o = set_from_any(other);
    size_t cur = 0;
    ov_obj_t item;
    while ((item = set_next(&o->set, &cur)) != OV_NO_OBJECT) {
        // For dst {1, 2} and the list 2, 2, 3 the temporary is {2, 3}: 2 is removed and 3 added,
        // giving {1, 3}. Without the temporary the second 2 would put back what the first removed.
        // Growth of dst does not disturb the walk, which is over another table.
        ov_set_lookup(&dst->set, item, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
    gc_keep_alive(o);
}

ov_obj_t ov_obj_set_symmetric_difference(ov_obj_t self, ov_obj_t other) {
    ov_obj_t result = ov_obj_set_copy(self);
    set_toggle_all(as_set(result), other);
    return result;
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, ov_obj_set_symmetric_difference);

ov_obj_t ov_obj_set_symmetric_difference_update(ov_obj_t self, ov_obj_t other) {
    set_toggle_all(as_set(self), other);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, ov_obj_set_symmetric_difference_update);

ov_obj_t ov_obj_set_union(ov_obj_t self, ov_obj_t other) {
    // Starting from a copy fixes two things: the result has the type of self, and where both sides
    // hold equal items the object from self is kept.
    ov_obj_t result = ov_obj_set_copy(self);
    set_add_all(as_set(result), other);
    return result;
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_union_obj, ov_obj_set_union);

ov_obj_t ov_obj_set_update(size_t n_args, const ov_obj_t *args) {
    for (size_t i = 1; i < n_args; ++i) {
        set_add_all(as_set(args[0]), args[i]);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, ov_obj_set_update);

static ov_obj_t set_contains_method(ov_obj_t self, ov_obj_t item) {
    return ov_obj_new_bool(set_contains(as_set(self), item));
}
static OV_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains_method);

static const ov_rom_map_elem_t set_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_add), OV_ROM_PTR(&set_add_obj)},
    {OV_ROM_QSTR(OV_QSTR_clear), OV_ROM_PTR(&set_clear_obj)},
    {OV_ROM_QSTR(OV_QSTR_copy), OV_ROM_PTR(&set_copy_obj)},
    {OV_ROM_QSTR(OV_QSTR_discard), OV_ROM_PTR(&set_discard_obj)},
    {OV_ROM_QSTR(OV_QSTR_difference), OV_ROM_PTR(&set_difference_obj)},
    {OV_ROM_QSTR(OV_QSTR_difference_update), OV_ROM_PTR(&set_difference_update_obj)},
    {OV_ROM_QSTR(OV_QSTR_intersection), OV_ROM_PTR(&set_intersection_obj)},
    {OV_ROM_QSTR(OV_QSTR_intersection_update), OV_ROM_PTR(&set_intersection_update_obj)},
    {OV_ROM_QSTR(OV_QSTR_isdisjoint), OV_ROM_PTR(&set_isdisjoint_obj)},
    {OV_ROM_QSTR(OV_QSTR_issubset), OV_ROM_PTR(&set_issubset_obj)},
    {OV_ROM_QSTR(OV_QSTR_issuperset), OV_ROM_PTR(&set_issuperset_obj)},
    {OV_ROM_QSTR(OV_QSTR_pop), OV_ROM_PTR(&set_pop_obj)},
    {OV_ROM_QSTR(OV_QSTR_remove), OV_ROM_PTR(&set_remove_obj)},
    {OV_ROM_QSTR(OV_QSTR_symmetric_difference), OV_ROM_PTR(&set_symmetric_difference_obj)},
    {OV_ROM_QSTR(OV_QSTR_symmetric_difference_update), OV_ROM_PTR(&set_symmetric_difference_update_obj)},
    {OV_ROM_QSTR(OV_QSTR_union), OV_ROM_PTR(&set_union_obj)},
    {OV_ROM_QSTR(OV_QSTR_update), OV_ROM_PTR(&set_update_obj)},
    {OV_ROM_QSTR(OV_QSTR___contains__), OV_ROM_PTR(&set_contains_obj)},
};
static OV_DEFINE_CONST_DICT(set_locals_dict, set_locals_table);

// This table leaves out add, clear, discard, pop, remove, update and the other _update methods,
// which is how a frozenset stays unchanged through its methods. A new method that changes self
// belongs only in the set table.
static const ov_rom_map_elem_t frozenset_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_copy), OV_ROM_PTR(&set_copy_obj)},
    {OV_ROM_QSTR(OV_QSTR_difference), OV_ROM_PTR(&set_difference_obj)},
    {OV_ROM_QSTR(OV_QSTR_intersection), OV_ROM_PTR(&set_intersection_obj)},
    {OV_ROM_QSTR(OV_QSTR_isdisjoint), OV_ROM_PTR(&set_isdisjoint_obj)},
    {OV_ROM_QSTR(OV_QSTR_issubset), OV_ROM_PTR(&set_issubset_obj)},
    {OV_ROM_QSTR(OV_QSTR_issuperset), OV_ROM_PTR(&set_issuperset_obj)},
    {OV_ROM_QSTR(OV_QSTR_symmetric_difference), OV_ROM_PTR(&set_symmetric_difference_obj)},
    {OV_ROM_QSTR(OV_QSTR_union), OV_ROM_PTR(&set_union_obj)},
    {OV_ROM_QSTR(OV_QSTR___contains__), OV_ROM_PTR(&set_contains_obj)},
};
static OV_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_table);

// --- type slots ------------------------------------------------------------------------

static void set_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_set_t *s = as_set(self);
    const bool frozen = s->base.type == &ov_type_frozenset;
    // An empty set needs its constructor form, because a bare pair of braces is how an empty dict
    // is written.
    if (s->set.used == 0) {
        ov_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    ov_print_str(print, frozen ? "frozenset({" : "{");
    size_t cur = 0;
    ov_obj_t item;
    bool first = true;
    while ((item = set_next(&s->set, &cur)) != OV_NO_OBJECT) {
        if (!first) {
            ov_print_str(print, ", ");
        }
        first = false;
        ov_obj_print_helper(print, item, PRINT_REPR);
    }
    ov_print_str(print, frozen ? "})" : "}");
}

static ov_obj_t set_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_obj_set_t *s = as_set(self);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(s->set.used != 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_small_int((ov_int_t)s->set.used);
        case OV_UNARY_OP_HASH: {
            if (s->base.type != &ov_type_frozenset) {
                ov_raise_unhashable(self);
            }
            // Order-independent: the sum of the item hashes from a fixed start.
            uint32_t h = (uint32_t)(uintptr_t)&ov_type_frozenset;
            size_t cur = 0;
            ov_obj_t item;
            while ((item = set_next(&s->set, &cur)) != OV_NO_OBJECT) {
                h += (uint32_t)ov_obj_small_int_value(ov_obj_hash(item));
            }
            return ov_obj_new_small_int((ov_int_t)h);
        }
        default: return OV_NO_OBJECT;
    }
}

static ov_obj_t set_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    ov_obj_set_t *l = as_set(lhs);
    if (op == OV_BINARY_OP_CONTAINS) {
        return ov_obj_new_bool(set_contains(l, rhs));
    }
    if (!ov_obj_is_set_or_frozenset(rhs)) {
        return OV_NO_OBJECT;
    }
    ov_obj_set_t *r = as_set(rhs);
    // In place only on a set; a frozenset answers with a new object.
    const bool update = l->base.type == &ov_type_set;
    switch (op) {
        case OV_BINARY_OP_LESS: return ov_obj_new_bool(l->set.used != r->set.used && set_is_subset(l, r));
        case OV_BINARY_OP_MORE: return ov_obj_new_bool(l->set.used != r->set.used && set_is_subset(r, l));
        case OV_BINARY_OP_LESS_EQUAL: return ov_obj_new_bool(set_is_subset(l, r));
        case OV_BINARY_OP_MORE_EQUAL: return ov_obj_new_bool(set_is_subset(r, l));
        case OV_BINARY_OP_EQUAL: return ov_obj_new_bool(l->set.used == r->set.used && set_is_subset(l, r));
        case OV_BINARY_OP_INPLACE_OR:
            if (update) {
                set_add_all(l, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OV_BINARY_OP_OR: return ov_obj_set_union(lhs, rhs);
        case OV_BINARY_OP_INPLACE_XOR:
            if (update) {
                set_toggle_all(l, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OV_BINARY_OP_XOR: return ov_obj_set_symmetric_difference(lhs, rhs);
        case OV_BINARY_OP_INPLACE_AND:
            if (update) {
                ov_obj_set_intersection_update(lhs, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OV_BINARY_OP_AND: return ov_obj_set_intersection(lhs, rhs);
        case OV_BINARY_OP_INPLACE_SUBTRACT:
            if (update) {
                set_remove_all(l, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OV_BINARY_OP_SUBTRACT: {
            ov_obj_t args[2] = {lhs, rhs};
            return ov_obj_set_difference(2, args);
        }
        default: return OV_NO_OBJECT;
    }
}

// --- iteration ------------------------------------------------------------------------------

struct ov_obj_set_it_t {
    // The header has to come first, because the iterator is passed around as a plain object
    // pointer and cast back.
    ov_obj_base_t base;
    ov_obj_t set;
    // A slot index rather than a pointer into the table, so it stays usable when the table is
    // replaced.
    size_t cur;
};
static_assert(sizeof(ov_obj_set_it_t) <= sizeof(ov_obj_iter_buf_t));

static ov_obj_t set_it_iternext(ov_obj_t self) {
    ov_obj_set_it_t *it = (ov_obj_set_it_t *)self;
    ov_obj_t item = set_next(&as_set(it->set)->set, &it->cur);
    // set_next and the iterator protocol mark the end with different values, so the one is
    // translated to the other.
    return item == OV_NO_OBJECT ? OV_ITER_DONE : item;
}

static OV_DEFINE_CONST_OBJ_TYPE(ov_type_set_it, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext, set_it_iternext);

static ov_obj_t set_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    ov_obj_set_it_t *it = iter_buf != nullptr ? (ov_obj_set_it_t *)iter_buf : m_new_obj(ov_obj_set_it_t);
    it->base.type = &ov_type_set_it;
    it->set = self;
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_set, OV_QSTR_set, 0, make_new, set_make_new, print, set_print, unary_op, set_unary_op,
                         binary_op, set_binary_op, iter, set_getiter, locals_dict, (ov_obj_dict_t *)&set_locals_dict);

// Equality is asked across types so that a frozenset compares with a set.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_frozenset, OV_QSTR_frozenset, OV_TYPEBIT_EQ_ANY_TYPE, make_new, set_make_new, print,
                         set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict,
                         (ov_obj_dict_t *)&frozenset_locals_dict);
