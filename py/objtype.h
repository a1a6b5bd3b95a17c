// Classes and instances: the records of run-time classes, their instances,
// the descriptor objects (staticmethod, classmethod, property), super, and
// the entry points of class lookup and subclass tests.
//
// A run-time class is a type record allocated on the heap with every slot
// pointing at the generic instance handlers (py/objtype_slots.cpp); those
// find special methods by name along the bases, depth first, or hand the
// operation to the built-in base object kept in the instance.
//
// Invariant: an instance of a class with a built-in base has exactly one
// sub-object word; until the base object exists that word holds the
// placeholder (ov_native_base_init_wrapper_obj), and nothing is ever handed
// to a native slot or method while it does.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ov_obj_dict_t;

// --- instances ---------------------------------------------------------------

struct ov_obj_instance_t {
    ov_obj_base_t base; // its class
    ov_map_t members;   // instance attributes, created empty
    ov_obj_t subobj[];  // zero or one word: the built-in base object (or the placeholder)
};
static_assert(sizeof(ov_obj_instance_t) == 16);

// The placeholder in subobj[0] before the built-in base object exists; also
// what super().__init__ reaches when the base is built-in (it builds that
// object from the arguments after self).
extern const ov_obj_base_t ov_native_base_init_wrapper_obj;

// native_base: out, the one built-in base of the class (NULL when none).
ov_obj_t ov_obj_new_instance(const ov_obj_type_t *cls, const ov_obj_type_t **native_base);
// The built-in base of a type, following the bases depth first (NULL: none,
// `object` counts none).  Returns how many were found.
size_t ov_obj_find_native_base(const ov_obj_type_t *type, const ov_obj_type_t **native_base);
// obj itself when its type is exactly native_type; the built-in base object
// when its class derives from native_type (NULL while it is the placeholder);
// else NULL.
ov_obj_t ov_obj_cast_to_native_base(ov_obj_t obj, const ov_obj_type_t *native_type);
// NotImplementedError "Call super().__init__() before accessing native object."
// when native_obj is the placeholder.
void ov_obj_assert_native_inited(ov_obj_t native_obj);
static inline bool ov_obj_is_instance_type(const ov_obj_type_t *type) {
    return (type->flags & OV_TYPEBIT_USER_CLASS) != 0;
}
bool ov_obj_instance_is_callable(ov_obj_t obj);

// The generic slots of every run-time class.
ov_obj_t ov_obj_instance_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args);
ov_obj_t ov_obj_instance_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args);
void ov_obj_instance_attr(ov_obj_t self, qstr attr, ov_obj_t *dest);
ov_obj_t ov_obj_instance_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf);
void ov_obj_instance_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind);
ov_obj_t ov_obj_instance_unary_op(ov_unary_op_t op, ov_obj_t self);
ov_obj_t ov_obj_instance_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs);
ov_obj_t ov_obj_instance_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value);
int ov_obj_instance_get_buffer(ov_obj_t self, ov_buffer_info_t *bufinfo, ov_uint_t flags);

// dest a found (member, NULL): a property's getter or a run-time object's
// __get__ is called with self and its class, the result replacing dest[0].
void ov_obj_apply_descriptor_get(ov_obj_t self, ov_obj_t *dest);

// --- classes -------------------------------------------------------------------

// type(name, bases, dict): name a qstr, bases a tuple, locals a dict.
ov_obj_t ov_obj_new_type(qstr name, ov_obj_t bases_tuple, ov_obj_t locals_dict);

// The state of one class lookup.
struct class_lookup_data {
    ov_obj_instance_t *obj; // the instance the lookup starts from, or NULL
    qstr attr;
    size_t slot_offset; // offsetof(ov_obj_type_t, slot_index_X), or 0
    ov_obj_t *dest;     // [result, self]; the result must be NULL on entry
    bool is_type;       // the lookup starts from a type object
};
void ov_obj_class_lookup(class_lookup_data *lookup, const ov_obj_type_t *type);
#define OV_CLASS_SLOT_OFFSET(s) (offsetof(ov_obj_type_t, slot_index_##s))

// --- subclass tests -------------------------------------------------------------

// object is a type; classinfo one type.  `object` matches every type.
bool ov_obj_is_subclass_fast(ov_const_obj_t object, ov_const_obj_t classinfo);
// classinfo a type or a tuple of types (TypeError otherwise).
bool ov_obj_is_subclass(ov_obj_t object, ov_obj_t classinfo);
bool ov_obj_is_instance(ov_obj_t obj, ov_obj_t classinfo);
struct ov_obj_fun_builtin_fixed_t;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_isinstance_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_issubclass_obj;

// --- descriptors and helpers ------------------------------------------------------

struct ov_obj_static_class_method_t {
    ov_obj_base_t base;
    ov_obj_t fun;
};
struct ov_obj_property_t {
    ov_obj_base_t base;
    ov_obj_t proxy[3]; // getter, setter, deleter (None when absent)
};
struct ov_obj_super_t {
    ov_obj_base_t base;
    const ov_obj_type_t *type;
    ov_obj_t obj;
};
extern const ov_obj_type_t ov_type_staticmethod;
extern const ov_obj_type_t ov_type_classmethod;
extern const ov_obj_type_t ov_type_property;
extern const ov_obj_type_t ov_type_super;

ov_obj_t ov_obj_new_staticmethod(ov_obj_t fun);
ov_obj_t ov_obj_new_classmethod(ov_obj_t fun);
// The (getter, setter, deleter) of a property.
const ov_obj_t *ov_obj_property_get(ov_obj_t self);

// The zero-argument form of super() as an object: the class of the running
// method's definition and its first argument.  The VM keeps no class cell
// for it, so it answers false (RuntimeError "super(): no arguments");
// super().name in a method is a LOAD_SUPER_METHOD and needs none of this.
bool ov_super_zero_args(ov_obj_t *type_out, ov_obj_t *obj_out);
// The VM's LOAD_SUPER_METHOD: dest = [super, class, self] in, (method, self) out.
void ov_load_super_method(qstr attr, ov_obj_t *dest);

// --- protocols ---------------------------------------------------------------------

// The type's protocol table when its first field is the qstr name, else NULL.
const void *ov_proto_get(uint16_t name, ov_obj_t obj);
const void *ov_proto_get_or_throw(uint16_t name, ov_obj_t obj);

// --- the polymorphic iterator ------------------------------------------------------

// One type serves every built-in iterator that keeps its next function in
// the object; private data follows (room for two words in the caller's
// iterator buffer).
struct ov_obj_polymorph_iter_t {
    ov_obj_base_t base;
    ov_iternext_fun_t iternext;
};
struct ov_obj_polymorph_iter_with_finaliser_t {
    ov_obj_base_t base;
    ov_iternext_fun_t iternext;
    ov_obj_t (*finaliser)(ov_obj_t self);
};
extern const ov_obj_type_t ov_type_polymorph_iter;
extern const ov_obj_type_t ov_type_polymorph_iter_with_finaliser;

// --- attribute tuples ----------------------------------------------------------------

// A tuple of n items whose field names (n qstrs, read-only storage) are
// stored after the last item: attribute load by name.
ov_obj_t ov_obj_new_attrtuple(const qstr *fields, size_t n, const ov_obj_t *items);
extern const ov_obj_type_t ov_type_attrtuple;
