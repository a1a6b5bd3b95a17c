// enumerate, iter(callable, sentinel), filter, map, zip and reversed:
// construction and the next step.
//
// Invariant: see py/objiter.h.  These objects outlive the call that made
// them, so the iterators they hold live on the heap, never in a caller's
// iterator buffer.
#include "py/objiter.h"

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

// --- enumerate ------------------------------------------------------------------

static ov_obj_t enumerate_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    enum { ARG_iterable, ARG_start };
    // The rows sit in the order of the enum above, because the parser fills vals by position and
    // the code reads vals through those names. A missing start leaves the count at 0.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_iterable, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t vals[2];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    ov_obj_enumerate_t *o = ov_obj_malloc(ov_obj_enumerate_t, &ov_type_enumerate);
    o->iter = ov_getiter(vals[ARG_iterable].u_obj, nullptr);
    o->cur = vals[ARG_start].u_int;
    return ov_obj_from_ptr(o);
}

// Takes the item before touching the counter, so an exhausted iterator leaves cur unchanged. With
// start 5 over two items it yields (5, first), then (6, second).
static ov_obj_t enumerate_iternext(ov_obj_t self) {
    ov_obj_enumerate_t *o = ov_obj_to_ptr<ov_obj_enumerate_t>(self);
    ov_obj_t item = ov_iternext(o->iter);
    if (item == OV_ITER_DONE) {
        return OV_ITER_DONE;
    }
    // The count can outgrow the small int range, so it goes through the general int constructor
    // rather than ov_obj_new_small_int.
    ov_obj_t pair[2] = {ov_obj_new_int(o->cur), item};
    // Adding as unsigned makes the count wrap at the top of ov_int_t; signed overflow would be
    // undefined behaviour.
    o->cur = (ov_int_t)((ov_uint_t)o->cur + 1);
    return ov_obj_new_tuple(2, pair);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_enumerate, OV_QSTR_enumerate, OV_TYPEBIT_SELF_ITERATOR, make_new, enumerate_make_new,
                         iternext, enumerate_iternext);

// --- iter(callable, sentinel) ---------------------------------------------------------

ov_obj_t ov_obj_new_callable_iter(ov_obj_t fun, ov_obj_t sentinel) {
    ov_obj_callable_iter_t *o = ov_obj_malloc(ov_obj_callable_iter_t, &ov_type_callable_iterator);
    o->fun = fun;
    o->sentinel = sentinel;
    return ov_obj_from_ptr(o);
}

// Calls fun once per step and hands back the result until one equals the sentinel. The sentinel
// value itself is not yielded.
static ov_obj_t callable_iter_iternext(ov_obj_t self) {
    ov_obj_callable_iter_t *o = ov_obj_to_ptr<ov_obj_callable_iter_t>(self);
    // OV_NO_OBJECT in fun marks a finished iterator, so further steps end here without calling the
    // function again.
    if (o->fun == OV_NO_OBJECT) {
        return OV_ITER_DONE;
    }
    ov_obj_t v = ov_call_function_0(o->fun);
    // Equality by value, not identity: a result that is a different object but equal to the
    // sentinel also ends the iteration.
    if (ov_obj_equal(v, o->sentinel)) {
        o->fun = OV_NO_OBJECT;
        return OV_ITER_DONE;
    }
    return v;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_callable_iterator, OV_QSTR_callable_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         callable_iter_iternext);

// --- filter -------------------------------------------------------------------------

static ov_obj_t filter_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 2, 2, false);
    ov_obj_filter_t *o = ov_obj_malloc(ov_obj_filter_t, &ov_type_filter);
    o->fun = args[0];
    o->iter = ov_getiter(args[1], nullptr);
    return ov_obj_from_ptr(o);
}

// Pulls from the source until an item passes, so one step may consume many items. filter(None, [0,
// 3]) drops 0 and returns 3 on its first step.
static ov_obj_t filter_iternext(ov_obj_t self) {
    ov_obj_filter_t *o = ov_obj_to_ptr<ov_obj_filter_t>(self);
    ov_obj_t item;
    while ((item = ov_iternext(o->iter)) != OV_ITER_DONE) {
        // With None as the function, the item's own truth decides. Otherwise the function's answer
        // only decides, and the untouched item is what gets returned.
        ov_obj_t verdict = o->fun == ov_const_none ? item : ov_call_function_1(o->fun, item);
        if (ov_obj_is_true(verdict)) {
            return item;
        }
    }
    return OV_ITER_DONE;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_filter, OV_QSTR_filter, OV_TYPEBIT_SELF_ITERATOR, make_new, filter_make_new, iternext,
                         filter_iternext);

// --- map ------------------------------------------------------------------------------

static ov_obj_t map_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // At least one iterable is required: with n_iters at 0, map_iternext would never meet an end
    // and would call the function forever.
    ov_arg_check_num(n_args, n_kw, 2, OV_OBJ_FUN_ARGS_MAX, false);
    // The iterators live in a trailing array sized for the arguments after the function. map(f, a,
    // b) has n_args 3, so n_iters is 2 and iters[0] comes from args[1].
    ov_obj_map_t *o = ov_obj_malloc_var(ov_obj_map_t, ov_obj_t, n_args - 1, &ov_type_map);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < o->n_iters; ++i) {
        o->iters[i] = ov_getiter(args[i + 1], nullptr);
    }
    return ov_obj_from_ptr(o);
}

// Takes one item from each iterator, left to right, and stops at the first that is exhausted. For
// map(f, [1, 2], [10]) the second step takes 2, finds the other list finished and ends without
// calling f; the 2 is dropped.
static ov_obj_t map_iternext(ov_obj_t self) {
    ov_obj_map_t *o = ov_obj_to_ptr<ov_obj_map_t>(self);
    // A fresh array each step: the function may keep its arguments.
    ov_obj_t *fun_args = m_new(ov_obj_t, o->n_iters);
    for (size_t i = 0; i < o->n_iters; ++i) {
        ov_obj_t item = ov_iternext(o->iters[i]);
        if (item == OV_ITER_DONE) {
            // The function has not seen the array yet, so nothing else can refer to it and it can
            // be freed at once.
            m_free(fun_args);
            return OV_ITER_DONE;
        }
        fun_args[i] = item;
    }
    return ov_call_function_n_kw(o->fun, o->n_iters, 0, fun_args);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_map, OV_QSTR_map, OV_TYPEBIT_SELF_ITERATOR, make_new, map_make_new, iternext,
                         map_iternext);

// --- zip ----------------------------------------------------------------------------------

static ov_obj_t zip_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, OV_OBJ_FUN_ARGS_MAX, false);
    ov_obj_zip_t *o = ov_obj_malloc_var(ov_obj_zip_t, ov_obj_t, n_args, &ov_type_zip);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; ++i) {
        o->iters[i] = ov_getiter(args[i], nullptr);
    }
    return ov_obj_from_ptr(o);
}

static ov_obj_t zip_iternext(ov_obj_t self) {
    ov_obj_zip_t *o = ov_obj_to_ptr<ov_obj_zip_t>(self);
    // Without this test a zip of no iterables would skip the loop and yield empty tuples without
    // end.
    if (o->n_iters == 0) {
        return OV_ITER_DONE;
    }
    // The tuple is created at its final length and its slots are filled in place below, which
    // avoids a temporary array.
    ov_obj_t tuple = ov_obj_new_tuple(o->n_iters, nullptr);
    ov_obj_t *items = ov_obj_to_ptr<ov_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < o->n_iters; ++i) {
        ov_obj_t item = ov_iternext(o->iters[i]);
        if (item == OV_ITER_DONE) {
            ov_obj_tuple_del(tuple); // never published; what was taken is lost
            return OV_ITER_DONE;
        }
        items[i] = item;
    }
    return tuple;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_zip, OV_QSTR_zip, OV_TYPEBIT_SELF_ITERATOR, make_new, zip_make_new, iternext,
                         zip_iternext);

// --- reversed -------------------------------------------------------------------------------

static ov_obj_t reversed_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    ov_obj_t dest[2];
    // An object's own __reversed__ takes precedence. Its result is returned as it is, so calling
    // reversed does not always produce an ov_obj_reversed_t.
    ov_load_method_maybe(args[0], OV_QSTR___reversed__, dest);
    if (dest[0] != OV_NO_OBJECT) {
        return ov_call_method_n_kw(0, 0, dest);
    }
    ov_obj_reversed_t *o = ov_obj_malloc(ov_obj_reversed_t, &ov_type_reversed);
    o->seq = args[0];
    // The length is read once, here; later growth of the sequence does not change where the walk
    // starts.
    ov_int_t len = ov_obj_get_int(ov_obj_len(args[0]));
    // cur_index is one more than the index of the next item, and 0 means finished. Length 3 gives
    // indices 2, 1, 0.
    o->cur_index = len > 0 ? (size_t)len : 0;
    return ov_obj_from_ptr(o);
}

static ov_obj_t reversed_iternext(ov_obj_t self) {
    ov_obj_reversed_t *o = ov_obj_to_ptr<ov_obj_reversed_t>(self);
    // Must come before the decrement: cur_index is unsigned, and 0 minus 1 would wrap to a huge
    // index.
    if (o->cur_index == 0) {
        return OV_ITER_DONE;
    }
    // The index moves before the lookup, so a lookup that raises is not retried at the same
    // position on the next step.
    o->cur_index -= 1;
    return ov_obj_subscr(o->seq, ov_obj_new_small_int((ov_int_t)o->cur_index), OV_MARKER_OBJECT);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_reversed, OV_QSTR_reversed, OV_TYPEBIT_SELF_ITERATOR, make_new, reversed_make_new,
                         iternext, reversed_iternext);
