// collections.deque: construction, the append/pop pairs, extend and
// extendleft, rotate, clear, length, equality, item load and store by
// position, and iteration.
//
// Invariant: see py/objdeque.h.  Every index stays below alloc (all moves
// wrap explicitly), and a popped or overwritten slot is zeroed at once.
#include "py/objdeque.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Unchecked cast: the caller must already know that o is a deque, since a wrong object would have
// its words read as ring indices.
static inline ov_obj_deque_t *as_deque(ov_obj_t o) { return (ov_obj_deque_t *)o; }

// Wraps by comparison, so any alloc from 1 up works. With alloc 4, slot 3 is followed by slot 0;
// with alloc 1, slot 0 follows itself.
static inline size_t ring_next(const ov_obj_deque_t *d, size_t i) { return i + 1 == d->alloc ? 0 : i + 1; }
// The test for 0 comes first because i is unsigned, and i - 1 would wrap to SIZE_MAX.
static inline size_t ring_prev(const ov_obj_deque_t *d, size_t i) { return i == 0 ? d->alloc - 1 : i - 1; }

size_t ov_obj_deque_len(ov_obj_t self) {
    ov_obj_deque_t *d = as_deque(self);
    // When the live run crosses the end of the array, i_put is below i_get and alloc is added
    // back. With alloc 4, i_get 3 and i_put 1, the length is 1 + 4 - 3 = 2 (slots 3 and 0).
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

// Doubles the ring of a deque without maxlen.  Items from i_get to the end
// of the old array keep their indices and a wrapped head moves after them,
// so an iteration that has not wrapped yet goes on undisturbed.
static void grow(ov_obj_deque_t *d) {
    size_t old = d->alloc;
    if (old > SIZE_MAX / 2 / sizeof(ov_obj_t)) {
        ov_raise_msg(&ov_type_OverflowError, "small int overflow");
    }
    ov_obj_t *items = m_new0(ov_obj_t, old * 2);
    ov_obj_t *from = d->items;
    if (d->i_get <= d->i_put) {
        memcpy(items + d->i_get, from + d->i_get, (d->i_put - d->i_get) * sizeof(ov_obj_t));
    } else {
        memcpy(items + d->i_get, from + d->i_get, (old - d->i_get) * sizeof(ov_obj_t));
        memcpy(items + old, from, d->i_put * sizeof(ov_obj_t));
        d->i_put += old;
    }
    d->items = items;
    d->alloc = old * 2;
    m_free(from);
}

ov_obj_t ov_obj_deque_append(ov_obj_t self, ov_obj_t item) {
    ov_obj_deque_t *d = as_deque(self);
    if ((d->flags & OV_DEQUE_FLAG_GROWS) && ring_next(d, d->i_put) == d->i_get) {
        grow(d);
    }
    size_t next = ring_next(d, d->i_put);
    if ((d->flags & OV_DEQUE_FLAG_CHECK_OVERFLOW) && next == d->i_get) {
        ov_raise_IndexError("full");
    }
    d->items[d->i_put] = item;
    d->i_put = next;
    if (d->i_put == d->i_get) {
        // Overflowed: the oldest item gives way (its slot is the one to keep free).
        d->items[d->i_get] = OV_NO_OBJECT;
        d->i_get = ring_next(d, d->i_get);
    }
    return ov_const_none;
}

ov_obj_t ov_obj_deque_appendleft(ov_obj_t self, ov_obj_t item) {
    ov_obj_deque_t *d = as_deque(self);
    if ((d->flags & OV_DEQUE_FLAG_GROWS) && ring_prev(d, d->i_get) == d->i_put) {
        grow(d);
    }
    size_t prev = ring_prev(d, d->i_get);
    if ((d->flags & OV_DEQUE_FLAG_CHECK_OVERFLOW) && prev == d->i_put) {
        ov_raise_IndexError("full");
    }
    d->i_get = prev;
    d->items[prev] = item;
    if (d->i_get == d->i_put) {
        // Overflowed: the newest item gives way.
        d->i_put = ring_prev(d, d->i_put);
        d->items[d->i_put] = OV_NO_OBJECT;
    }
    return ov_const_none;
}

ov_obj_t ov_obj_deque_pop(ov_obj_t self) {
    ov_obj_deque_t *d = as_deque(self);
    if (d->i_get == d->i_put) {
        ov_raise_IndexError("empty");
    }
    // i_put is one past the newest item, so it moves back before the read; popleft reads first and
    // then moves.
    d->i_put = ring_prev(d, d->i_put);
    ov_obj_t item = d->items[d->i_put];
    d->items[d->i_put] = OV_NO_OBJECT;
    return item;
}

ov_obj_t ov_obj_deque_popleft(ov_obj_t self) {
    ov_obj_deque_t *d = as_deque(self);
    if (d->i_get == d->i_put) {
        ov_raise_IndexError("empty");
    }
    ov_obj_t item = d->items[d->i_get];
    // The item is already held in a local, so the slot can be cleared before i_get leaves it.
    d->items[d->i_get] = OV_NO_OBJECT;
    d->i_get = ring_next(d, d->i_get);
    return item;
}

// Feeds each item through append, so a full deque overwrites or raises item by item. Items added
// before a raise stay in.
static ov_obj_t deque_extend(ov_obj_t self, ov_obj_t iterable) {
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(iterable, &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        ov_obj_deque_append(self, item);
    }
    return ov_const_none;
}

static ov_obj_t deque_extendleft(ov_obj_t self, ov_obj_t iterable) {
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(iterable, &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        ov_obj_deque_appendleft(self, item);
    }
    return ov_const_none;
}

// rotate(n=1): n steps to the right (negative: to the left), at most len moves.
static ov_obj_t deque_rotate(size_t n_args, const ov_obj_t *args) {
    size_t len = ov_obj_deque_len(args[0]);
    ov_int_t n = n_args > 1 ? ov_obj_get_int(args[1]) : 1;
    if (len < 2) {
        return ov_const_none;
    }
    ov_int_t k = n % (ov_int_t)len;
    for (; k > 0; --k) {
        ov_obj_deque_appendleft(args[0], ov_obj_deque_pop(args[0]));
    }
    for (; k < 0; ++k) {
        ov_obj_deque_append(args[0], ov_obj_deque_popleft(args[0]));
    }
    return ov_const_none;
}

static ov_obj_t deque_clear(ov_obj_t self) {
    ov_obj_deque_t *d = as_deque(self);
    memset(d->items, 0, d->alloc * sizeof(ov_obj_t));
    d->i_get = d->i_put = 0;
    return ov_const_none;
}

// deque(iterable=(), maxlen=None[, flags]): the board's deque(iterable,
// maxlen[, flags]), and without a maxlen one that grows.
static ov_obj_t deque_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    enum { ARG_iterable, ARG_maxlen, ARG_flags };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_iterable, OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_maxlen, OV_ARG_OBJ, {.u_obj = ov_const_none}},
        {OV_QSTR_flags, OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t vals[3];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    ov_obj_t maxlen_in = vals[ARG_maxlen].u_obj;
    ov_obj_deque_t *d = ov_obj_malloc(ov_obj_deque_t, &ov_type_deque);
    if (maxlen_in == ov_const_none) {
        d->alloc = 8;
        d->flags = OV_DEQUE_FLAG_GROWS;
    } else {
        ov_int_t maxlen = ov_obj_get_int(maxlen_in);
        if (maxlen < 0) {
            ov_raise_ValueError(nullptr);
        }
        // alloc words must be a byte count the allocator can be asked for.
        if ((size_t)maxlen >= SIZE_MAX / sizeof(ov_obj_t)) {
            ov_raise_msg(&ov_type_OverflowError, "small int overflow");
        }
        d->alloc = (size_t)maxlen + 1;
        d->flags = (ov_uint_t)vals[ARG_flags].u_int & OV_DEQUE_FLAG_CHECK_OVERFLOW;
    }
    d->i_get = d->i_put = 0;
    d->items = m_new0(ov_obj_t, d->alloc);
    ov_obj_t self = ov_obj_from_ptr(d);
    if (vals[ARG_iterable].u_obj != OV_NO_OBJECT) {
        deque_extend(self, vals[ARG_iterable].u_obj);
    }
    return self;
}

// deque == deque: the same items in the same order.
static ov_obj_t deque_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if ((op != OV_BINARY_OP_EQUAL && op != OV_BINARY_OP_NOT_EQUAL) || !ov_obj_is_type(rhs, &ov_type_deque)) {
        return OV_NO_OBJECT;
    }
    bool equal = ov_obj_deque_len(lhs) == ov_obj_deque_len(rhs);
    for (size_t i = 0; equal && i < ov_obj_deque_len(lhs) && i < ov_obj_deque_len(rhs); ++i) {
        ov_obj_deque_t *a = as_deque(lhs), *b = as_deque(rhs);
        equal = ov_obj_equal(a->items[(a->i_get + i) % a->alloc], b->items[(b->i_get + i) % b->alloc]);
    }
    return ov_obj_new_bool(equal == (op == OV_BINARY_OP_EQUAL));
}

static ov_obj_t deque_unary_op(ov_unary_op_t op, ov_obj_t self) {
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(ov_obj_deque_len(self) != 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_small_int((ov_int_t)ov_obj_deque_len(self));
        default: return OV_NO_OBJECT;
    }
}

static ov_obj_t deque_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    if (value == OV_NO_OBJECT) {
        return OV_NO_OBJECT; // deletion is unsupported
    }
    ov_obj_deque_t *d = as_deque(self);
    size_t i = ov_get_index(&ov_type_deque, ov_obj_deque_len(self), index, false);
    size_t pos = d->i_get + i; // both below alloc, so no wrap of the sum
    if (pos >= d->alloc) {
        pos -= d->alloc;
    }
    if (value == OV_MARKER_OBJECT) {
        return d->items[pos];
    }
    d->items[pos] = value;
    return ov_const_none;
}

// --- iteration ---------------------------------------------------------------------

// Walks from the oldest slot towards i_put as it is when each step runs,
// so items appended during the walk are seen.
struct ov_obj_deque_it_t {
    ov_obj_base_t base;
    ov_obj_t deque;
    size_t cur;
};
// Lets deque_getiter build the iterator inside a caller's buffer.
static_assert(sizeof(ov_obj_deque_it_t) <= sizeof(ov_obj_iter_buf_t));

static ov_obj_t deque_it_iternext(ov_obj_t self) {
    auto *it = (ov_obj_deque_it_t *)self;
    ov_obj_deque_t *d = as_deque(it->deque);
    if (it->cur == d->i_put) {
        return OV_ITER_DONE;
    }
    ov_obj_t item = it->cur < d->alloc ? d->items[it->cur] : OV_NO_OBJECT;
    if (item == OV_NO_OBJECT) {
        // Outside the live run: the deque was cleared or regrown under a
        // walk that had wrapped.
        ov_raise_msg(&ov_type_RuntimeError, "deque mutated during iteration");
    }
    it->cur = ring_next(d, it->cur);
    return item;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_deque_it, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext, deque_it_iternext);

static ov_obj_t deque_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    // With a caller's buffer nothing is allocated, but the iterator lasts only as long as that
    // buffer; without one it goes on the heap.
    auto *it = iter_buf != nullptr ? (ov_obj_deque_it_t *)iter_buf : (ov_obj_deque_it_t *)m_new_obj(ov_obj_iter_buf_t);
    it->base.type = &ov_type_deque_it;
    it->deque = self;
    it->cur = as_deque(self)->i_get;
    return ov_obj_from_ptr(it);
}

static OV_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, ov_obj_deque_append);
static OV_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, ov_obj_deque_appendleft);
static OV_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);
static OV_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, ov_obj_deque_pop);
static OV_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, ov_obj_deque_popleft);
static OV_DEFINE_CONST_FUN_OBJ_2(deque_extendleft_obj, deque_extendleft);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(deque_rotate_obj, 1, 2, deque_rotate);
static OV_DEFINE_CONST_FUN_OBJ_1(deque_clear_obj, deque_clear);

static const ov_rom_map_elem_t deque_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_append), OV_ROM_PTR(&deque_append_obj)},
    {OV_ROM_QSTR(OV_QSTR_appendleft), OV_ROM_PTR(&deque_appendleft_obj)},
    {OV_ROM_QSTR(OV_QSTR_extend), OV_ROM_PTR(&deque_extend_obj)},
    {OV_ROM_QSTR(OV_QSTR_pop), OV_ROM_PTR(&deque_pop_obj)},
    {OV_ROM_QSTR(OV_QSTR_popleft), OV_ROM_PTR(&deque_popleft_obj)},
    {OV_ROM_QSTR(OV_QSTR_extendleft), OV_ROM_PTR(&deque_extendleft_obj)},
    {OV_ROM_QSTR(OV_QSTR_rotate), OV_ROM_PTR(&deque_rotate_obj)},
    {OV_ROM_QSTR(OV_QSTR_clear), OV_ROM_PTR(&deque_clear_obj)},
};
static OV_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_deque, OV_QSTR_deque, 0, make_new, deque_make_new, unary_op, deque_unary_op, binary_op,
                         deque_binary_op, subscr, deque_subscr, iter, deque_getiter, locals_dict,
                         (ov_obj_dict_t *)&deque_locals_dict);
