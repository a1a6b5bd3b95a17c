// Attribute and method lookup, member conversion, attribute store.
//
// A lookup asks, in order: the fixed names (__class__, __next__ of native
// iterators), the type's attr slot (which may hand the search on by leaving
// dest[1] = OV_MARKER_OBJECT), then the locals dictionaries of the type and
// its built-in parents, depth first.  A member found in a namespace goes
// through member conversion to become (function, self).
// Invariant: a method lookup fills dest[0] (NULL: not found) and dest[1]
// (self to pass, or NULL) and never leaves the marker in either.
#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/objtype_cache.h"
#include "py/qstr.h"
#include "py/runtime.h"

static inline bool is_of_type(ov_obj_t o, const ov_obj_type_t *type) {
    return type != nullptr && ov_obj_is_type(o, type);
}
static inline bool is_type_object(ov_obj_t o) { return ov_obj_is_type(o, &ov_type_type); }

// --- checked functions ------------------------------------------------------------------

// A built-in method fetched from its built-in type: the first argument must
// be of exactly that type.
struct checked_fun_t {
    ov_obj_base_t base;
    const ov_obj_type_t *type;
    ov_obj_t fun;
};

static ov_obj_t checked_fun_call(ov_obj_t self_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    checked_fun_t *self = (checked_fun_t *)self_in;
    if (n_args > 0) {
        const ov_obj_type_t *arg0_type = ov_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            ov_raise_TypeError_varg("%q must be of type %q, not %q", (qstr)OV_QSTR_self, (qstr)self->type->name,
                                    (qstr)arg0_type->name);
        }
    }
    return ov_call_function_n_kw(self->fun, n_args, n_kw, args);
}

static OV_DEFINE_CONST_OBJ_TYPE(checked_fun_type, OV_QSTR_function, 0, call, checked_fun_call);

static ov_obj_t new_checked_fun(const ov_obj_type_t *type, ov_obj_t fun) {
    checked_fun_t *o = ov_obj_malloc(checked_fun_t, &checked_fun_type);
    o->type = type;
    o->fun = fun;
    return ov_obj_from_ptr(o);
}

// --- member conversion -----------------------------------------------------------------------

void ov_convert_member_lookup(ov_obj_t self, const ov_obj_type_t *type, ov_obj_t member, ov_obj_t *dest) {
    const ov_obj_type_t *m_type = ov_obj_get_type(member);
    if (m_type->flags & OV_TYPEBIT_METHOD_LIKE) {
        if (m_type->flags & OV_TYPEBIT_NATIVE_FUNCTION) {
            if (type->flags & OV_TYPEBIT_USER_CLASS) {
                dest[0] = member; // a built-in stored in a class behaves as a static method
                return;
            }
            if (self == OV_NO_OBJECT && type != &ov_type_object) {
                dest[0] = new_checked_fun(type, member);
                return;
            }
        }
        dest[0] = member;
        dest[1] = self;
    } else if (is_of_type(member, &ov_type_staticmethod)) {
        dest[0] = ((ov_obj_static_class_method_t *)member)->fun;
    } else if (is_of_type(member, &ov_type_classmethod)) {
        dest[0] = ((ov_obj_static_class_method_t *)member)->fun;
        if (self == OV_NO_OBJECT) {
            dest[1] = ov_obj_from_ptr(type);
        } else {
            dest[1] = is_type_object(self) ? self : ov_obj_from_ptr(ov_obj_get_type(self));
        }
    } else if (is_of_type(member, &ov_type_property) && self != OV_NO_OBJECT &&
               !(type->flags & OV_TYPEBIT_USER_CLASS)) {
        ov_obj_t getter = ((ov_obj_property_t *)member)->proxy[0];
        if (getter == ov_const_none) {
            ov_raise_AttributeError("unreadable attribute");
        }
        dest[0] = ov_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

// --- namespaces of built-in types -------------------------------------------------------------

// name in the locals dictionaries of type and its parents, depth first, left
// to right; *found_in is the type whose namespace held it.
// *stable is cleared when a namespace or type on the way may change or go
// away (on the heap, or a table that is not read-only).
static ov_map_elem_t *native_lookup(const ov_obj_type_t *type, ov_obj_t name, const ov_obj_type_t **found_in,
                                    bool *stable) {
    for (;;) {
        if (gc_ptr_on_heap(type)) {
            *stable = false;
        }
        if (OV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ov_obj_dict_t *locals = OV_OBJ_TYPE_GET_SLOT(type, locals_dict);
            if (gc_ptr_on_heap(locals) || !locals->map.is_fixed) {
                *stable = false;
            }
            ov_map_elem_t *elem = ov_map_lookup(&locals->map, name, OV_MAP_LOOKUP);
            if (elem != nullptr) {
                *found_in = type;
                return elem;
            }
        }
        if (!OV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return nullptr;
        }
        ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(type, parent));
        if (ov_obj_is_type(parent, &ov_type_tuple)) {
            size_t len;
            ov_obj_t *bases;
            ov_obj_tuple_get(parent, &len, &bases);
            for (size_t i = 0; i + 1 < len; ++i) {
                ov_map_elem_t *elem = native_lookup((const ov_obj_type_t *)bases[i], name, found_in, stable);
                if (elem != nullptr) {
                    return elem;
                }
            }
            if (len == 0) {
                return nullptr;
            }
            parent = bases[len - 1];
        }
        type = (const ov_obj_type_t *)parent;
    }
}

// What native_lookup found for (type, name) when everything it read was
// read-only and outside the heap: built-in types and their tables never
// change, so an entry can never go stale.  Direct-mapped.
namespace {
struct native_cache_entry_t {
    const ov_obj_type_t *type;
    qstr attr;
    const ov_obj_type_t *found_in; // NULL: found nowhere
    ov_obj_t value;
};
constexpr size_t NATIVE_CACHE_SIZE = 128; // a power of two
native_cache_entry_t native_cache[NATIVE_CACHE_SIZE];
} // namespace

// native_lookup through the cache: true with the member and its namespace's type.
static bool native_lookup_cached(const ov_obj_type_t *type, qstr attr, const ov_obj_type_t **found_in,
                                 ov_obj_t *value) {
    uint32_t h = ((uint32_t)(uintptr_t)type >> 3) * 0x9E3779B1u ^ (uint32_t)attr * 0x85EBCA77u;
    native_cache_entry_t &e = native_cache[(h >> 16) & (NATIVE_CACHE_SIZE - 1)];
    if (e.type == type && e.attr == attr) {
        *found_in = e.found_in;
        *value = e.value;
        return e.found_in != nullptr;
    }
    bool stable = true;
    ov_map_elem_t *elem = native_lookup(type, ov_obj_new_qstr(attr), found_in, &stable);
    *value = elem != nullptr ? elem->value : OV_NO_OBJECT;
    if (stable) {
        e = {type, attr, elem != nullptr ? *found_in : nullptr, *value};
    }
    return elem != nullptr;
}

// --- loads ------------------------------------------------------------------------------------------

// The commonest loads, on objects of run-time classes, without the layers
// between: a member of the object itself, or what the (class, name) cache
// holds (a function bound to the object, a built-in function as it is, any
// other value but the wrapper types), for classes without descriptors.  The same answer as the instance attr slot's steps; false (dest
// untouched) for everything else, which takes the general way.
static inline bool load_from_instance_fast(ov_obj_t obj, const ov_obj_type_t *type, qstr attr, ov_obj_t *dest) {
    // With descriptors a miss below would be searched again on the general
    // way: those classes take it at once.
    if ((type->flags & (OV_TYPEBIT_USER_CLASS | OV_TYPEBIT_HAS_DESCRIPTORS)) != OV_TYPEBIT_USER_CLASS ||
        !OV_OBJ_TYPE_HAS_SLOT(type, attr) || OV_OBJ_TYPE_GET_SLOT(type, attr) != ov_obj_instance_attr) {
        return false;
    }
    ov_obj_instance_t *self = ov_obj_to_ptr<ov_obj_instance_t>(obj);
    ov_map_elem_t *elem = ov_map_lookup(&self->members, ov_obj_new_qstr(attr), OV_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return true;
    }
    if (attr == OV_QSTR___dict__) {
        return false;
    }
    const ov_obj_type_t *owner;
    ov_obj_t value;
    if (!ov_class_cache_get(type, attr, 0, &owner, &value) || owner == nullptr || !ov_obj_is_instance_type(owner)) {
        return false;
    }
    if (!ov_obj_is_obj(value) || value == OV_NO_OBJECT) {
        dest[0] = value; // an int or an interned str: no conversion
        return true;
    }
    const ov_obj_type_t *m_type = ((const ov_obj_base_t *)value)->type;
    if (m_type == &ov_type_staticmethod || m_type == &ov_type_classmethod || m_type == &ov_type_property) {
        return false;
    }
    dest[0] = value;
    if ((m_type->flags & OV_TYPEBIT_METHOD_LIKE) && !(m_type->flags & OV_TYPEBIT_NATIVE_FUNCTION)) {
        dest[1] = obj; // a function of the class binds to the object
    }
    return true;
}

void ov_load_method_maybe(ov_obj_t obj, qstr attr, ov_obj_t *dest) {
    dest[0] = OV_NO_OBJECT;
    dest[1] = OV_NO_OBJECT;
    const ov_obj_type_t *type = ov_obj_get_type(obj);

    if (attr == OV_QSTR___class__) {
        dest[0] = ov_obj_from_ptr(type);
        return;
    }
    if (attr == OV_QSTR___next__ && (type->flags & OV_TYPEBIT_ITER_MASK) != 0) {
        dest[0] = ov_obj_from_ptr(&ov_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (load_from_instance_fast(obj, type, attr, dest)) {
        return;
    }
    if (OV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        OV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != OV_MARKER_OBJECT) {
            return;
        }
        dest[0] = OV_NO_OBJECT; // handed on to the namespaces
        dest[1] = OV_NO_OBJECT;
    }
    const ov_obj_type_t *found_in;
    ov_obj_t member;
    if (!native_lookup_cached(type, attr, &found_in, &member)) {
        return;
    }
    if (is_of_type(member, &ov_type_property) && !(type->flags & OV_TYPEBIT_HAS_DESCRIPTORS)) {
        return; // properties count only on types that declare descriptors
    }
    ov_convert_member_lookup(obj, found_in, member, dest);
}

[[noreturn]] static void raise_no_attribute(ov_obj_t obj, qstr attr) {
    if (is_type_object(obj)) {
        ov_raise_msg_varg(&ov_type_AttributeError, "type object '%q' has no attribute '%q'",
                          (qstr)((const ov_obj_type_t *)obj)->name, attr);
    }
    ov_raise_msg_varg(&ov_type_AttributeError, "'%s' object has no attribute '%q'", ov_obj_get_type_str(obj), attr);
}

void ov_load_method(ov_obj_t obj, qstr attr, ov_obj_t *dest) {
    ov_load_method_maybe(obj, attr, dest);
    if (dest[0] == OV_NO_OBJECT) {
        raise_no_attribute(obj, attr);
    }
}

void ov_load_method_protected(ov_obj_t obj, qstr attr, ov_obj_t *dest, bool catch_all) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    if (!catch_all && !ov_obj_exception_match(nlr.ret_val, ov_obj_from_ptr(&ov_type_AttributeError))) {
        nlr_jump(nlr.ret_val);
    }
    dest[0] = OV_NO_OBJECT;
    dest[1] = OV_NO_OBJECT;
}

ov_obj_t ov_load_attr(ov_obj_t obj, qstr attr) {
    ov_obj_t dest[2];
    ov_load_method(obj, attr, dest);
    if (dest[1] == OV_NO_OBJECT) {
        return dest[0];
    }
    return ov_obj_new_bound_meth(dest[0], dest[1]);
}

// --- store and delete --------------------------------------------------------------------------------

void ov_store_attr(ov_obj_t obj, qstr attr, ov_obj_t value) {
    const ov_obj_type_t *type = ov_obj_get_type(obj);
    if (OV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ov_obj_t dest[2] = {OV_MARKER_OBJECT, value};
        OV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == OV_NO_OBJECT) {
            return;
        }
    } else {
        const ov_obj_type_t *found_in;
        bool stable = true;
        ov_map_elem_t *elem = native_lookup(type, ov_obj_new_qstr(attr), &found_in, &stable);
        if (elem != nullptr && is_of_type(elem->value, &ov_type_property)) {
            ov_obj_property_t *prop = (ov_obj_property_t *)elem->value;
            ov_obj_t fun = prop->proxy[value == OV_NO_OBJECT ? 2 : 1];
            if (fun != ov_const_none) {
                if (value == OV_NO_OBJECT) {
                    ov_call_function_1(fun, obj);
                } else {
                    ov_call_function_2(fun, obj, value);
                }
                return;
            }
        }
    }
    ov_raise_msg_varg(&ov_type_AttributeError, "can't set attribute '%q'", attr);
}
