// The iteration protocol and sequence unpacking.
//
// An iterator is whatever ov_getiter returns: the object itself (types with
// a native next operation), what a get-iterator slot builds (in the
// caller's four-word buffer when it fits), or an index iterator over
// __getitem__.  Exhaustion is the return value OV_ITER_DONE, never an
// exception, except through ov_iternext_allow_raise.
// Invariant: ov_iternext leaves stop_iteration_arg holding the value of the
// last StopIteration it absorbed, and clears it before a native next runs.
#include "py/misc.h"
#include "py/nlr.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"

// --- the index iterator -----------------------------------------------------------------

// Calls __getitem__ with 0, 1, ... until it raises IndexError or
// StopIteration.  Fits the caller's iterator buffer.
struct getitem_iter_t {
    ov_obj_base_t base;
    ov_obj_t args[3]; // method, self (or NULL), next index
};
static_assert(sizeof(getitem_iter_t) <= sizeof(ov_obj_iter_buf_t));

static ov_obj_t getitem_iter_next(ov_obj_t self_in) {
    getitem_iter_t *self = (getitem_iter_t *)self_in;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t value = ov_call_method_n_kw(1, 0, self->args);
        self->args[2] = ov_obj_new_small_int(ov_obj_small_int_value(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    ov_obj_t exc = nlr.ret_val;
    if (ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_IndexError)) ||
        ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_StopIteration))) {
        return OV_ITER_DONE;
    }
    nlr_jump(exc);
}

static OV_DEFINE_CONST_OBJ_TYPE(getitem_iter_type, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                                getitem_iter_next);

static ov_obj_t getitem_iter_new(const ov_obj_t *method, ov_obj_iter_buf_t *iter_buf) {
    getitem_iter_t *it = iter_buf != nullptr ? (getitem_iter_t *)iter_buf : m_new_obj(getitem_iter_t);
    it->base.type = &getitem_iter_type;
    it->args[0] = method[0];
    it->args[1] = method[1];
    it->args[2] = ov_obj_new_small_int(0);
    return ov_obj_from_ptr(it);
}

// --- getiter / iternext --------------------------------------------------------------------

ov_obj_t ov_getiter(ov_obj_t o, ov_obj_iter_buf_t *iter_buf) {
    const ov_obj_type_t *type = ov_obj_get_type(o);
    unsigned iter_kind = type->flags & OV_TYPEBIT_ITER_MASK;
    if (iter_kind == OV_TYPEBIT_SELF_ITERATOR || iter_kind == OV_TYPEBIT_ITER_LINES) {
        return o;
    }
    if (OV_OBJ_TYPE_HAS_SLOT(type, iter)) {
        // Run-time classes allocate their own iterators.
        if (iter_buf == nullptr && !(type->flags & OV_TYPEBIT_USER_CLASS)) {
            iter_buf = m_new_obj(ov_obj_iter_buf_t);
        }
        ov_getiter_fun_t getiter = iter_kind == OV_TYPEBIT_ITER_PAIR ? OV_OBJ_TYPE_GET_ITER_PAIR(type)->getiter
                                                                     : OV_OBJ_TYPE_GET_SLOT(type, iter);
        ov_obj_t it = getiter(o, iter_buf);
        if (it != OV_NO_OBJECT) {
            return it;
        }
    }
    ov_obj_t dest[2];
    ov_load_method_maybe(o, OV_QSTR___getitem__, dest);
    if (dest[0] != OV_NO_OBJECT) {
        return getitem_iter_new(dest, iter_buf);
    }
    ov_raise_TypeError_varg("'%q' object isn't iterable", (qstr)type->name);
}

// The native next operation of a type, or NULL.
static ov_iternext_fun_t native_iternext(const ov_obj_type_t *type) {
    unsigned iter_kind = type->flags & OV_TYPEBIT_ITER_MASK;
    if (iter_kind == OV_TYPEBIT_ITER_LINES) {
        return ov_stream_unbuffered_iter; // streams iterate by lines
    }
    if (iter_kind == 0 || !OV_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    return iter_kind == OV_TYPEBIT_SELF_ITERATOR ? OV_OBJ_TYPE_GET_ITERNEXT(type)
                                                 : OV_OBJ_TYPE_GET_ITER_PAIR(type)->iternext;
}

// __next__ of an iterator that has no native next operation, into dest.
// A type with an iterator flag but no operation behind it (a next slot
// left out) is no iterator: its __next__ would be the
// built-in next, which would come straight back here.
static void load_next_method(ov_obj_t iter, ov_obj_t *dest) {
    dest[0] = OV_NO_OBJECT;
    if (!(ov_obj_get_type(iter)->flags & OV_TYPEBIT_ITER_MASK)) {
        ov_load_method_maybe(iter, OV_QSTR___next__, dest);
    }
    if (dest[0] == OV_NO_OBJECT) {
        ov_raise_TypeError_varg("'%q' object isn't an iterator", (qstr)ov_obj_get_type(iter)->name);
    }
}

ov_obj_t ov_iternext(ov_obj_t iter) {
    ov_cstack_check();
    const ov_obj_type_t *type = ov_obj_get_type(iter);
    ov_iternext_fun_t next = native_iternext(type);
    if (next != nullptr) {
        ov_state_ctx.roots.stop_iteration_arg = OV_NO_OBJECT;
        return next(iter);
    }
    ov_obj_t dest[2];
    load_next_method(iter, dest);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t value = ov_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return value;
    }
    ov_obj_t exc = nlr.ret_val;
    if (!ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_StopIteration))) {
        nlr_jump(exc);
    }
    ov_obj_exception_t *native = ov_obj_exception_get_native(exc);
    ov_state_ctx.roots.stop_iteration_arg =
        native != nullptr && native->args->len > 0 ? native->args->items[0] : OV_NO_OBJECT;
    return OV_ITER_DONE;
}

ov_obj_t ov_iternext_allow_raise(ov_obj_t iter) {
    ov_cstack_check();
    const ov_obj_type_t *type = ov_obj_get_type(iter);
    ov_iternext_fun_t next = native_iternext(type);
    if (next != nullptr) {
        ov_state_ctx.roots.stop_iteration_arg = OV_NO_OBJECT;
        return next(iter);
    }
    ov_obj_t dest[2];
    load_next_method(iter, dest);
    return ov_call_method_n_kw(0, 0, dest);
}

// next(iterator[, default])
static ov_obj_t builtin_next(size_t n_args, const ov_obj_t *args) {
    if (n_args == 1) {
        ov_obj_t value = ov_iternext_allow_raise(args[0]);
        if (value == OV_ITER_DONE) {
            ov_raise_StopIteration(ov_state_ctx.roots.stop_iteration_arg);
        }
        return value;
    }
    ov_obj_t value = ov_iternext(args[0]);
    return value == OV_ITER_DONE ? args[1] : value;
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_next_obj, 1, 2, builtin_next);

// --- unpacking ------------------------------------------------------------------------------

[[noreturn]] static void raise_too_few(size_t got) {
    ov_raise_ValueError_varg("need more than %d values to unpack", (int)got);
}
[[noreturn]] static void raise_too_many(size_t expected) {
    ov_raise_ValueError_varg("too many values to unpack (expected %d)", (int)expected);
}

// The items of a tuple or list read in place; false for other iterables.
static bool get_array_if_seq(ov_obj_t seq, size_t *len, ov_obj_t **items) {
    if (ov_obj_is_type(seq, &ov_type_tuple)) {
        ov_obj_tuple_get(seq, len, items);
        return true;
    }
    if (ov_obj_is_list(seq)) {
        ov_obj_list_get(seq, len, items);
        return true;
    }
    return false;
}

void ov_unpack_sequence(ov_obj_t seq, size_t n, ov_obj_t *items) {
    size_t len;
    ov_obj_t *seq_items;
    if (get_array_if_seq(seq, &len, &seq_items)) {
        if (len < n) {
            raise_too_few(len);
        }
        if (len > n) {
            raise_too_many(n);
        }
        for (size_t i = 0; i < n; ++i) {
            items[i] = seq_items[n - 1 - i];
        }
        return;
    }
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n; ++i) {
        ov_obj_t item = ov_iternext(iter);
        if (item == OV_ITER_DONE) {
            raise_too_few(i);
        }
        items[n - 1 - i] = item;
    }
    if (ov_iternext(iter) != OV_ITER_DONE) {
        raise_too_many(n);
    }
}

void ov_unpack_ex(ov_obj_t seq, size_t num_in, ov_obj_t *items) {
    size_t num_left = num_in & 0xFF;
    size_t num_right = (num_in >> 8) & 0xFF;
    size_t len;
    ov_obj_t *seq_items;
    if (get_array_if_seq(seq, &len, &seq_items)) {
        if (len < num_left + num_right) {
            raise_too_few(len);
        }
        for (size_t i = 0; i < num_right; ++i) {
            items[i] = seq_items[len - 1 - i];
        }
        // seq_items may point inside the tuple: keep seq alive across the allocation.
        items[num_right] = ov_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; ++i) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        gc_keep_alive((const void *)seq);
        return;
    }
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; ++i) {
        ov_obj_t item = ov_iternext(iter);
        if (item == OV_ITER_DONE) {
            raise_too_few(i);
        }
        items[num_right + num_left - i] = item;
    }
    ov_obj_t rest = ov_obj_new_list(0, nullptr);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        ov_obj_list_append(rest, item);
    }
    size_t rest_len;
    ov_obj_t *rest_items;
    ov_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < num_right) {
        raise_too_few(num_left);
    }
    items[num_right] = rest;
    for (size_t i = 0; i < num_right; ++i) {
        items[i] = rest_items[rest_len - 1 - i];
    }
    ov_obj_list_set_len(rest, rest_len - num_right);
}
