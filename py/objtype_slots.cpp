// The generic slots of run-time classes: construction, attribute load and
// store with descriptors, and the special-method dispatch of every operator.
//
// Each handler looks its special method up along the class's bases with the
// slot offset of the operation: the answer is the method, nothing, or the
// marker meaning "a built-in base does this", in which case the operation is
// passed to the instance's built-in base object.
// Invariant: the placeholder sub-object is never passed to a native slot;
// every forward goes through forwarded_sub(), which raises TypeError first.
#include "py/gc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

static inline ov_obj_instance_t *as_instance(ov_obj_t o) { return ov_obj_to_ptr<ov_obj_instance_t>(o); }

// The order of the tests matters: small ints and other immediates, then NULL, are ruled out before
// the flags are read from the type.
static inline bool is_user_instance_obj(ov_obj_t o) {
    return ov_obj_is_obj(o) && o != OV_NO_OBJECT && ov_obj_is_instance_type(ov_obj_get_type(o));
}

// (function, self or NULL) looked up from the instance along its class.
static void instance_lookup(ov_obj_t self, qstr attr, size_t slot_offset, ov_obj_t *dest) {
    dest[0] = OV_NO_OBJECT;
    dest[1] = OV_NO_OBJECT;
    class_lookup_data lookup = {as_instance(self), attr, slot_offset, dest, false};
    ov_obj_class_lookup(&lookup, as_instance(self)->base.type);
}

// Calls a looked-up (function, self) pair with the given arguments.
static ov_obj_t call_pair(const ov_obj_t *dest, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    if (dest[1] == OV_NO_OBJECT) {
        return ov_call_function_n_kw(dest[0], n_args, n_kw, args);
    }
    return ov_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
}

// The built-in base object an operation is handed to.
static ov_obj_t forwarded_sub(ov_obj_t self) {
    ov_obj_t sub = as_instance(self)->subobj[0];
    if (sub == ov_obj_from_ptr(&ov_native_base_init_wrapper_obj)) {
        ov_raise_TypeError("Call super().__init__() before accessing native object.");
    }
    return sub;
}

// --- construction ------------------------------------------------------------------

ov_obj_t ov_obj_instance_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_obj_t dest[2] = {OV_NO_OBJECT, OV_NO_OBJECT};
    // No instance exists yet, so the search starts from the class alone with obj NULL.
    class_lookup_data lookup = {nullptr, OV_QSTR___new__, OV_CLASS_SLOT_OFFSET(make_new), dest, false};
    ov_obj_class_lookup(&lookup, type);

    ov_obj_t self;
    const ov_obj_type_t *native_base = nullptr;
    if (dest[0] == OV_NO_OBJECT || dest[0] == OV_MARKER_OBJECT) {
        self = ov_obj_new_instance(type, &native_base);
    } else {
        // An unbound __new__ receives the class as its first argument, as in __new__(cls, ...); a
        // pair that already has its self is called as it stands.
        if (dest[1] == OV_NO_OBJECT) {
            self = ov_call_method_self_n_kw(dest[0], ov_obj_from_ptr(type), n_args, n_kw, args);
        } else {
            self = call_pair(dest, n_args, n_kw, args);
        }
        // The comparison is exact: if __new__ returns 5, or an instance of a subclass, that object
        // goes back to the caller without __init__ being run here.
        if (ov_obj_get_type(self) != type) {
            return self; // not ours: no __init__
        }
        // ov_obj_new_instance reports native_base on the other path; here it has to be looked up
        // for the sub-object step below.
        ov_obj_find_native_base(type, &native_base);
    }

    // Reuses dest, which instance_lookup clears, so nothing from the __new__ search leaks into
    // this one.
    instance_lookup(self, OV_QSTR___init__, OV_CLASS_SLOT_OFFSET(make_new), dest);
    if (dest[0] != OV_NO_OBJECT && dest[0] != OV_MARKER_OBJECT) {
        ov_obj_t r = call_pair(dest, n_args, n_kw, args);
        if (r != ov_const_none) {
            ov_raise_TypeError_varg("__init__() should return None, not '%s'", ov_obj_get_type_str(r));
        }
    }
    // native_base is tested first because subobj has no word without one. If __init__ already
    // called super().__init__(), the placeholder is gone and the base is not built a second time.
    if (native_base != nullptr && as_instance(self)->subobj[0] == ov_obj_from_ptr(&ov_native_base_init_wrapper_obj)) {
        // __init__ did not build the built-in base: build it from the same arguments.
        as_instance(self)->subobj[0] = OV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return self;
}

// --- attributes ---------------------------------------------------------------------

void ov_obj_apply_descriptor_get(ov_obj_t self, ov_obj_t *dest) {
    // A filled dest[1] means the member is already bound as a method, so there is no descriptor to
    // run.
    if (dest[1] != OV_NO_OBJECT) {
        return;
    }
    ov_obj_t member = dest[0];
    if (ov_obj_is_type(member, &ov_type_property)) {
        ov_obj_t getter = ov_obj_property_get(member)[0];
        if (getter == ov_const_none) {
            ov_raise_AttributeError("unreadable attribute");
        }
        // dest[1] stays NULL, so the caller sees the getter's result as a plain value and not as a
        // method to bind.
        dest[0] = ov_call_function_1(getter, self);
        return;
    }
    if (!is_user_instance_obj(member)) {
        return; // only objects of run-time classes can define __get__
    }
    // Layout for the method call: function, its self, then the two arguments of __get__(instance,
    // owner).
    ov_obj_t get[4];
    ov_load_method_maybe(member, OV_QSTR___get__, get);
    if (get[0] != OV_NO_OBJECT) {
        get[2] = self;
        get[3] = ov_obj_from_ptr(ov_obj_get_type(self));
        dest[0] = ov_call_method_n_kw(2, 0, get);
    }
}

// Names that never fall back to __getattr__.
static bool is_protocol_name(qstr attr) {
    switch (attr) {
        case OV_QSTR___getattr__:
        case OV_QSTR___get__:
        case OV_QSTR___set__:
        case OV_QSTR___delete__:
        case OV_QSTR___setattr__:
        case OV_QSTR___delattr__:
        case OV_QSTR___set_name__: return true;
        default: return false;
    }
}

// Search order: the instance's own members, __dict__, the class and its bases, then __getattr__.
// An entry in members therefore wins over anything the class defines under the same name. If
// nothing answers, dest[0] is left NULL.
static void instance_load_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    ov_obj_instance_t *self = as_instance(self_in);
    ov_map_elem_t *elem = ov_map_lookup(&self->members, ov_obj_new_qstr(attr), OV_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == OV_QSTR___dict__) {
        // A read-only snapshot: writes to it would not reach the instance.
        ov_obj_t d = ov_obj_new_dict(self->members.used);
        // Walks the allocated slots and not just the first `used` ones, since filled entries need
        // not be contiguous in the table.
        for (size_t i = 0; i < self->members.alloc; ++i) {
            if (ov_map_slot_is_filled(&self->members, i)) {
                ov_obj_dict_store(d, self->members.table[i].key, self->members.table[i].value);
            }
        }
        // Set only after the copy, because the loop above still has to store into the map.
        ov_obj_dict_get_map(d)->is_fixed = 1;
        dest[0] = d;
        return;
    }
    instance_lookup(self_in, attr, 0, dest);
    if (dest[0] != OV_NO_OBJECT) {
        // The flag spares classes without descriptors the extra checks; a property in a class
        // lacking it would come back as the property object itself.
        if (self->base.type->flags & OV_TYPEBIT_HAS_DESCRIPTORS) {
            ov_obj_apply_descriptor_get(self_in, dest);
        }
        return;
    }
    if (is_protocol_name(attr)) {
        return;
    }
    // Holds the function, its self and the attribute name as the one argument; the hook's result
    // is a finished value, hence the cleared dest[1].
    ov_obj_t getattr[3];
    instance_lookup(self_in, OV_QSTR___getattr__, 0, getattr);
    if (getattr[0] != OV_NO_OBJECT) {
        getattr[2] = ov_obj_new_qstr(attr);
        dest[0] = ov_call_method_n_kw(1, 0, getattr);
        dest[1] = OV_NO_OBJECT;
    }
}

// On entry dest[1] is the new value, or NULL to delete. Success is reported by setting dest[0] to
// NULL; returning with it untouched means the request was not answered. Candidates are tried in
// order: property, __set__ or __delete__ of a class member, __setattr__ or __delattr__, and
// finally the members map.
static void instance_store_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    ov_obj_instance_t *self = as_instance(self_in);
    ov_obj_t value = dest[1];
    ov_obj_t key = ov_obj_new_qstr(attr);
    // This flag guards the __setattr__ and __delattr__ hooks too, so a class defining either must
    // carry it or stores go straight to members.
    if (self->base.type->flags & OV_TYPEBIT_HAS_DESCRIPTORS) {
        ov_obj_t member[2];
        instance_lookup(self_in, attr, 0, member);
        if (ov_obj_is_type(member[0], &ov_type_property)) {
            // Indexes the (getter, setter, deleter) triple: 2 for a delete, 1 for a store.
            ov_obj_t fun = ov_obj_property_get(member[0])[value == OV_NO_OBJECT ? 2 : 1];
            if (fun == ov_const_none) {
                return; // unanswered: "can't set attribute"
            }
            if (value == OV_NO_OBJECT) {
                ov_call_function_1(fun, self_in);
            } else {
                ov_call_function_2(fun, self_in, value);
            }
            dest[0] = OV_NO_OBJECT;
            return;
        }
        // Only an unbound object of a run-time class can act as a descriptor here; a member that
        // came back bound is a method and may be shadowed by an instance attribute.
        if (member[0] != OV_NO_OBJECT && member[1] == OV_NO_OBJECT && is_user_instance_obj(member[0])) {
            ov_obj_t set[5];
            ov_load_method_maybe(member[0], value == OV_NO_OBJECT ? OV_QSTR___delete__ : OV_QSTR___set__, set);
            if (set[0] != OV_NO_OBJECT) {
                set[2] = self_in;
                set[3] = value;
                // For a delete the argument count is 1, so the NULL placed in set[3] is never
                // passed on.
                ov_call_method_n_kw(value == OV_NO_OBJECT ? 1 : 2, 0, set);
                dest[0] = OV_NO_OBJECT;
                return;
            }
        }
        ov_obj_t hook[5];
        instance_lookup(self_in, value == OV_NO_OBJECT ? OV_QSTR___delattr__ : OV_QSTR___setattr__, 0, hook);
        if (hook[0] != OV_NO_OBJECT) {
            hook[2] = key;
            hook[3] = value;
            ov_call_method_n_kw(value == OV_NO_OBJECT ? 1 : 2, 0, hook);
            dest[0] = OV_NO_OBJECT;
            return;
        }
    }
    if (value == OV_NO_OBJECT) {
        // Deleting a name that is not in members leaves dest[0] set, so the caller learns that
        // nothing was removed.
        if (ov_map_lookup(&self->members, key, OV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OV_NO_OBJECT;
        }
        return;
    }
    // The lookup returns the existing element or a newly added one, so one assignment serves both
    // overwriting and creating.
    ov_map_lookup(&self->members, key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = OV_NO_OBJECT;
}

void ov_obj_instance_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    // The incoming dest[0] selects the direction: NULL asks for a load, anything else for a store
    // or delete.
    if (dest[0] == OV_NO_OBJECT) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// --- printing -------------------------------------------------------------------------

void ov_obj_instance_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    // The method is chosen from the kind without the flag bit, while the unmodified kind is kept
    // for forwarding to the base object.
    ov_print_kind_t k = (ov_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    ov_obj_t dest[2];
    instance_lookup(self, k == PRINT_STR ? OV_QSTR___str__ : OV_QSTR___repr__, OV_CLASS_SLOT_OFFSET(print), dest);
    // str() falls back to __repr__, but repr() does not fall back to __str__. The fallback may
    // itself yield the marker, so the marker test comes after it.
    if (dest[0] == OV_NO_OBJECT && k == PRINT_STR) {
        instance_lookup(self, OV_QSTR___repr__, OV_CLASS_SLOT_OFFSET(print), dest);
    }
    if (dest[0] == OV_MARKER_OBJECT) {
        ov_obj_t sub = forwarded_sub(self);
        if (ov_obj_is_native_exception_instance(sub)) {
            // For kinds other than str, the run-time class's name is written first, and the added
            // flag tells the base's printer that it is printing for a subclass.
            if (k != PRINT_STR) {
                ov_print_str(print, qstr_str(ov_obj_get_type(self)->name));
            }
            ov_obj_print_helper(print, sub, (ov_print_kind_t)(kind | PRINT_EXC_SUBCLASS));
        } else {
            ov_obj_print_helper(print, sub, kind);
        }
        return;
    }
    if (dest[0] != OV_NO_OBJECT) {
        ov_obj_t r = call_pair(dest, 0, 0, nullptr);
        // Printed as str whatever the original kind, so text returned by __repr__ gains no quotes
        // of its own.
        ov_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    ov_printf(print, "<%q object at %p>", (qstr)ov_obj_get_type(self)->name, (void *)self);
}

// --- operators ---------------------------------------------------------------------------

static bool is_int(ov_obj_t o) { return ov_obj_is_small_int(o) || ov_obj_is_type(o, &ov_type_int); }

// What __len__ gave, as a length: an int (a bool counts), not negative,
// within a machine word.
static ov_obj_t checked_len(ov_obj_t r) {
    if (r == ov_const_false || r == ov_const_true) {
        return ov_obj_new_small_int(r == ov_const_true);
    }
    if (!is_int(r)) {
        ov_raise_TypeError_varg("'%s' object cannot be interpreted as an integer", ov_obj_get_type_str(r));
    }
    // The sign is checked before the size: a result of -(1 << 100) raises ValueError, while 1 <<
    // 100 gets as far as the OverflowError.
    if (ov_obj_int_sign(r) < 0) {
        ov_raise_ValueError("__len__() should return >= 0");
    }
    if (!ov_obj_is_small_int(r)) {
        ov_raise_msg(&ov_type_OverflowError, "cannot fit 'int' into an index-sized integer");
    }
    return r;
}

ov_obj_t ov_obj_instance_unary_op(ov_unary_op_t op, ov_obj_t self) {
    // The cast turns a negative op into a large number, so the range test covers both ends before
    // the table is indexed. A zero entry marks an operation without a special method.
    if ((unsigned)op >= OV_UNARY_OP_NUM_RUNTIME || ov_unary_op_method_name[op] == 0) {
        return OV_NO_OBJECT;
    }
    ov_obj_t dest[2];
    instance_lookup(self, ov_unary_op_method_name[op], OV_CLASS_SLOT_OFFSET(unary_op), dest);
    if (dest[0] == OV_MARKER_OBJECT) {
        ov_obj_t sub = forwarded_sub(self);
        const ov_obj_type_t *t = ov_obj_get_type(sub);
        return OV_OBJ_TYPE_HAS_SLOT(t, unary_op) ? OV_OBJ_TYPE_GET_SLOT(t, unary_op)(op, sub) : OV_NO_OBJECT;
    }
    if (dest[0] != OV_NO_OBJECT) {
        ov_obj_t r = call_pair(dest, 0, 0, nullptr);
        switch (op) {
            case OV_UNARY_OP_HASH: return ov_obj_new_small_int(ov_obj_get_int_truncated(r));
            case OV_UNARY_OP_INT_MAYBE:
                if (!is_int(r)) {
                    ov_raise_TypeError_varg("__int__ returned non-int (type %s)", ov_obj_get_type_str(r));
                }
                return r;
            case OV_UNARY_OP_LEN: return checked_len(r);
            case OV_UNARY_OP_BOOL:
                // The two bool constants are settled by comparison; ov_obj_is_true is needed only
                // for other results.
                return ov_obj_new_bool(r == ov_const_true || (r != ov_const_false && ov_obj_is_true(r)));
            default: return r;
        }
    }
    if (op == OV_UNARY_OP_INT_MAYBE) {
        // Without __int__, an object that stands for an integer gives its __index__.
        instance_lookup(self, OV_QSTR___index__, 0, dest);
        if (dest[0] != OV_NO_OBJECT && dest[0] != OV_MARKER_OBJECT) {
            ov_obj_t r = call_pair(dest, 0, 0, nullptr);
            if (!is_int(r)) {
                ov_raise_TypeError_varg("__index__ returned non-int (type %s)", ov_obj_get_type_str(r));
            }
            return r;
        }
    }
    if (op == OV_UNARY_OP_HASH) {
        instance_lookup(self, OV_QSTR___eq__, 0, dest);
        if (dest[0] != OV_NO_OBJECT) {
            ov_raise_unhashable(self); // equality without hash
        }
        // Default hash by identity: the low 30 bits of the object word, so never negative. For
        // example, 0x80001230 gives 0x1230.
        return ov_obj_new_small_int((ov_int_t)(self & 0x3FFFFFFF));
    }
    return OV_NO_OBJECT;
}

// Only lhs is searched for the method. NULL means lhs offers no answer, whether the method is
// absent or it returned NotImplemented.
ov_obj_t ov_obj_instance_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if ((unsigned)op > OV_BINARY_OP_IS_NOT || ov_binary_op_method_name[op] == 0) {
        return OV_NO_OBJECT;
    }
    ov_obj_t dest[3];
    instance_lookup(lhs, ov_binary_op_method_name[op], OV_CLASS_SLOT_OFFSET(binary_op), dest);
    if (dest[0] == OV_MARKER_OBJECT) {
        ov_obj_t sub = forwarded_sub(lhs);
        const ov_obj_type_t *t = ov_obj_get_type(sub);
        // Only lhs is replaced by its base object; rhs is handed over unchanged.
        return OV_OBJ_TYPE_HAS_SLOT(t, binary_op) ? OV_OBJ_TYPE_GET_SLOT(t, binary_op)(op, sub, rhs) : OV_NO_OBJECT;
    }
    if (dest[0] == OV_NO_OBJECT) {
        return OV_NO_OBJECT;
    }
    ov_obj_t r = call_pair(dest, 1, 0, &rhs);
    if (r == ov_const_notimplemented) {
        return OV_NO_OBJECT;
    }
    if (op == OV_BINARY_OP_CONTAINS) {
        return ov_obj_new_bool(ov_obj_is_true(r));
    }
    return r;
}

// --- subscription, iteration, call, buffer -----------------------------------------------------

ov_obj_t ov_obj_instance_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    qstr name;
    size_t n;
    if (value == OV_MARKER_OBJECT) {
        name = OV_QSTR___getitem__;
        n = 1;
    } else if (value == OV_NO_OBJECT) {
        name = OV_QSTR___delitem__;
        n = 1;
    } else {
        name = OV_QSTR___setitem__;
        n = 2;
    }
    ov_obj_t dest[2];
    instance_lookup(self, name, OV_CLASS_SLOT_OFFSET(subscr), dest);
    if (dest[0] == OV_MARKER_OBJECT) {
        ov_obj_t sub = forwarded_sub(self);
        const ov_obj_type_t *t = ov_obj_get_type(sub);
        return OV_OBJ_TYPE_HAS_SLOT(t, subscr) ? OV_OBJ_TYPE_GET_SLOT(t, subscr)(sub, index, value) : OV_NO_OBJECT;
    }
    if (dest[0] == OV_NO_OBJECT) {
        return OV_NO_OBJECT;
    }
    // args[1] may hold the marker or NULL, but n is 1 in those cases, so the method sees only the
    // index.
    ov_obj_t args[2] = {index, value};
    ov_obj_t r = call_pair(dest, n, 0, args);
    // Stores and deletes discard the method's result and give None, which keeps them distinct from
    // the NULL that means unsupported.
    return value == OV_MARKER_OBJECT ? r : ov_const_none;
}

ov_obj_t ov_obj_instance_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    ov_obj_t dest[2];
    instance_lookup(self, OV_QSTR___iter__, OV_CLASS_SLOT_OFFSET(iter), dest);
    if (dest[0] == OV_MARKER_OBJECT) {
        ov_obj_t sub = forwarded_sub(self);
        return ov_getiter(sub, iter_buf); // a self-iterating base is its own iterator
    }
    if (dest[0] == OV_NO_OBJECT) {
        return OV_NO_OBJECT;
    }
    // The iterator that __iter__ returns is passed on as it is; iter_buf is used only when
    // forwarding to a built-in base.
    return call_pair(dest, 0, 0, nullptr);
}

ov_obj_t ov_obj_instance_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_obj_t dest[2];
    instance_lookup(self, OV_QSTR___call__, OV_CLASS_SLOT_OFFSET(call), dest);
    if (dest[0] == OV_NO_OBJECT) {
        ov_raise_TypeError_varg("'%q' object isn't callable", (qstr)ov_obj_get_type(self)->name);
    }
    if (dest[0] == OV_MARKER_OBJECT) {
        // The base object itself becomes the callee, so the wrapping instance is not among the
        // arguments.
        return ov_call_function_n_kw(forwarded_sub(self), n_args, n_kw, args);
    }
    return call_pair(dest, n_args, n_kw, args);
}

bool ov_obj_instance_is_callable(ov_obj_t obj) {
    if (!is_user_instance_obj(obj)) {
        return ov_obj_is_obj(obj) && obj != OV_NO_OBJECT && OV_OBJ_TYPE_HAS_SLOT(ov_obj_get_type(obj), call);
    }
    ov_obj_t dest[2];
    instance_lookup(obj, OV_QSTR___call__, OV_CLASS_SLOT_OFFSET(call), dest);
    // The marker counts as callable too, since ov_obj_instance_call forwards that case to the base
    // object.
    return dest[0] != OV_NO_OBJECT;
}

int ov_obj_instance_get_buffer(ov_obj_t self, ov_buffer_info_t *bufinfo, ov_uint_t flags) {
    const ov_obj_type_t *native_base = nullptr;
    // This check has to precede forwarded_sub, because without a built-in base there is no
    // sub-object word. A return of 1 reports that no buffer is available, here and when the base
    // type has no buffer slot.
    if (ov_obj_find_native_base(ov_obj_get_type(self), &native_base) == 0) {
        return 1; // Python classes cannot supply buffers themselves
    }
    ov_obj_t sub = forwarded_sub(self);
    const ov_obj_type_t *t = ov_obj_get_type(sub);
    return OV_OBJ_TYPE_HAS_SLOT(t, buffer) ? OV_OBJ_TYPE_GET_SLOT(t, buffer)(sub, bufinfo, flags) : 1;
}
