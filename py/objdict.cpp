// dict, OrderedDict and the dictionary views: construction and the update
// rule, subscription, methods, operators, printing and iteration.
//
// Invariant: every mutation goes through ov_ensure_not_fixed before the map
// is touched, and a removed entry's value is cleared once it has been read,
// so the collector never keeps a dead value alive through a table.
#include "py/objdict.h"

#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Declared ahead of its definition because ov_obj_is_dict_or_ordereddict compares a type's
// make_new slot with this function's address.
static ov_obj_t dict_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args);

// An unchecked cast: callers must already know that the object starts with the ov_obj_dict_t
// layout, which dict and OrderedDict share.
static inline ov_obj_dict_t *as_dict(ov_obj_t o) { return (ov_obj_dict_t *)o; }

// --- core operations ------------------------------------------------------------

void ov_obj_dict_init(ov_obj_dict_t *dict, size_t n_args) {
    // Works on storage the caller supplies and marks it as a plain dict; a caller wanting another
    // type has to overwrite base.type afterwards, as dict_new_typed does.
    dict->base.type = &ov_type_dict;
    ov_map_init(&dict->map, n_args);
}

ov_obj_t ov_obj_new_dict(size_t n_args) {
    ov_obj_dict_t *dict = ov_obj_malloc(ov_obj_dict_t, &ov_type_dict);
    ov_obj_dict_init(dict, n_args);
    return ov_obj_from_ptr(dict);
}

// A dict or OrderedDict of the given type (one of the two built-ins).
static ov_obj_dict_t *dict_new_typed(const ov_obj_type_t *type, size_t n) {
    ov_obj_dict_t *dict = as_dict(ov_obj_new_dict(n));
    // ov_obj_new_dict has just marked the object as a plain dict, so the requested type replaces
    // that here. The ordered flag is set while the map is still empty, before any entry could be
    // placed without regard to order.
    dict->base.type = type;
    if (type == &ov_type_ordereddict) {
        dict->map.is_ordered = 1;
    }
    return dict;
}

bool ov_obj_is_dict_or_ordereddict(ov_obj_t o) {
    // Decided by the make_new slot: instances of user subclasses have the
    // instance constructor and count as plain iterables.
    if (!ov_obj_is_obj(o) || o == OV_NO_OBJECT) {
        // Values that are not heap objects, and the empty word, have no type pointer to read, so
        // they must be turned away before the dereference below.
        return false;
    }
    const ov_obj_type_t *type = ((ov_obj_base_t *)o)->type;
    // Both built-in types carry dict_make_new in this slot, so one comparison recognises either. A
    // new dictionary type that reuses this constructor would be accepted here too, and its objects
    // would then be cast to ov_obj_dict_t.
    return OV_OBJ_TYPE_HAS_SLOT(type, make_new) && OV_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new;
}

void ov_ensure_not_fixed(const ov_obj_dict_t *dict) {
    // Raises TypeError without a message when the map is marked fixed. Call it before any lookup
    // that adds or removes, since such a lookup changes the table by itself, even before a value
    // is written.
    if (dict->map.is_fixed) {
        ov_raise_msg(&ov_type_TypeError, nullptr);
    }
}

size_t ov_obj_dict_len(ov_obj_t self) { return as_dict(self)->map.used; }

ov_obj_t ov_obj_dict_get(ov_obj_t self, ov_obj_t index) {
    ov_map_elem_t *elem = ov_map_lookup(&as_dict(self)->map, index, OV_MAP_LOOKUP);
    if (elem == nullptr) {
        // The missing key itself becomes the exception's argument, so the handler sees the object
        // that was looked up rather than a text.
        ov_raise_type_arg(&ov_type_KeyError, index);
    }
    return elem->value;
}

ov_obj_t ov_obj_dict_store(ov_obj_t self, ov_obj_t key, ov_obj_t value) {
    ov_obj_dict_t *dict = as_dict(self);
    ov_ensure_not_fixed(dict);
    // One lookup serves both insert and overwrite: it returns the existing entry or a newly added
    // one, and either way only the value is assigned. The key of an entry that already exists is
    // not written here.
    ov_map_lookup(&dict->map, key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self;
}

ov_obj_t ov_obj_dict_delete(ov_obj_t self, ov_obj_t key) {
    ov_obj_dict_t *dict = as_dict(self);
    ov_ensure_not_fixed(dict);
    // The returned entry is already removed from the map but its slot can still be reached, which
    // is what allows the value to be cleared below. A null result means nothing was removed.
    ov_map_elem_t *elem = ov_map_lookup(&dict->map, key, OV_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        ov_raise_type_arg(&ov_type_KeyError, key);
    }
    elem->value = OV_NO_OBJECT;
    return self;
}

ov_obj_t ov_obj_dict_copy(ov_obj_t self) {
    ov_obj_dict_t *src = as_dict(self);
    // Takes the type from the source, so copying an OrderedDict gives an OrderedDict. The map copy
    // then brings over the entries; the dictionary operator "or" builds its result on this.
    ov_obj_dict_t *copy = ov_obj_malloc(ov_obj_dict_t, src->base.type);
    ov_map_init_copy(&copy->map, &src->map);
    return ov_obj_from_ptr(copy);
}

// Returns the next filled slot at or after *cur and leaves *cur one past it; start with *cur at 0.
// With alloc 4 and slots 1 and 3 filled, the calls return slot 1 (cur 2), slot 3 (cur 4), then
// null. The returned pointer points into the table, so it must not be used after something that
// may rehash that dict.
ov_map_elem_t *ov_dict_iter_next(ov_obj_dict_t *dict, size_t *cur) {
    // Re-read alloc and table every step: the dict may have been rehashed.
    for (size_t i = *cur; i < dict->map.alloc; ++i) {
        if (ov_map_slot_is_filled(&dict->map, i)) {
            *cur = i + 1;
            return &dict->map.table[i];
        }
    }
    *cur = dict->map.alloc;
    // The cursor now rests at alloc, so calling again on an unchanged table returns null again.
    return nullptr;
}

// --- the update rule ----------------------------------------------------------------

// Entries of another built-in dictionary, or (key, value) pairs from any iterable.
static void dict_update_from(ov_obj_dict_t *self, ov_obj_t other) {
    // Built-in dictionaries are copied entry by entry straight from their tables. Everything else,
    // user subclasses included, goes through the iterator protocol below and must yield pairs.
    if (ov_obj_is_dict_or_ordereddict(other)) {
        if (other == ov_obj_from_ptr(self)) {
            // Updating a dictionary from itself changes nothing, and returning early avoids
            // inserting into the very table being walked.
            return;
        }
        size_t cur = 0;
        ov_map_elem_t *elem;
        while ((elem = ov_dict_iter_next(as_dict(other), &cur)) != nullptr) {
            // A key already present gets the new value, so the source wins over what self held.
            ov_map_lookup(&self->map, elem->key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
        }
        return;
    }
    ov_obj_iter_buf_t outer_buf;
    ov_obj_t outer = ov_getiter(other, &outer_buf);
    ov_obj_t item;
    while ((item = ov_iternext(outer)) != OV_ITER_DONE) {
        ov_obj_iter_buf_t inner_buf;
        // Each item may be any iterable of exactly two elements, not only a tuple: the string "ab"
        // stores key "a" with value "b".
        ov_obj_t inner = ov_getiter(item, &inner_buf);
        ov_obj_t key = ov_iternext(inner);
        // When the item has no first element, the inner iterator is not asked again; the end
        // marker is passed on so that the length test below catches both the empty and the
        // one-element case.
        ov_obj_t value = key == OV_ITER_DONE ? OV_ITER_DONE : ov_iternext(inner);
        // The third step must report the end: for (1, 2, 3) it yields 3 and raises ValueError.
        // Pairs stored before the faulty one stay in the dictionary, as nothing is rolled back.
        if (value == OV_ITER_DONE || ov_iternext(inner) != OV_ITER_DONE) {
            ov_raise_ValueError("dict update sequence has wrong length");
        }
        ov_map_lookup(&self->map, key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
}

static void dict_update_from_kw_map(ov_obj_dict_t *self, const ov_map_t *kw_args) {
    // A null map means the call had no keywords. The map is otherwise scanned slot by slot up to
    // alloc, because filled slots need not be contiguous.
    if (kw_args == nullptr) {
        return;
    }
    for (size_t i = 0; i < kw_args->alloc; ++i) {
        if (ov_map_slot_is_filled(kw_args, i)) {
            ov_map_lookup(&self->map, kw_args->table[i].key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                kw_args->table[i].value;
        }
    }
}

static ov_obj_t dict_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    if (n_args > 1) {
        ov_raise_TypeError_varg("function expected at most %d arguments, got %d", 1, (int)n_args);
    }
    // The new map is private to this call and not fixed, so the insertions below need no
    // ov_ensure_not_fixed.
    ov_obj_dict_t *dict = dict_new_typed(type, 0);
    if (n_args == 1) {
        dict_update_from(dict, args[0]);
    }
    // Keyword pairs (name, value) follow the positional arguments.
    for (size_t i = 0; i < n_kw; ++i) {
        // With one positional argument and two keywords, args[0] is the source, args[1] and
        // args[2] are the first name and value, args[3] and args[4] the second. Keywords come
        // last, so they override equal keys from the positional argument.
        ov_map_lookup(&dict->map, args[n_args + 2 * i], OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
            args[n_args + 2 * i + 1];
    }
    return ov_obj_from_ptr(dict);
}

// --- methods -------------------------------------------------------------------------

ov_obj_t ov_dict_clear(ov_obj_t self) {
    // The check precedes the clear, so a fixed dictionary raises even when it is already empty.
    ov_ensure_not_fixed(as_dict(self));
    ov_map_clear(&as_dict(self)->map);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, ov_dict_clear);

ov_obj_t ov_dict_copy(ov_obj_t self) { return ov_obj_dict_copy(self); }
static OV_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, ov_dict_copy);

ov_obj_t ov_dict_fromkeys(size_t n_args, const ov_obj_t *args) {
    // The classmethod wrapper below supplies the class as args[0], so the two to three arguments
    // accepted are the class, the iterable and an optional value.
    ov_obj_t cls = args[0];
    ov_obj_t iterable = args[1];
    ov_obj_t value = n_args > 2 ? args[2] : ov_const_none;
    ov_obj_t len = ov_obj_len_maybe(iterable);
    // The length only presizes the table. An iterable without a length, or with one that is not a
    // small int, starts at 0 and the map grows as keys arrive.
    size_t n = len != OV_NO_OBJECT && ov_obj_is_small_int(len) ? (size_t)ov_obj_small_int_value(len) : 0;
    const ov_obj_type_t *type = (const ov_obj_type_t *)cls;
    ov_obj_t result;
    // The two built-ins are created directly so that the size estimate can be used; calling their
    // constructor would start them at size 0.
    if (type == &ov_type_dict || type == &ov_type_ordereddict) {
        result = ov_obj_from_ptr(dict_new_typed(type, n));
    } else if (OV_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        // A user subclass builds its own instance; items go in through its subscription.
        result = OV_OBJ_TYPE_GET_SLOT(type, make_new)(type, 0, 0, nullptr);
    } else {
        ov_raise_TypeError_varg("cannot create '%q' instances", (qstr)type->name);
    }
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(iterable, &buf);
    ov_obj_t key;
    while ((key = ov_iternext(it)) != OV_ITER_DONE) {
        // Tested on the object that was actually built: a built-in dictionary takes the direct map
        // path, while a subclass instance goes through subscription so that its own item
        // assignment is honoured. Each key receives the same value object, so a mutable value is
        // shared by all of them, and repeated keys collapse into one entry.
        if (ov_obj_is_dict_or_ordereddict(result)) {
            ov_map_lookup(&as_dict(result)->map, key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        } else {
            ov_obj_subscr(result, key, value);
        }
    }
    return result;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, ov_dict_fromkeys);

// fromkeys is a class method.
static const ov_obj_static_class_method_t dict_fromkeys_obj = {{&ov_type_classmethod},
                                                               OV_ROM_PTR(&dict_fromkeys_fun_obj)};

ov_obj_t ov_dict_get(size_t n_args, const ov_obj_t *args) {
    ov_map_elem_t *elem = ov_map_lookup(&as_dict(args[0])->map, args[1], OV_MAP_LOOKUP);
    if (elem == nullptr) {
        // A missing key is not an error here, unlike ov_obj_dict_get, and nothing is added, unlike
        // ov_dict_setdefault.
        return n_args > 2 ? args[2] : ov_const_none;
    }
    return elem->value;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, ov_dict_get);

ov_obj_t ov_dict_pop(size_t n_args, const ov_obj_t *args) {
    ov_obj_dict_t *dict = as_dict(args[0]);
    // Checked before the lookup, so popping from a fixed dictionary raises even if the key is
    // absent and a default was given.
    ov_ensure_not_fixed(dict);
    ov_map_elem_t *elem = ov_map_lookup(&dict->map, args[1], OV_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        if (n_args > 2) {
            return args[2];
        }
        ov_raise_type_arg(&ov_type_KeyError, args[1]);
    }
    // The removal leaves the value in the slot, so it has to be read before the slot is cleared.
    ov_obj_t value = elem->value;
    elem->value = OV_NO_OBJECT;
    return value;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, ov_dict_pop);

ov_obj_t ov_dict_popitem(ov_obj_t self) {
    ov_obj_dict_t *dict = as_dict(self);
    ov_ensure_not_fixed(dict);
    // Must come before ov_map_last, whose result is dereferenced without a null check.
    if (dict->map.used == 0) {
        ov_raise_msg_varg(&ov_type_KeyError, "pop from empty %q", (qstr)OV_QSTR_dict);
    }
    ov_map_elem_t *elem = ov_map_last(&dict->map);
    ov_obj_t items[2] = {elem->key, elem->value};
    ov_obj_t tuple = ov_obj_new_tuple(2, items); // may raise: the entry is still in place
    // The tuple already holds the key and value, so the entry can go without losing either.
    ov_map_remove_entry(&dict->map, elem);
    elem->value = OV_NO_OBJECT;
    return tuple;
}
static OV_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, ov_dict_popitem);

ov_obj_t ov_dict_setdefault(size_t n_args, const ov_obj_t *args) {
    ov_obj_dict_t *dict = as_dict(args[0]);
    // Required even when the key turns out to be present, because the lookup below may add an
    // entry.
    ov_ensure_not_fixed(dict);
    ov_map_elem_t *elem = ov_map_lookup(&dict->map, args[1], OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // An empty value marks an entry the lookup has just added, since a stored value is never the
    // empty word. An entry that already existed, even one holding None, keeps its value and the
    // default is ignored.
    if (elem->value == OV_NO_OBJECT) {
        elem->value = n_args > 2 ? args[2] : ov_const_none;
    }
    return elem->value;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, ov_dict_setdefault);

ov_obj_t ov_dict_update(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    // The count includes self, so at most one positional source is allowed: n_args is 1 for a call
    // with keywords only and 2 with a source.
    if (n_args > 2) {
        ov_raise_TypeError_varg("function expected at most %d arguments, got %d", 2, (int)n_args);
    }
    ov_obj_dict_t *dict = as_dict(args[0]);
    ov_ensure_not_fixed(dict);
    if (n_args == 2) {
        dict_update_from(dict, args[1]);
    }
    // Applied after the positional source, so a keyword overrides an equal key from it.
    dict_update_from_kw_map(dict, kw_args);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, ov_dict_update);

ov_obj_t ov_dict_move_to_end(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    ov_obj_t self = args[0];
    // The method table is shared with plain dict, so this method can be reached on one and has to
    // refuse it here.
    if (!ov_obj_is_type(self, &ov_type_ordereddict)) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", (qstr)OV_QSTR_self, (qstr)OV_QSTR_OrderedDict,
                                (qstr)ov_obj_get_type(self)->name);
    }
    if (n_args < 2) {
        // The count includes self. The method is registered with a minimum of one argument, so a
        // call without a key arrives with n_args 1 and reports 2 - 1 = 1 missing.
        ov_raise_TypeError_varg("function missing %d required positional arguments", 2 - (int)n_args);
    }
    if (n_args > 3) {
        ov_raise_TypeError_varg("function expected at most %d arguments, got %d", 3, (int)n_args);
    }
    // By default the entry goes to the end. The flag may come as the third argument or as the
    // keyword, and any object is accepted by its truth value.
    bool last = true;
    if (n_args > 2) {
        last = ov_obj_is_true(args[2]);
    }
    if (kw_args != nullptr && kw_args->used > 0) {
        for (size_t i = 0; i < kw_args->alloc; ++i) {
            if (!ov_map_slot_is_filled(kw_args, i)) {
                continue;
            }
            ov_obj_t name = kw_args->table[i].key;
            // The name is compared as a whole word with the interned name object, with no text
            // comparison. If it differs, the qstr test below decides whether the message can print
            // it.
            if (name != ov_obj_new_qstr(OV_QSTR_last)) {
                if (!ov_obj_is_qstr(name)) {
                    ov_raise_TypeError("extra keyword arguments given");
                }
                ov_raise_TypeError_varg("unexpected keyword argument '%q'", ov_obj_qstr_value(name));
            }
            // The flag was already given by position, so a keyword for it is a conflict rather
            // than an override.
            if (n_args > 2) {
                ov_raise_TypeError_varg("function got multiple values for argument '%q'", (qstr)OV_QSTR_last);
            }
            last = ov_obj_is_true(kw_args->table[i].value);
        }
    }
    ov_obj_dict_t *dict = as_dict(self);
    ov_ensure_not_fixed(dict);
    // A plain lookup, so a missing key raises KeyError and leaves the order as it was. The entry
    // found is then moved to the end, or to the front when last is false.
    ov_map_elem_t *elem = ov_map_lookup(&dict->map, args[1], OV_MAP_LOOKUP);
    if (elem == nullptr) {
        ov_raise_type_arg(&ov_type_KeyError, args[1]);
    }
    ov_map_move_entry(&dict->map, elem, last);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, ov_dict_move_to_end);

static ov_obj_t dict_view_new(ov_obj_t dict, ov_dict_view_kind_t kind) {
    ov_obj_dict_view_t *view = ov_obj_malloc(ov_obj_dict_view_t, &ov_type_dict_view);
    // The view keeps the dictionary itself, not a snapshot, so later changes show through its
    // length, iteration and printing, and the dictionary stays referenced while the view lives.
    view->dict = dict;
    view->kind = kind;
    return ov_obj_from_ptr(view);
}

ov_obj_t ov_dict_keys(ov_obj_t self) { return dict_view_new(self, OV_DICT_VIEW_KEYS); }
ov_obj_t ov_dict_values(ov_obj_t self) { return dict_view_new(self, OV_DICT_VIEW_VALUES); }
ov_obj_t ov_dict_items(ov_obj_t self) { return dict_view_new(self, OV_DICT_VIEW_ITEMS); }
static OV_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, ov_dict_keys);
static OV_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, ov_dict_values);
static OV_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, ov_dict_items);

static ov_obj_t dict_getitem(ov_obj_t self, ov_obj_t key) { return ov_obj_dict_get(self, key); }
// ov_obj_dict_store returns the dictionary for native callers; this wrapper returns None instead,
// as the script-level method must. The deletion wrapper does the same.
static ov_obj_t dict_setitem(ov_obj_t self, ov_obj_t key, ov_obj_t value) {
    ov_obj_dict_store(self, key, value);
    return ov_const_none;
}
static ov_obj_t dict_delitem(ov_obj_t self, ov_obj_t key) {
    ov_obj_dict_delete(self, key);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);
static OV_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);
static OV_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

static const ov_rom_map_elem_t dict_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_clear), OV_ROM_PTR(&dict_clear_obj)},
    {OV_ROM_QSTR(OV_QSTR_copy), OV_ROM_PTR(&dict_copy_obj)},
    {OV_ROM_QSTR(OV_QSTR_fromkeys), OV_ROM_PTR(&dict_fromkeys_obj)},
    {OV_ROM_QSTR(OV_QSTR_get), OV_ROM_PTR(&dict_get_obj)},
    {OV_ROM_QSTR(OV_QSTR_items), OV_ROM_PTR(&dict_items_obj)},
    {OV_ROM_QSTR(OV_QSTR_keys), OV_ROM_PTR(&dict_keys_obj)},
    {OV_ROM_QSTR(OV_QSTR_move_to_end), OV_ROM_PTR(&dict_move_to_end_obj)},
    {OV_ROM_QSTR(OV_QSTR_pop), OV_ROM_PTR(&dict_pop_obj)},
    {OV_ROM_QSTR(OV_QSTR_popitem), OV_ROM_PTR(&dict_popitem_obj)},
    {OV_ROM_QSTR(OV_QSTR_setdefault), OV_ROM_PTR(&dict_setdefault_obj)},
    {OV_ROM_QSTR(OV_QSTR_update), OV_ROM_PTR(&dict_update_obj)},
    {OV_ROM_QSTR(OV_QSTR_values), OV_ROM_PTR(&dict_values_obj)},
    {OV_ROM_QSTR(OV_QSTR___getitem__), OV_ROM_PTR(&dict_getitem_obj)},
    {OV_ROM_QSTR(OV_QSTR___setitem__), OV_ROM_PTR(&dict_setitem_obj)},
    {OV_ROM_QSTR(OV_QSTR___delitem__), OV_ROM_PTR(&dict_delitem_obj)},
};
static OV_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_table);

// --- type slots ------------------------------------------------------------------------

static void dict_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_dict_t *dict = as_dict(self);
    // The exception-subclass flag is masked off first, so a JSON request carrying that extra bit
    // is still recognised.
    const bool json = (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON;
    const char *item_sep = ", ";
    const char *key_sep = ": ";
    if (json) {
        // In the JSON kind the printer is the JSON printer, which carries the separators.
        const ov_print_ext_t *ext = (const ov_print_ext_t *)print;
        item_sep = ext->item_separator;
        key_sep = ext->key_separator;
        kind = PRINT_JSON;
    } else {
        kind = PRINT_REPR;
    }
    // Only the repr form names the type, as in OrderedDict({1: 2}); JSON output stays a bare
    // object for every dictionary type.
    const bool wrapped = dict->base.type != &ov_type_dict && !json;
    if (wrapped) {
        ov_printf(print, "%q(", (qstr)dict->base.type->name);
    }
    ov_print_str(print, "{");
    bool first = true;
    size_t cur = 0;
    ov_map_elem_t *elem;
    while ((elem = ov_dict_iter_next(dict, &cur)) != nullptr) {
        if (!first) {
            ov_print_str(print, item_sep);
        }
        first = false;
        // JSON keys must be strings: anything else is quoted.
        const bool quote_key = json && !ov_obj_is_str_or_bytes(elem->key);
        if (quote_key) {
            ov_print_str(print, "\"");
        }
        ov_obj_print_helper(print, elem->key, kind);
        if (quote_key) {
            ov_print_str(print, "\"");
        }
        ov_print_str(print, key_sep);
        ov_obj_print_helper(print, elem->value, kind);
    }
    ov_print_str(print, "}");
    if (wrapped) {
        ov_print_str(print, ")");
    }
}

static ov_obj_t dict_unary_op(ov_unary_op_t op, ov_obj_t self) {
    size_t used = as_dict(self)->map.used;
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(used != 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_small_int((ov_int_t)used);
        case OV_UNARY_OP_HASH: ov_raise_unhashable(self);
        default: return OV_NO_OBJECT;
    }
}

static bool dict_equal(ov_obj_t lhs, ov_obj_t rhs) {
    ov_obj_dict_t *a = as_dict(lhs);
    // Both cursors advance together. When either side runs out, the pointers are equal only if
    // both are null: with two entries against three, the third step compares null with an entry
    // and returns false.
    if (ov_obj_is_type(lhs, &ov_type_ordereddict) && ov_obj_is_type(rhs, &ov_type_ordereddict)) {
        // Ordered on both sides: entry by entry, in order.
        ov_obj_dict_t *b = as_dict(rhs);
        size_t ca = 0, cb = 0;
        for (;;) {
            ov_map_elem_t *ea = ov_dict_iter_next(a, &ca);
            ov_map_elem_t *eb = ov_dict_iter_next(b, &cb);
            if (ea == nullptr || eb == nullptr) {
                return ea == eb;
            }
            if (!ov_obj_equal(ea->key, eb->key) || !ov_obj_equal(ea->value, eb->value)) {
                return false;
            }
        }
    }
    if (!ov_obj_is_type(rhs, &ov_type_dict)) {
        return false;
    }
    ov_obj_dict_t *b = as_dict(rhs);
    // Equal counts make the one-way search below sufficient: if each key of a is found in b and
    // the sizes match, b cannot hold a further key.
    if (a->map.used != b->map.used) {
        return false;
    }
    size_t cur = 0;
    ov_map_elem_t *ea;
    while ((ea = ov_dict_iter_next(a, &cur)) != nullptr) {
        ov_map_elem_t *eb = ov_map_lookup(&b->map, ea->key, OV_MAP_LOOKUP);
        if (eb == nullptr || !ov_obj_equal(ea->value, eb->value)) {
            return false;
        }
    }
    return true;
}

static ov_obj_t dict_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    switch (op) {
        case OV_BINARY_OP_CONTAINS:
            return ov_obj_new_bool(ov_map_lookup(&as_dict(lhs)->map, rhs, OV_MAP_LOOKUP) != nullptr);
        case OV_BINARY_OP_EQUAL: return ov_obj_new_bool(dict_equal(lhs, rhs));
        case OV_BINARY_OP_OR: {
            // The left operand is copied, so it stays unchanged and decides the result's type;
            // values from the right win for equal keys.
            ov_obj_t result = ov_obj_dict_copy(lhs);
            as_dict(result)->map.is_fixed = 0; // the copy's table is its own, even from a read-only dict
            dict_update_from(as_dict(result), rhs);
            return result;
        }
        case OV_BINARY_OP_INPLACE_OR:
            // The in-place form changes the left operand itself, so unlike the case above it must
            // refuse a fixed dictionary. It returns the same object, not a copy.
            ov_ensure_not_fixed(as_dict(lhs));
            dict_update_from(as_dict(lhs), rhs);
            return lhs;
        default: return OV_NO_OBJECT;
    }
}

// One slot serves three operations, selected by value: the empty word deletes, the marker object
// loads, and anything else is stored. Only the load returns an item; the others return None.
static ov_obj_t dict_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    if (value == OV_NO_OBJECT) {
        ov_obj_dict_delete(self, index);
    } else if (value == OV_MARKER_OBJECT) {
        return ov_obj_dict_get(self, index);
    } else {
        ov_obj_dict_store(self, index, value);
    }
    return ov_const_none;
}

// --- iteration ----------------------------------------------------------------------------

static_assert(sizeof(ov_obj_dict_view_it_t) <= sizeof(ov_obj_iter_buf_t));

static ov_obj_t dict_view_it_new(ov_obj_t dict, ov_dict_view_kind_t kind, ov_obj_iter_buf_t *iter_buf) {
    ov_obj_dict_view_it_t *it =
        iter_buf != nullptr ? (ov_obj_dict_view_it_t *)iter_buf : m_new_obj(ov_obj_dict_view_it_t);
    it->base.type = &ov_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

static ov_obj_t dict_view_it_iternext(ov_obj_t self) {
    ov_obj_dict_view_it_t *it = (ov_obj_dict_view_it_t *)self;
    // The cursor lives in the iterator and the table is read afresh on each step, so changes made
    // during a walk are not detected or reported.
    ov_map_elem_t *elem = ov_dict_iter_next(as_dict(it->dict), &it->cur);
    if (elem == nullptr) {
        return OV_ITER_DONE;
    }
    switch (it->kind) {
        case OV_DICT_VIEW_KEYS: return elem->key;
        case OV_DICT_VIEW_VALUES: return elem->value;
        default: {
            // An items walk builds a new tuple per step, so the caller's result does not point
            // into the table.
            ov_obj_t items[2] = {elem->key, elem->value};
            return ov_obj_new_tuple(2, items);
        }
    }
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_dict_view_it, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         dict_view_it_iternext);

static ov_obj_t dict_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    // Iterating a dictionary itself is the same as iterating its keys view, without creating the
    // view object.
    return dict_view_it_new(self, OV_DICT_VIEW_KEYS, iter_buf);
}

// The make_new slot is more than a constructor here: ov_obj_is_dict_or_ordereddict identifies
// built-in dictionaries by it.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_dict, OV_QSTR_dict, OV_TYPEBIT_JSON_PRINTABLE, make_new, dict_make_new, print,
                         dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter,
                         dict_getiter, locals_dict, (ov_obj_dict_t *)&dict_locals_dict);

// OrderedDict shares the method table (move_to_end included).
OV_DEFINE_CONST_OBJ_TYPE(ov_type_ordereddict, OV_QSTR_OrderedDict, OV_TYPEBIT_JSON_PRINTABLE, make_new, dict_make_new,
                         print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr,
                         iter, dict_getiter, parent, &ov_type_dict, locals_dict, (ov_obj_dict_t *)&dict_locals_dict);

// --- views ---------------------------------------------------------------------------------

static const qstr dict_view_names[] = {OV_QSTR_dict_items, OV_QSTR_dict_keys, OV_QSTR_dict_values};

static void dict_view_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_dict_view_t *view = (ov_obj_dict_view_t *)self;
    // The kind indexes the name table directly, so the order of that table must match the
    // numbering of the view kinds.
    ov_printf(print, "%q([", dict_view_names[view->kind]);
    ov_obj_iter_buf_t buf;
    // The iterator sits in the local buffer, so printing needs no heap iterator, and it must not
    // outlive this call.
    ov_obj_t it = dict_view_it_new(view->dict, view->kind, &buf);
    ov_obj_t item;
    bool first = true;
    while ((item = dict_view_it_iternext(it)) != OV_ITER_DONE) {
        if (!first) {
            ov_print_str(print, ", ");
        }
        first = false;
        ov_obj_print_helper(print, item, PRINT_REPR);
    }
    ov_print_str(print, "])");
}

static ov_obj_t dict_view_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_obj_dict_view_t *view = (ov_obj_dict_view_t *)self;
    switch (op) {
        case OV_UNARY_OP_BOOL:
        // Delegated to the dictionary, so a view's length and truth value follow its current
        // contents.
        case OV_UNARY_OP_LEN: return dict_unary_op(op, view->dict);
        case OV_UNARY_OP_HASH:
            // A values view is hashable by identity; keys and items views are not.
            if (view->kind != OV_DICT_VIEW_VALUES) {
                ov_raise_unhashable(self);
            }
            // The mask keeps the low 30 bits of the object word, giving a non-negative number:
            // 0x40001230 becomes 0x1230. Two values views of the same dictionary are separate
            // objects and so normally hash differently.
            return ov_obj_new_small_int((ov_int_t)(self & 0x3FFFFFFF));
        default: return OV_NO_OBJECT;
    }
}

static ov_obj_t dict_view_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    ov_obj_dict_view_t *view = (ov_obj_dict_view_t *)lhs;
    // Only a keys view answers membership here, through the dictionary's own hash lookup instead
    // of a walk. Other kinds and operators report the operation as unsupported.
    if (op == OV_BINARY_OP_CONTAINS && view->kind == OV_DICT_VIEW_KEYS) {
        return dict_binary_op(op, view->dict, rhs);
    }
    return OV_NO_OBJECT;
}

static ov_obj_t dict_view_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    ov_obj_dict_view_t *view = (ov_obj_dict_view_t *)self;
    // Each call starts a fresh iterator at slot 0, so one view can be walked repeatedly.
    return dict_view_it_new(view->dict, view->kind, iter_buf);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_dict_view, OV_QSTR_dict_view, 0, print, dict_view_print, unary_op, dict_view_unary_op,
                         binary_op, dict_view_binary_op, iter, dict_view_getiter);
