// type and object; creating run-time classes; attribute access on type
// objects; subclass tests; super.
//
// A run-time class record is one heap block: the header and twelve slots
// (make_new .. buffer, locals_dict, parent, protocol), the first nine of
// which are the generic instance handlers.  The parent slot holds the single
// base, or the tuple of bases when there are several.
// Invariant: a class with OV_TYPEBIT_HAS_SUBCLASS never gains
// OV_TYPEBIT_HAS_DESCRIPTORS afterwards (its subclasses copied the flag when
// they were made, so adding it later would be seen by the parent only).
#include "py/objtype.h"
#include "py/objtype_cache.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objfun_bc.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Resolves attribute names through a class and its bases, and builds the classes and instances
// that this resolution works on. ov_obj_new_type checks the bases, fills the slots and prepares
// the namespace; ov_obj_new_instance makes objects whose built-in base part, if any, is a
// placeholder until the base's __init__ runs. Lookups from type_attr and super_attr enter at
// ov_obj_class_lookup, which answers from the class cache or the class dictionaries and turns to
// class_lookup_walk when a built-in type is met. Results go into a dest pair that must hold
// OV_NO_OBJECT beforehand, since an untouched dest[0] is how a miss is reported.
static inline bool is_type_obj(ov_const_obj_t o) { return ov_obj_is_type(o, &ov_type_type); }
static inline const ov_obj_type_t *as_type(ov_const_obj_t o) { return ov_obj_to_ptr<const ov_obj_type_t>(o); }

// --- class lookup -------------------------------------------------------------------

static inline bool is_placeholder(ov_obj_t o) { return o == ov_obj_from_ptr(&ov_native_base_init_wrapper_obj); }

// An object of a run-time class (the lookup's obj may be any value under super).
static inline bool is_user_instance(const ov_obj_instance_t *o) {
    // The word is checked before o->base.type is read, because the pointer may really be an
    // immediate value that has no header to look at.
    ov_obj_t w = ov_obj_from_ptr(o);
    return w != OV_NO_OBJECT && ov_obj_is_obj(w) && ov_obj_is_instance_type(o->base.type);
}

// Converts a member found in type's namespace.
static void convert_found(class_lookup_data *lookup, const ov_obj_type_t *type, ov_obj_t value) {
    if (lookup->is_type) {
        // The type the lookup started from, so a class method inherited by B binds to B.
        const ov_obj_type_t *org = (const ov_obj_type_t *)lookup->obj;
        // A lookup on a class has no instance to bind, hence OV_NO_OBJECT as self. With a NULL
        // obj, the class whose namespace held the member stands in.
        ov_convert_member_lookup(OV_NO_OBJECT, org != nullptr ? org : type, value, lookup->dest);
        return;
    }
    // The property goes out unconverted and dest[1] stays empty; super_attr takes that empty
    // dest[1] as the sign to apply the descriptor itself.
    if (ov_obj_is_type(value, &ov_type_property)) {
        lookup->dest[0] = value; // the instance attribute handler calls it
        return;
    }
    ov_obj_t self = ov_obj_from_ptr(lookup->obj);
    // For class L(list), a method found in list gets the list object held in subobj[0], not the L
    // instance, whose layout list code does not know. object is excluded because its methods, such
    // as __setattr__, work on the instance's own members map.
    if (!ov_obj_is_instance_type(type) && type != &ov_type_object && is_user_instance(lookup->obj)) {
        // A method of the built-in base works on the built-in base object.
        self = lookup->obj->subobj[0];
        // Before the base's __init__ has run, the slot still holds the placeholder, and the
        // built-in method would be handed that as its self. This raises instead.
        ov_obj_assert_native_inited(self);
    }
    ov_convert_member_lookup(self, type, value, lookup->dest);
}

// What a search of the class dictionaries along the bases of a run-time
// class gives, when it meets no built-in type (whose slots and base object
// make the answer depend on more than the class).
enum class_search_t { SEARCH_NOT_FOUND, SEARCH_FOUND, SEARCH_MET_BUILTIN };

// The same order as ov_obj_class_lookup: depth first, left to right,
// stopping at `object`.
static class_search_t search_class_dicts(const ov_obj_type_t *type, qstr attr, const ov_obj_type_t **owner,
                                         ov_obj_t *value) {
    // Recursion is used for the bases before the last one; a single base, or the last of several,
    // is followed by looping. Long chains of single inheritance therefore use no extra C stack.
    for (;;) {
        ov_cstack_check();
        if (!ov_obj_is_instance_type(type)) {
            // Bases further to the right may still hold the name, but the built-in type comes
            // before them in the search order and might answer first. The caller therefore repeats
            // the whole search with class_lookup_walk.
            return SEARCH_MET_BUILTIN;
        }
        if (OV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ov_obj_dict_t *locals = OV_OBJ_TYPE_GET_SLOT(type, locals_dict);
            ov_map_elem_t *elem = ov_map_lookup(&locals->map, ov_obj_new_qstr(attr), OV_MAP_LOOKUP);
            if (elem != nullptr) {
                *owner = type;
                *value = elem->value;
                return SEARCH_FOUND;
            }
        }
        if (!OV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return SEARCH_NOT_FOUND;
        }
        ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(type, parent));
        if (ov_obj_is_type(parent, &ov_type_tuple)) {
            size_t len;
            ov_obj_t *bases;
            ov_obj_tuple_get(parent, &len, &bases);
            // Guards bases[len - 1] below, where a length of 0 would wrap round to an index far
            // outside the tuple.
            if (len == 0) {
                return SEARCH_NOT_FOUND;
            }
            // For class D(A, B, C), A and then B are searched here with all their ancestors, and
            // the outer loop carries on at C. object is skipped so that naming it among the bases
            // does not count as meeting a built-in type.
            for (size_t i = 0; i + 1 < len; ++i) {
                if (bases[i] == ov_obj_from_ptr(&ov_type_object)) {
                    continue;
                }
                class_search_t r = search_class_dicts(as_type(bases[i]), attr, owner, value);
                if (r != SEARCH_NOT_FOUND) {
                    return r;
                }
            }
            parent = bases[len - 1];
        }
        type = as_type(parent);
        if (type == &ov_type_object) {
            return SEARCH_NOT_FOUND;
        }
    }
}

static void class_lookup_walk(class_lookup_data *lookup, const ov_obj_type_t *type);

// Leaves lookup->dest untouched on a miss. The cached path gives the same answer as
// class_lookup_walk, because that walk tests slots and the built-in base object for built-in types
// only, and the cached path is abandoned as soon as one is met.
void ov_obj_class_lookup(class_lookup_data *lookup, const ov_obj_type_t *type) {
    if (ov_obj_is_instance_type(type)) {
        // A class of run-time classes only: the answer depends on the class
        // and the name alone, so it is kept in the cache.
        const ov_obj_type_t *owner = nullptr;
        ov_obj_t value = OV_NO_OBJECT;
        if (!ov_class_cache_get(type, lookup->attr, lookup->slot_offset, &owner, &value)) {
            // The epoch is read before the search and stored with the result. Should it move on
            // while the search runs, the entry carries the old number and does not pass for a
            // current one.
            size_t epoch = ov_class_dict_epoch;
            class_search_t r = search_class_dicts(type, lookup->attr, &owner, &value);
            // Not cached, because the walk may ask the built-in object inside lookup->obj, so two
            // instances of one class can give different answers.
            if (r == SEARCH_MET_BUILTIN) {
                class_lookup_walk(lookup, type);
                return;
            }
            // A miss is cached as well, with a NULL owner, so asking again for a name the class
            // lacks does not search the dictionaries again.
            if (r == SEARCH_NOT_FOUND) {
                owner = nullptr;
            }
            ov_class_cache_put(type, lookup->attr, lookup->slot_offset, epoch, owner, value);
        }
        // The cache holds the raw member and conversion is done on each lookup, because the result
        // is bound to lookup->obj, which differs from call to call.
        if (owner != nullptr) {
            convert_found(lookup, owner, value);
        }
        return;
    }
    class_lookup_walk(lookup, type);
}

// The uncached search. At a built-in type it tries the slot first, then the type's dictionary,
// then the instance's built-in base object. dest[0] can come back as OV_MARKER_OBJECT, which means
// that a built-in slot does the work; it is not a value to hand on.
static void class_lookup_walk(class_lookup_data *lookup, const ov_obj_type_t *type) {
    ov_obj_t *dest = lookup->dest;
    for (;;) {
        ov_cstack_check();
        if (lookup->slot_offset != 0 && !ov_obj_is_instance_type(type)) {
            // The type record keeps one byte per slot, and a zero byte means the slot is empty.
            // slot_offset is the position of that byte, and a slot_offset of 0 means the caller
            // wants no slot test.
            bool present = *((const uint8_t *)type + lookup->slot_offset) != 0;
            // A type can state how it iterates through its flag bits alone, and the slot byte
            // would then wrongly say that it does not iterate.
            if (lookup->slot_offset == OV_CLASS_SLOT_OFFSET(iter) && (type->flags & OV_TYPEBIT_ITER_MASK)) {
                present = true;
            }
            if (present) {
                dest[0] = OV_MARKER_OBJECT; // done by the built-in base object
                return;
            }
        }
        if (OV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ov_obj_dict_t *locals = OV_OBJ_TYPE_GET_SLOT(type, locals_dict);
            ov_map_elem_t *elem = ov_map_lookup(&locals->map, ov_obj_new_qstr(lookup->attr), OV_MAP_LOOKUP);
            if (elem != nullptr) {
                convert_found(lookup, type, elem->value);
                return;
            }
        }
        // The base object may answer names that its type's dictionary does not list, so it is
        // asked directly, and methods found this way are bound to it. This needs an instance,
        // since under is_type obj is a class record without subobj. The placeholder is passed
        // over, or its own attributes would show up as those of the base.
        if (!lookup->is_type && !ov_obj_is_instance_type(type) && type != &ov_type_object &&
            is_user_instance(lookup->obj)) {
            ov_obj_t sub = lookup->obj->subobj[0];
            if (!is_placeholder(sub)) {
                ov_load_method_maybe(sub, lookup->attr, dest);
                if (dest[0] != OV_NO_OBJECT) {
                    return;
                }
            }
        }
        if (!OV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(type, parent));
        if (ov_obj_is_type(parent, &ov_type_tuple)) {
            size_t len;
            ov_obj_t *bases;
            ov_obj_tuple_get(parent, &len, &bases);
            if (len == 0) {
                return;
            }
            for (size_t i = 0; i + 1 < len; ++i) {
                if (bases[i] == ov_obj_from_ptr(&ov_type_object)) {
                    continue;
                }
                // Goes through ov_obj_class_lookup and not straight back into this walk, so that a
                // base built from run-time classes alone can still use the cache.
                ov_obj_class_lookup(lookup, as_type(bases[i]));
                if (dest[0] != OV_NO_OBJECT) {
                    return;
                }
            }
            parent = bases[len - 1];
        }
        type = as_type(parent);
        // The search ends before object's dictionary. object's own members are found only when the
        // search starts at object, which super_attr does as a separate last step.
        if (type == &ov_type_object) {
            return;
        }
    }
}

// --- native bases --------------------------------------------------------------------

size_t ov_obj_find_native_base(const ov_obj_type_t *type, const ov_obj_type_t **native_base) {
    // Returns how many built-in types other than object are reached and leaves one of them in
    // *native_base, which stays unwritten when the result is 0. Paths are counted, not distinct
    // types: a base reached through two parents adds 2.
    ov_cstack_check();
    if (type == &ov_type_object) {
        return 0;
    }
    // A built-in type ends its branch and its own parents are not visited, so a built-in type
    // derived from another one still counts once.
    if (!ov_obj_is_instance_type(type)) {
        *native_base = type;
        return 1;
    }
    if (!OV_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return 0;
    }
    ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(type, parent));
    if (ov_obj_is_type(parent, &ov_type_tuple)) {
        size_t len;
        ov_obj_t *bases;
        ov_obj_tuple_get(parent, &len, &bases);
        size_t count = 0;
        for (size_t i = 0; i < len; ++i) {
            count += ov_obj_find_native_base(as_type(bases[i]), native_base);
        }
        return count;
    }
    return ov_obj_find_native_base(as_type(parent), native_base);
}

// native_base may be NULL; otherwise it receives the built-in base, or NULL when the class has
// none. No __init__ is run here, neither the class's own nor that of the base.
ov_obj_t ov_obj_new_instance(const ov_obj_type_t *cls, const ov_obj_type_t **native_base) {
    const ov_obj_type_t *base = nullptr;
    size_t n = ov_obj_find_native_base(cls, &base);
    if (n == 0) {
        base = nullptr;
    }
    if (native_base != nullptr) {
        *native_base = base;
    }
    // The subobj entry is allocated only when there is a built-in base. Code that reads subobj[0]
    // must first know that the class has one, or it reads past the end of the block.
    ov_obj_instance_t *o = ov_obj_malloc_var(ov_obj_instance_t, ov_obj_t, base != nullptr ? 1 : 0, cls);
    ov_map_init(&o->members, 0);
    if (base != nullptr) {
        o->subobj[0] = ov_obj_from_ptr(&ov_native_base_init_wrapper_obj);
    }
    return ov_obj_from_ptr(o);
}

ov_obj_t ov_obj_cast_to_native_base(ov_obj_t obj, const ov_obj_type_t *native_type) {
    // An immediate value has no header and no subobj, so only an exact match of its type can
    // succeed.
    if (!ov_obj_is_obj(obj) || obj == OV_NO_OBJECT) {
        return ov_obj_get_type(obj) == native_type ? obj : OV_NO_OBJECT;
    }
    const ov_obj_type_t *type = ov_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    if (!ov_obj_is_instance_type(type) ||
        !ov_obj_is_subclass_fast(ov_obj_from_ptr(type), ov_obj_from_ptr(native_type))) {
        return OV_NO_OBJECT;
    }
    const ov_obj_type_t *base = nullptr;
    // Being a subclass does not prove that there is a subobj: for class A(object) and native_type
    // object, the test above succeeds while no built-in base is counted. Reading subobj[0] would
    // then run off the instance.
    if (ov_obj_find_native_base(type, &base) == 0) {
        return OV_NO_OBJECT;
    }
    ov_obj_t sub = ov_obj_to_ptr<ov_obj_instance_t>(obj)->subobj[0];
    // An instance whose base __init__ has not run yet is reported as having no base object, so
    // that the placeholder does not escape as if it were one.
    return is_placeholder(sub) ? OV_NO_OBJECT : sub;
}

void ov_obj_assert_native_inited(ov_obj_t native_obj) {
    if (is_placeholder(native_obj)) {
        ov_raise_NotImplementedError("Call super().__init__() before accessing native object.");
    }
}

// --- the placeholder / native-base-init wrapper ---------------------------------------

// Called as __init__(self, *args, **kw) of the built-in base: builds the base
// object from the arguments after self.
static ov_obj_t native_base_init_wrapper_call(ov_obj_t self_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // self is an ordinary first argument here, placed in dest[1] by super_attr. The type must be
    // checked before the cast below, because the wrapper can also be called with other arguments.
    if (n_args < 1 || !ov_obj_is_instance_type(ov_obj_get_type(args[0]))) {
        ov_raise_TypeError("__init__ of a built-in base needs an instance of a class derived from it");
    }
    ov_obj_instance_t *self = ov_obj_to_ptr<ov_obj_instance_t>(args[0]);
    const ov_obj_type_t *native_base = nullptr;
    // Also proves that subobj[0] exists, since ov_obj_new_instance allocates it only for classes
    // with a built-in base.
    if (ov_obj_find_native_base(self->base.type, &native_base) == 0) {
        ov_raise_TypeError("__init__ of a built-in base needs an instance of a class derived from it");
    }
    // The arguments are shifted past self: super().__init__(seq) arrives with n_args 2, and
    // make_new sees 1 argument starting at args + 1. The new object replaces whatever the slot
    // held, so a second call puts a fresh base object in place of the first.
    self->subobj[0] = OV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, args + 1);
    return ov_const_none;
}
static OV_DEFINE_CONST_OBJ_TYPE(native_base_init_wrapper_type, OV_QSTR_function, 0, call,
                                native_base_init_wrapper_call);
// This one object plays two parts: it is the callable that super().__init__ gives for a built-in
// base, and the placeholder in subobj[0]. is_placeholder recognises it by address, so there must
// be a single copy.
const ov_obj_base_t ov_native_base_init_wrapper_obj = {&native_base_init_wrapper_type};

// --- creating classes --------------------------------------------------------------------

// True when value has name as an attribute; no exception escapes.
static bool has_attr_quietly(ov_obj_t value, qstr name) {
    ov_obj_t dest[2];
    ov_load_method_protected(value, name, dest, true);
    return dest[0] != OV_NO_OBJECT;
}

// A class entry that needs the accessor-aware attribute handlers.
static bool is_special_accessor(ov_obj_t key, ov_obj_t value) {
    // Comparing the words is enough, because type_attr builds its key from a qstr and
    // ov_obj_new_type interns the keys of a writable namespace before it gets here.
    if (key == ov_obj_new_qstr(OV_QSTR___setattr__) || key == ov_obj_new_qstr(OV_QSTR___delattr__)) {
        return true;
    }
    if (ov_obj_is_type(value, &ov_type_property)) {
        return true;
    }
    // Only objects of run-time classes can answer these.
    if (!ov_obj_is_obj(value) || value == OV_NO_OBJECT || !ov_obj_is_instance_type(ov_obj_get_type(value))) {
        return false;
    }
    return has_attr_quietly(value, OV_QSTR___get__) || has_attr_quietly(value, OV_QSTR___set__) ||
           has_attr_quietly(value, OV_QSTR___delete__);
}

// The most slots that ov_obj_new_type can fill: nine handlers plus locals_dict, parent and
// protocol. A further slot there needs a larger number here, or it would be written past the end
// of the block.
constexpr size_t kClassSlots = 12;

// The order matters: the bases are checked, the class is filled in, the namespace is scanned, then
// the bases are marked, and __set_name__ runs last on a complete class. locals_dict is not copied;
// the class takes it over and changes it in place.
ov_obj_t ov_obj_new_type(qstr name, ov_obj_t bases_tuple, ov_obj_t locals_dict) {
    size_t n_bases;
    ov_obj_t *bases;
    ov_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t base_flags = 0;
    for (size_t i = 0; i < n_bases; ++i) {
        if (!is_type_obj(bases[i])) {
            ov_raise_TypeError_varg("bases must be types, not '%s'", ov_obj_get_type_str(bases[i]));
        }
        const ov_obj_type_t *t = as_type(bases[i]);
        // native_base_init_wrapper_call uses the make_new slot of the built-in base without a test
        // of its own, so a type lacking it must be refused here.
        if (!OV_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            ov_raise_TypeError_varg("type '%q' isn't an acceptable base type", (qstr)t->name);
        }
        // Only this flag is inherited. The others describe the base itself; HAS_SUBCLASS, for one,
        // would be untrue of a class just made.
        base_flags |= t->flags & OV_TYPEBIT_HAS_DESCRIPTORS;
    }

    // Layout conflicts are found before anything is marked.
    size_t n_native = 0;
    for (size_t i = 0; i < n_bases; ++i) {
        const ov_obj_type_t *nb = nullptr;
        n_native += ov_obj_find_native_base(as_type(bases[i]), &nb);
    }
    // An instance has room for one built-in base object. class C(list, dict) counts 2 and is
    // refused, while class C(A, list) with a plain class A counts 1 and is accepted.
    if (n_native > 1) {
        ov_raise_TypeError("multiple bases have instance lay-out conflict");
    }

    ov_obj_type_t *o = ov_obj_malloc_var(ov_obj_type_t, ov_type_slot_t, kClassSlots, &ov_type_type);
    o->flags = OV_TYPEBIT_USER_CLASS | OV_TYPEBIT_EQ_NOT_IDENTITY | OV_TYPEBIT_EQ_ANY_TYPE | OV_TYPEBIT_OWN_NOT_EQUAL |
               base_flags;
    o->name = (uint16_t)name;
    // n is the position of the next slot in the trailing array. Each set must be followed by an
    // increment, or the next slot would overwrite the one just filled.
    size_t n = 0;
    OV_OBJ_TYPE_SET_SLOT(o, make_new, ov_obj_instance_make_new, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, print, ov_obj_instance_print, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, call, ov_obj_instance_call, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, unary_op, ov_obj_instance_unary_op, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, binary_op, ov_obj_instance_binary_op, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, attr, ov_obj_instance_attr, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, subscr, ov_obj_instance_subscr, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, iter, ov_obj_instance_getiter, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(o, buffer, ov_obj_instance_get_buffer, n);
    ++n;
    // Class attributes are found by interned name: keys given as str
    // objects (a dictionary made at run time for type()) are interned here,
    // once, as any name stored in a namespace is.
    ov_map_t *class_map = ov_obj_dict_get_map(locals_dict);
    bool all_qstrs = true;
    // The whole table is walked up to alloc, as filled entries may have gaps between them. A
    // read-only map is left alone. A str key of more than 255 bytes stays a str object, which
    // makes all_qstrs false for the whole map.
    for (size_t i = 0; !class_map->is_fixed && i < class_map->alloc; ++i) {
        ov_obj_t key = ov_map_slot_is_filled(class_map, i) ? class_map->table[i].key : OV_NO_OBJECT;
        if (key != OV_NO_OBJECT && ov_obj_is_type(key, &ov_type_str)) {
            size_t len;
            const uint8_t *data = ov_obj_str_get_data(key, &len);
            if (len <= 255) {
                // The same text, so the same hash: the key keeps its place in the index.
                class_map->table[i].key = key = ov_obj_new_qstr(qstr_from_strn((const char *)data, len));
            }
        }
        all_qstrs = all_qstrs && (key == OV_NO_OBJECT || ov_obj_is_qstr(key));
    }
    if (!class_map->is_fixed) {
        class_map->all_keys_are_qstrs = all_qstrs;
        class_map->is_class_dict = 1;
    }
    // The cache is asked by class address, so entries kept for a collected class would match a new
    // class allocated at the same address. Moving the epoch on outdates them.
    ++ov_class_dict_epoch; // a new class may sit where a dead one was
    OV_OBJ_TYPE_SET_SLOT(o, locals_dict, (ov_obj_dict_t *)ov_obj_to_ptr(locals_dict), n);
    ++n;
    // Without bases the parent slot stays empty. The lookups then stop at this class, and
    // type_attr reports (object,) for __bases__.
    if (n_bases > 0) {
        const void *parent = n_bases == 1 ? (const void *)as_type(bases[0]) : (const void *)bases_tuple;
        OV_OBJ_TYPE_SET_SLOT(o, parent, parent, n);
        ++n;
        // The protocol comes from the first base alone: for class C(A, B), one held only by B is
        // not taken over.
        const ov_obj_type_t *first = as_type(bases[0]);
        if (OV_OBJ_TYPE_HAS_SLOT(first, protocol)) {
            OV_OBJ_TYPE_SET_SLOT(o, protocol, OV_OBJ_TYPE_GET_SLOT(first, protocol), n);
            ++n;
        }
    }

    // Walk the class dict: accessors, __set_name__ holders, __new__.
    ov_map_t *map = ov_obj_dict_get_map(locals_dict);
    // Entries with __set_name__ are only collected during the scan, as key and value pairs.
    // Calling them at once could let their code change the table that the loop is walking.
    ov_obj_t set_name_holders = ov_obj_new_list(0, nullptr);
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!ov_map_slot_is_filled(map, i)) {
            continue;
        }
        ov_obj_t key = map->table[i].key;
        ov_obj_t value = map->table[i].value;
        // The flag is tested first, so once it is set, or inherited, the remaining entries are not
        // probed for accessor methods.
        if (!(o->flags & OV_TYPEBIT_HAS_DESCRIPTORS) && is_special_accessor(key, value)) {
            o->flags |= OV_TYPEBIT_HAS_DESCRIPTORS;
        }
        if (ov_obj_is_obj(value) && value != OV_NO_OBJECT && ov_obj_is_instance_type(ov_obj_get_type(value)) &&
            has_attr_quietly(value, OV_QSTR___set_name__)) {
            ov_obj_list_append(set_name_holders, key);
            ov_obj_list_append(set_name_holders, value);
        }
    }
    ov_map_elem_t *new_elem = ov_map_lookup(map, ov_obj_new_qstr(OV_QSTR___new__), OV_MAP_LOOKUP);
    // __new__ gets the class as an explicit first argument, so it must not be bound like a method.
    // Only a plain bytecode function is wrapped; a __new__ that is already a staticmethod is left
    // as it is.
    if (new_elem != nullptr && ov_obj_is_type(new_elem->value, &ov_type_fun_bc)) {
        new_elem->value = ov_obj_new_staticmethod(new_elem->value);
    }

    // Only now that the class is sound are the bases told they have a subclass.
    for (size_t i = 0; i < n_bases; ++i) {
        ov_obj_type_t *t = (ov_obj_type_t *)as_type(bases[i]);
        // Built-in types are skipped: their records are constants and must not be written to.
        if (ov_obj_is_instance_type(t)) {
            t->flags |= OV_TYPEBIT_HAS_SUBCLASS;
        }
    }

    size_t n_holders;
    ov_obj_t *holders;
    ov_obj_list_get(set_name_holders, &n_holders, &holders);
    for (size_t i = 0; i + 1 < n_holders; i += 2) {
        // The first two entries take the method and its self, and the next two the arguments: the
        // new class and the name under which the value is stored.
        ov_obj_t dest[4];
        ov_load_method(holders[i + 1], OV_QSTR___set_name__, dest);
        dest[2] = ov_obj_from_ptr(o);
        dest[3] = holders[i];
        ov_call_method_n_kw(2, 0, dest);
        ov_obj_list_get(set_name_holders, &n_holders, &holders); // the call may have collected
    }
    // holders points into the list's storage, so the list itself must stay visible to the
    // collector until the last call has returned.
    gc_keep_alive(ov_obj_to_ptr(set_name_holders));
    return ov_obj_from_ptr(o);
}

// --- type ---------------------------------------------------------------------------------

static void type_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_printf(print, "<class '%q'>", (qstr)as_type(self)->name);
}

static ov_obj_t type_make_new(const ov_obj_type_t *type_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    if (n_kw == 0 && n_args == 1) {
        return ov_obj_from_ptr(ov_obj_get_type(args[0]));
    }
    if (n_kw != 0 || n_args != 3) {
        ov_raise_TypeError("type takes 1 or 3 arguments");
    }
    if (!ov_obj_is_str(args[0])) {
        ov_raise_TypeError_varg("type.__new__() argument 1 must be str, not %s", ov_obj_get_type_str(args[0]));
    }
    if (!ov_obj_is_type(args[1], &ov_type_tuple)) {
        ov_raise_TypeError_varg("type.__new__() argument 2 must be tuple, not %s", ov_obj_get_type_str(args[1]));
    }
    if (!ov_obj_is_dict_or_ordereddict(args[2])) {
        ov_raise_TypeError_varg("type.__new__() argument 3 must be dict, not %s", ov_obj_get_type_str(args[2]));
    }
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(args[0], &len);
    qstr name = ov_obj_is_qstr(args[0]) ? ov_obj_qstr_value(args[0]) : qstr_from_strn((const char *)data, len);
    // The caller's dictionary itself becomes the namespace. After T = type('T', (), d), the store
    // T.x = 1 also puts x into d.
    return ov_obj_new_type(name, args[1], args[2]);
}

static ov_obj_t type_call(ov_obj_t self_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    const ov_obj_type_t *self = as_type(self_in);
    if (!OV_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ov_raise_TypeError_varg("can't create '%q' instances", (qstr)self->name);
    }
    return OV_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A read-only dict holding a copy of map.
static ov_obj_t read_only_copy(ov_obj_t dict) {
    // The result is a snapshot: attributes set on the class afterwards do not appear in it, and
    // is_fixed marks it as not writable.
    ov_obj_t copy = ov_obj_dict_copy(dict);
    ov_obj_dict_get_map(copy)->is_fixed = 1;
    return copy;
}

// dest tells the request apart: an empty dest[0] is a load, otherwise dest[1] holds the value to
// store, or is empty for a delete. A store or delete reports success by clearing dest[0];
// returning with dest[0] still set means that it was refused.
static void type_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    ov_obj_type_t *self = ov_obj_to_ptr<ov_obj_type_t>(self_in);
    if (dest[0] == OV_NO_OBJECT) {
        if (attr == OV_QSTR___name__) {
            dest[0] = ov_obj_new_qstr(self->name);
            return;
        }
        if (attr == OV_QSTR___dict__) {
            if (!OV_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
                ov_obj_t empty = ov_obj_new_dict(0);
                ov_obj_dict_get_map(empty)->is_fixed = 1;
                dest[0] = empty;
                return;
            }
            ov_obj_t locals = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(self, locals_dict));
            dest[0] = ov_obj_dict_get_map(locals)->is_fixed ? locals : read_only_copy(locals);
            return;
        }
        if (attr == OV_QSTR___bases__) {
            if (self == &ov_type_object) {
                dest[0] = ov_obj_new_tuple(0, nullptr);
                return;
            }
            if (!OV_OBJ_TYPE_HAS_SLOT(self, parent)) {
                ov_obj_t obj = ov_obj_from_ptr(&ov_type_object);
                dest[0] = ov_obj_new_tuple(1, &obj);
                return;
            }
            ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(self, parent));
            dest[0] = ov_obj_is_type(parent, &ov_type_tuple) ? parent : ov_obj_new_tuple(1, &parent);
            return;
        }
        // obj is the class itself, cast only to fit the field; with is_type set, convert_found
        // casts it back and does not treat it as an instance.
        class_lookup_data lookup = {ov_obj_to_ptr<ov_obj_instance_t>(self_in), attr, 0, dest, true};
        ov_obj_class_lookup(&lookup, self);
        return;
    }

    // Store or delete: only into a writable class dict.
    if (!OV_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    ov_obj_dict_t *locals = OV_OBJ_TYPE_GET_SLOT(self, locals_dict);
    if (locals->map.is_fixed || !ov_obj_is_instance_type(self)) {
        return;
    }
    ov_obj_t key = ov_obj_new_qstr(attr);
    if (dest[1] == OV_NO_OBJECT) {
        if (ov_map_lookup(&locals->map, key, OV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OV_NO_OBJECT;
        }
        return;
    }
    // Checked before the map is touched, so a refused store changes nothing. If B derives from A
    // and A lacks the flag, A.x = property(f) raises, because B copied A's flags when it was made,
    // while A.y = 3 goes through.
    if (!(self->flags & OV_TYPEBIT_HAS_DESCRIPTORS) && is_special_accessor(key, dest[1])) {
        if (self->flags & OV_TYPEBIT_HAS_SUBCLASS) {
            ov_raise_AttributeError("can't add special method to already-subclassed class");
        }
        self->flags |= OV_TYPEBIT_HAS_DESCRIPTORS;
    }
    ov_map_lookup(&locals->map, key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = OV_NO_OBJECT;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_type, OV_QSTR_type, 0, make_new, type_make_new, print, type_print, call, type_call,
                         attr, type_attr);

// --- object ---------------------------------------------------------------------------------

static void object_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_printf(print, "<%s object at %p>", ov_obj_get_type_str(self), (void *)self);
}

static ov_obj_t object_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 0, false);
    ov_obj_base_t *o = ov_obj_malloc(ov_obj_base_t, &ov_type_object);
    return ov_obj_from_ptr(o);
}

// Does nothing, but gives super().__init__() something to call when no other base provides an
// __init__; super_attr finds it in its last step.
static ov_obj_t object___init__(ov_obj_t self) { return ov_const_none; }
static OV_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// Only args[0] is used; further arguments are accepted and ignored, so a __new__ override may pass
// all of its own on. Built-in types are refused because the result has the layout of a run-time
// instance. A built-in base part is left as the placeholder.
static ov_obj_t object___new__(size_t n_args, const ov_obj_t *args) {
    if (!is_type_obj(args[0]) || !ov_obj_is_instance_type(as_type(args[0]))) {
        ov_raise_TypeError("__new__ arg must be a user-type");
    }
    return ov_obj_new_instance(as_type(args[0]), nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(object___new___fun_obj, 1, object___new__);
// Wrapped as a static method so that a lookup through an instance or super does not insert self
// before the class argument.
static const ov_obj_static_class_method_t object___new___obj = {{&ov_type_staticmethod},
                                                                OV_ROM_PTR(&object___new___fun_obj)};

// Both callers write straight into the members map, which exists only in instances of run-time
// classes, so the type must be checked before the cast.
static ov_obj_instance_t *check_user_instance_and_name(ov_obj_t self, ov_obj_t name) {
    if (!ov_obj_is_obj(self) || self == OV_NO_OBJECT || !ov_obj_is_instance_type(ov_obj_get_type(self))) {
        ov_raise_TypeError("arg must be user-type");
    }
    if (!ov_obj_is_str(name)) {
        ov_raise_TypeError_varg("attribute name must be string, not '%s'", ov_obj_get_type_str(name));
    }
    return ov_obj_to_ptr<ov_obj_instance_t>(self);
}

// Members are keyed by interned names. A name put together at run time must be turned into the
// same qstr, so that it meets the entry that o.name uses.
static ov_obj_t interned(ov_obj_t name) {
    if (ov_obj_is_qstr(name)) {
        return name;
    }
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(name, &len);
    return ov_obj_new_qstr(qstr_from_strn((const char *)data, len));
}

static ov_obj_t object___setattr__(ov_obj_t self, ov_obj_t name, ov_obj_t value) {
    ov_obj_instance_t *o = check_user_instance_and_name(self, name);
    // Stores directly in the instance, past any __setattr__ or descriptor of its class. A class's
    // own __setattr__ can therefore end with super().__setattr__(name, value) without calling
    // itself again.
    ov_map_lookup(&o->members, interned(name), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static ov_obj_t object___delattr__(ov_obj_t self, ov_obj_t name) {
    ov_obj_instance_t *o = check_user_instance_and_name(self, name);
    if (ov_map_lookup(&o->members, interned(name), OV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ov_raise_AttributeError("no such attribute");
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const ov_rom_map_elem_t object_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___init__), OV_ROM_PTR(&object___init___obj)},
    {OV_ROM_QSTR(OV_QSTR___new__), OV_ROM_PTR(&object___new___obj)},
    {OV_ROM_QSTR(OV_QSTR___setattr__), OV_ROM_PTR(&object___setattr___obj)},
    {OV_ROM_QSTR(OV_QSTR___delattr__), OV_ROM_PTR(&object___delattr___obj)},
};
static OV_DEFINE_CONST_DICT(object_locals_dict, object_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_object, OV_QSTR_object, 0, make_new, object_make_new, print, object_print, locals_dict,
                         (ov_obj_dict_t *)&object_locals_dict);

// --- subclass tests ----------------------------------------------------------------------------

bool ov_obj_is_subclass_fast(ov_const_obj_t object, ov_const_obj_t classinfo) {
    // Both arguments must be type objects already; object's record is read without a check. A
    // class counts as a subclass of itself. Single bases are followed by looping, and only a tuple
    // of bases recurses.
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        const ov_obj_type_t *t = as_type(object);
        if (!OV_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(t, parent));
        if (ov_obj_is_type(parent, &ov_type_tuple)) {
            ov_cstack_check();
            size_t len;
            ov_obj_t *items;
            ov_obj_tuple_get(parent, &len, &items);
            for (size_t i = 0; i < len; ++i) {
                if (ov_obj_is_subclass_fast(items[i], classinfo)) {
                    return true;
                }
            }
            return false;
        }
        object = parent;
    }
}

// object a type; classinfo a type or a tuple of types.
static bool is_subclass_of_info(ov_obj_t object, ov_obj_t classinfo) {
    size_t len;
    ov_obj_t *items;
    if (is_type_obj(classinfo)) {
        len = 1;
        // A single class is treated as a tuple of one by pointing at the parameter itself.
        items = &classinfo;
    } else if (ov_obj_is_type(classinfo, &ov_type_tuple)) {
        ov_obj_tuple_get(classinfo, &len, &items);
    } else {
        ov_raise_TypeError("issubclass() arg 2 must be a class or a tuple of classes");
    }
    for (size_t i = 0; i < len; ++i) {
        // Entries are checked only as they are reached: with (int, 5), a match on int returns true
        // before the 5 is seen. Nested tuples are refused, and an empty tuple gives false.
        if (!is_type_obj(items[i])) {
            ov_raise_TypeError("issubclass() arg 2 must be a class or a tuple of classes");
        }
        // object needs its own test, because a class made without bases has no parent link leading
        // to it, and ov_obj_is_subclass_fast would answer false.
        if (items[i] == ov_obj_from_ptr(&ov_type_object) || ov_obj_is_subclass_fast(object, items[i])) {
            return true;
        }
    }
    return false;
}

bool ov_obj_is_subclass(ov_obj_t object, ov_obj_t classinfo) {
    if (!is_type_obj(object)) {
        ov_raise_TypeError("issubclass() arg 1 must be a class");
    }
    return is_subclass_of_info(object, classinfo);
}

bool ov_obj_is_instance(ov_obj_t obj, ov_obj_t classinfo) {
    return is_subclass_of_info(ov_obj_from_ptr(ov_obj_get_type(obj)), classinfo);
}

static ov_obj_t builtin_isinstance(ov_obj_t obj, ov_obj_t classinfo) {
    return ov_obj_new_bool(ov_obj_is_instance(obj, classinfo));
}
OV_DEFINE_CONST_FUN_OBJ_2(ov_builtin_isinstance_obj, builtin_isinstance);

static ov_obj_t builtin_issubclass(ov_obj_t object, ov_obj_t classinfo) {
    return ov_obj_new_bool(ov_obj_is_subclass(object, classinfo));
}
OV_DEFINE_CONST_FUN_OBJ_2(ov_builtin_issubclass_obj, builtin_issubclass);

// --- super --------------------------------------------------------------------------------------

// super() with no arguments as an object (rather than a method load, which
// the compiler turns into LOAD_SUPER_METHOD) finds no enclosing class here.
bool ov_super_zero_args(ov_obj_t *type_out, ov_obj_t *obj_out) { return false; }

static ov_obj_t super_make_new(const ov_obj_type_t *type_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // A single argument passes this range check and is turned down by the last branch below.
    ov_arg_check_num(n_args, n_kw, 0, 2, false);
    ov_obj_t type;
    ov_obj_t obj;
    if (n_args == 0) {
        if (!ov_super_zero_args(&type, &obj)) {
            ov_raise_RuntimeError("super(): no arguments");
        }
    } else if (n_args == 2) {
        type = args[0];
        obj = args[1];
    } else {
        ov_raise_TypeError("super() takes 0 or 2 arguments");
    }
    if (!is_type_obj(type)) {
        ov_raise_TypeError("first argument to super() must be type");
    }
    // obj may itself be a class, as in a class method, and is then tested directly; taking its
    // type would compare type with the class.
    ov_obj_t obj_type = is_type_obj(obj) ? obj : ov_obj_from_ptr(ov_obj_get_type(obj));
    if (!ov_obj_is_subclass_fast(obj_type, type)) {
        ov_raise_TypeError("super(type, obj): obj must be an instance or subtype of type");
    }
    ov_obj_super_t *o = ov_obj_malloc(ov_obj_super_t, &ov_type_super);
    o->type = as_type(type);
    o->obj = obj;
    return ov_obj_from_ptr(o);
}

static void super_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t kind) {
    ov_obj_super_t *self = ov_obj_to_ptr<ov_obj_super_t>(self_in);
    ov_print_str(print, "<super: ");
    ov_obj_print_helper(print, ov_obj_from_ptr(self->type), PRINT_STR);
    ov_print_str(print, ", ");
    ov_obj_print_helper(print, self->obj, PRINT_STR);
    ov_print_str(print, ">");
}

static void super_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        return; // load only
    }
    ov_obj_super_t *self = ov_obj_to_ptr<ov_obj_super_t>(self_in);
    const ov_obj_type_t *type = self->type;
    // A built-in base is set up through its make_new slot, so for __init__ the lookup is told to
    // look for that slot and to answer with the marker. Other names get no slot test.
    class_lookup_data lookup = {ov_obj_to_ptr<ov_obj_instance_t>(self->obj), attr,
                                attr == OV_QSTR___init__ ? OV_CLASS_SLOT_OFFSET(make_new) : 0, dest, false};
    // Only instances of run-time classes carry a built-in base object.
    bool obj_is_instance =
        ov_obj_is_obj(self->obj) && !is_type_obj(self->obj) && ov_obj_is_instance_type(ov_obj_get_type(self->obj));
    if (!obj_is_instance) {
        lookup.is_type = is_type_obj(self->obj);
    }
    // The search starts at the bases of the given class and does not consult obj's own class. With
    // B(A), C(A) and D(B, C), super(B, d) goes on to A, not to C.
    if (OV_OBJ_TYPE_HAS_SLOT(type, parent)) {
        ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(type, parent));
        if (ov_obj_is_type(parent, &ov_type_tuple)) {
            size_t len;
            ov_obj_t *items;
            ov_obj_tuple_get(parent, &len, &items);
            // object is passed over here even if listed first, so that its general methods do not
            // hide those of a base further right; it is tried after all the others.
            for (size_t i = 0; i < len && dest[0] == OV_NO_OBJECT; ++i) {
                if (items[i] != ov_obj_from_ptr(&ov_type_object)) {
                    ov_obj_class_lookup(&lookup, as_type(items[i]));
                }
            }
        } else if (parent != ov_obj_from_ptr(&ov_type_object)) {
            ov_obj_class_lookup(&lookup, as_type(parent));
        }
    }
    // The marker is exchanged for the wrapper, with the instance as self. Calling the pair passes
    // that instance as args[0] to native_base_init_wrapper_call, which builds the base object.
    if (dest[0] == OV_MARKER_OBJECT) {
        if (attr == OV_QSTR___init__) {
            dest[0] = ov_obj_from_ptr(&ov_native_base_init_wrapper_obj);
            dest[1] = self->obj;
        } else {
            dest[0] = OV_NO_OBJECT;
        }
        return;
    }
    if (dest[0] == OV_NO_OBJECT) {
        // object never fills the built-in base slot, so no slot test here.
        lookup.slot_offset = 0;
        ov_obj_class_lookup(&lookup, &ov_type_object);
    }
    // An empty dest[1] means that nothing was bound, as with a property left unconverted by
    // convert_found. The descriptor step then runs with the original object, not with the super
    // object.
    if (dest[0] != OV_NO_OBJECT && dest[1] == OV_NO_OBJECT) {
        ov_obj_apply_descriptor_get(self->obj, dest);
    }
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_super, OV_QSTR_super, 0, make_new, super_make_new, print, super_print, attr,
                         super_attr);

// super().attr inside a method: dest = [super, class, self] on entry, the
// (method, self) pair on return.
void ov_load_super_method(qstr attr, ov_obj_t *dest) {
    if (!is_type_obj(dest[1])) {
        ov_raise_TypeError("first argument to super() must be type");
    }
    // The super object lives on the C stack, which saves a heap allocation and is enough because
    // it is needed only during the load. It copies the class and self out of dest first, since the
    // load writes its result over the same array.
    ov_obj_super_t super = {{&ov_type_super}, as_type(dest[1]), dest[2]};
    ov_load_method(ov_obj_from_ptr(&super), attr, dest);
}
