// Calls beyond the plain entry (py/objfun.cpp): method calls, star-call
// expansion, protected calls and bound methods.
//
// Invariant: an argument array built here lives on the frame stack and is
// released before the call returns normally; if the call raises, the jump
// restores the frame stack, so nothing is left to clean up.
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// --- method calls ----------------------------------------------------------------------

ov_obj_t ov_call_method_n_kw(size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // args[1] is the self slot: present, it is the first argument.
    size_t adjust = args[1] == OV_NO_OBJECT ? 0 : 1;
    return ov_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

ov_obj_t ov_call_method_self_n_kw(ov_obj_t meth, ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    size_t n_words = 1 + n_args + 2 * n_kw;
    ov_obj_t *args2 = (ov_obj_t *)ov_pystack_alloc(n_words * sizeof(ov_obj_t));
    args2[0] = self;
    if (n_words > 1) {
        memcpy(args2 + 1, args, (n_words - 1) * sizeof(ov_obj_t));
    }
    ov_obj_t result = ov_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    ov_pystack_free(args2);
    return result;
}

ov_obj_t ov_call_function_1_protected(ov_obj_t fun, ov_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t result = ov_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    ov_obj_print_exception(&ov_plat_print, nlr.ret_val);
    return OV_NO_OBJECT;
}

// --- star-call expansion -----------------------------------------------------------------

// The flat argument array being built on the frame stack.
struct call_args_t {
    ov_obj_t *items;
    size_t len;
    size_t alloc;
};

// Room for n more words: extended in place when the array is the newest
// frame-stack block (the usual case), else moved to a new block above.
static void call_args_reserve(call_args_t *a, size_t n) {
    if (a->len + n <= a->alloc) {
        return;
    }
    size_t new_alloc = a->alloc * 2;
    if (new_alloc < a->len + n) {
        new_alloc = a->len + n;
    }
    uint8_t *end = (uint8_t *)a->items + OV_ALIGN_UP(a->alloc * sizeof(ov_obj_t), (size_t)8);
    if (ov_state_ctx.thread.pystack_cur == end) {
        ov_pystack_alloc(new_alloc * sizeof(ov_obj_t) - (size_t)(end - (uint8_t *)a->items));
    } else {
        ov_obj_t *moved = (ov_obj_t *)ov_pystack_alloc(new_alloc * sizeof(ov_obj_t));
        memcpy(moved, a->items, a->len * sizeof(ov_obj_t));
        a->items = moved;
    }
    a->alloc = new_alloc;
}

static inline void call_args_push(call_args_t *a, ov_obj_t o) {
    call_args_reserve(a, 1);
    a->items[a->len++] = o;
}

// A keyword name from a ** mapping: its interned word, or the str itself
// when its text was never interned (no parameter has such a name).
static ov_obj_t intern_keyword(ov_obj_t key) {
    if (ov_obj_is_qstr(key)) {
        return key;
    }
    return ov_arg_keyword_key(key);
}

static void expand_star_arg(call_args_t *a, ov_obj_t arg) {
    if (ov_obj_is_type(arg, &ov_type_tuple) || ov_obj_is_list(arg)) {
        size_t len;
        ov_obj_t *items;
        if (ov_obj_is_list(arg)) {
            ov_obj_list_get(arg, &len, &items);
        } else {
            ov_obj_tuple_get(arg, &len, &items);
        }
        call_args_reserve(a, len);
        // Reserving cannot collect (frame-stack only), so items is still valid.
        memcpy(a->items + a->len, items, len * sizeof(ov_obj_t));
        a->len += len;
        return;
    }
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(arg, &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        call_args_push(a, item);
    }
}

static void expand_star_star_arg(call_args_t *a, ov_obj_t mapping) {
    if (ov_obj_is_dict_or_ordereddict(mapping)) {
        ov_map_t *map = ov_obj_dict_get_map(mapping);
        call_args_reserve(a, 2 * map->used);
        for (size_t i = 0; i < map->alloc; ++i) {
            if (!ov_map_slot_is_filled(map, i)) {
                continue;
            }
            ov_obj_t key = intern_keyword(map->table[i].key); // may allocate: re-read the slot after
            call_args_push(a, key);
            call_args_push(a, map->table[i].value);
        }
        return;
    }
    // Any other mapping: keys(), then __getitem__ for each key.
    ov_obj_t dest[3];
    ov_load_method(mapping, OV_QSTR_keys, dest);
    ov_obj_t keys = ov_call_method_n_kw(0, 0, dest);
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(keys, &iter_buf);
    ov_obj_t key;
    while ((key = ov_iternext(iter)) != OV_ITER_DONE) {
        ov_load_method(mapping, OV_QSTR___getitem__, dest);
        dest[2] = key;
        ov_obj_t value = ov_call_method_n_kw(1, 0, dest);
        call_args_push(a, intern_keyword(key));
        call_args_push(a, value);
    }
}

ov_obj_t ov_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ov_obj_t *args) {
    ov_obj_t fun = *args++;
    ov_obj_t self = OV_NO_OBJECT;
    if (have_self) {
        self = *args++; // may be NULL
    }
    size_t n_args = n_args_n_kw & 0xFF;
    size_t n_kw = (n_args_n_kw >> 8) & 0xFF;
    ov_uint_t star_args = (ov_uint_t)ov_obj_small_int_value(args[n_args + 2 * n_kw]);

    // Estimate the final size from what has a length.
    size_t alloc = (self != OV_NO_OBJECT ? 1 : 0) + n_args + 2 * n_kw;
    for (size_t i = 0; i < n_args; ++i) {
        if ((star_args >> i) & 1) {
            ov_obj_t len = ov_obj_len_maybe(args[i]);
            if (len != OV_NO_OBJECT && ov_obj_is_small_int(len)) {
                alloc += (size_t)ov_obj_small_int_value(len);
            }
        }
    }
    for (size_t i = 0; i < n_kw; ++i) {
        ov_obj_t value = args[n_args + 2 * i + 1];
        if (args[n_args + 2 * i] == OV_NO_OBJECT && ov_obj_is_dict_or_ordereddict(value)) {
            alloc += 2 * ov_obj_dict_get_map(value)->used;
        }
    }
    if (alloc == 0) {
        alloc = 1;
    }

    call_args_t a = {(ov_obj_t *)ov_pystack_alloc(alloc * sizeof(ov_obj_t)), 0, alloc};
    ov_obj_t *frame = a.items; // released by going back here
    if (self != OV_NO_OBJECT) {
        a.items[a.len++] = self;
    }
    for (size_t i = 0; i < n_args; ++i) {
        if ((star_args >> i) & 1) {
            expand_star_arg(&a, args[i]);
        } else {
            call_args_push(&a, args[i]);
        }
    }
    size_t n_pos = a.len;
    for (size_t i = 0; i < n_kw; ++i) {
        ov_obj_t key = args[n_args + 2 * i];
        ov_obj_t value = args[n_args + 2 * i + 1];
        if (key == OV_NO_OBJECT) {
            expand_star_star_arg(&a, value);
        } else {
            call_args_push(&a, key);
            call_args_push(&a, value);
        }
    }
    ov_obj_t result = ov_call_function_n_kw(fun, n_pos, (a.len - n_pos) / 2, a.items);
    ov_pystack_free(frame);
    return result;
}

// --- bound methods ------------------------------------------------------------------------------

ov_obj_t ov_obj_new_bound_meth(ov_obj_t meth, ov_obj_t self) {
    ov_obj_bound_meth_t *o = ov_obj_malloc(ov_obj_bound_meth_t, &ov_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return ov_obj_from_ptr(o);
}

static ov_obj_t bound_meth_call(ov_obj_t self_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_obj_bound_meth_t *self = (ov_obj_bound_meth_t *)self_in;
    return ov_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static ov_obj_t bound_meth_unary_op(ov_unary_op_t op, ov_obj_t self_in) {
    ov_obj_bound_meth_t *self = (ov_obj_bound_meth_t *)self_in;
    if (op == OV_UNARY_OP_HASH) {
        return ov_obj_new_small_int((ov_int_t)(self->meth ^ self->self));
    }
    return OV_NO_OBJECT;
}

static ov_obj_t bound_meth_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op != OV_BINARY_OP_EQUAL || !ov_obj_is_type(rhs, &ov_type_bound_meth)) {
        return OV_NO_OBJECT;
    }
    ov_obj_bound_meth_t *a = (ov_obj_bound_meth_t *)lhs;
    ov_obj_bound_meth_t *b = (ov_obj_bound_meth_t *)rhs;
    return ov_obj_new_bool(ov_obj_equal(a->meth, b->meth) && ov_obj_equal(a->self, b->self));
}

// Attribute loads go to the function.
static void bound_meth_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        return; // store and delete are refused
    }
    ov_load_method_maybe(((ov_obj_bound_meth_t *)self_in)->meth, attr, dest);
}

// Printed by the generic "<bound_method>" form: no print slot.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_bound_meth, OV_QSTR_bound_method, 0, call, bound_meth_call, unary_op,
                         bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);
