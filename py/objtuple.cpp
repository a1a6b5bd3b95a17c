// tuple: construction, printing, length/truth/hash, concatenation,
// repetition and comparison, item and slice load, count/index, and
// iteration without allocation.  See py/objtuple.h for the layout.
//
// Invariant: the items of a published tuple never change, so an iterator
// may hold the tuple and an index without any check but the length.
#include "py/objtuple.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Builds tuples as a single block, a header with a length followed by the items, and supplies the
// slots that the runtime calls through the type object at the end. Results of length zero are this
// one static object, so code that fills a new tuple must not write when the length is 0, and
// deletion must skip it. Operations that compute their items allocate first with a null item
// pointer, then fill the block before returning it. Comparison, counting, searching and repetition
// are handed to shared sequence helpers that work on the raw item array.
const ov_obj_tuple_t ov_const_empty_tuple_obj = {{&ov_type_tuple}, 0, {}};

// With null items the slots stay zeroed, and the caller must fill them before the tuple is handed
// out.
static void tuple_fill(ov_obj_tuple_t *t, size_t n, const ov_obj_t *items) {
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(ov_obj_t));
    }
    // else: heap blocks come zeroed
}

// Copies the items, so the caller keeps ownership of its array. For n of 0 items is not looked at
// and nothing is allocated.
ov_obj_t ov_obj_new_tuple(size_t n, const ov_obj_t *items) {
    if (n == 0) {
        return ov_const_empty_tuple;
    }
    auto *t = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, n, &ov_type_tuple);
    t->len = n;
    tuple_fill(t, n, items);
    return ov_obj_from_ptr(t);
}

// Like ov_obj_new_tuple, but a failed allocation comes back as OV_NO_OBJECT for the caller to
// test. The type is set by hand here because the raw allocator knows nothing of objects.
ov_obj_t ov_obj_new_tuple_maybe(size_t n, const ov_obj_t *items) {
    if (n == 0) {
        return ov_const_empty_tuple;
    }
    auto *t = (ov_obj_tuple_t *)m_malloc_maybe(sizeof(ov_obj_tuple_t) + n * sizeof(ov_obj_t));
    if (t == nullptr) {
        return OV_NO_OBJECT;
    }
    t->base.type = &ov_type_tuple;
    t->len = n;
    tuple_fill(t, n, items);
    return ov_obj_from_ptr(t);
}

// Hands out a pointer into the tuple itself, not a copy, so it is valid only as long as the tuple
// is, and writing through it would change the tuple.
void ov_obj_tuple_get(ov_obj_t self, size_t *len, ov_obj_t **items) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    *len = t->len;
    *items = t->items;
}

// Frees the block at once, so the caller must hold the last use of it. The shared empty tuple is
// static, not a heap block, and must not reach m_free.
void ov_obj_tuple_del(ov_obj_t self) {
    if (self != ov_const_empty_tuple) {
        m_free(ov_obj_to_ptr(self));
    }
}

// Accepts tuple itself and types whose iter slot is the tuple iterator, taking that as the sign of
// the same layout. The slot is compared only when no iteration flag bit is set. Callers rely on a
// true result to cast the object to ov_obj_tuple_t.
bool ov_obj_is_tuple_compatible(ov_obj_t o) {
    const ov_obj_type_t *type = ov_obj_get_type(o);
    if (type == &ov_type_tuple) {
        return true;
    }
    // Instances of user classes derived from tuple join here once they
    // carry their built-in base.
    return OV_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & OV_TYPEBIT_ITER_MASK) &&
           OV_OBJ_TYPE_GET_SLOT(type, iter) == ov_obj_tuple_getiter;
}

// --- slots -------------------------------------------------------------------

static ov_obj_t tuple_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return ov_const_empty_tuple;
    }
    if (ov_obj_is_type(args[0], &ov_type_tuple)) {
        return args[0]; // immutable: share it
    }
    // Gather into a growing temporary array, then copy once at the final size.
    size_t alloc = 4, len = 0;
    // The length of an iterable is not known in advance, so the array starts at 4 slots and
    // doubles: 9 items take it through 4, 8 and 16.
    ov_obj_t *items = m_new(ov_obj_t, alloc);
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(args[0], &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        if (len >= alloc) {
            // The new size is computed from the old alloc, which is doubled only after the call
            // returns.
            items = (ov_obj_t *)m_realloc(items, 2 * alloc * sizeof(ov_obj_t));
            alloc *= 2;
        }
        items[len++] = item;
    }
    // Copies just the len items gathered, so spare slots are not carried over; an empty iterable
    // yields the shared empty tuple.
    ov_obj_t t = ov_obj_new_tuple(len, items);
    m_free(items);
    return t;
}

void ov_obj_tuple_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    bool json = kind == PRINT_JSON;
    const char *sep = ", ";
    if (json) {
        // JSON has no tuples: they print as lists, with the printer's separator.
        const char *item_sep = ((const ov_print_ext_t *)print)->item_separator;
        if (item_sep != nullptr) {
            sep = item_sep;
        }
    } else {
        kind = PRINT_REPR; // the items of a tuple always print as their repr
    }
    ov_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            ov_print_str(print, sep);
        }
        ov_obj_print_helper(print, t->items[i], kind);
    }
    // The trailing comma tells a one-item tuple from a parenthesised value: (1,) in repr, but [1]
    // in JSON.
    if (!json && t->len == 1) {
        ov_print_str(print, ",");
    }
    ov_print_str(print, json ? "]" : ")");
}

ov_obj_t ov_obj_tuple_unary_op(ov_unary_op_t op, ov_obj_t self) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(t->len != 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_small_int((ov_int_t)t->len);
        case OV_UNARY_OP_HASH: {
            // Seeded with a fixed word of this build, so equal tuples hash
            // alike within a run; the sum wraps and is cut to a small int.
            ov_uint_t hash = (ov_uint_t)(uintptr_t)&ov_const_empty_tuple_obj;
            for (size_t i = 0; i < t->len; ++i) {
                // Addition ignores order, so (1, 2) and (2, 1) hash alike and it is left to
                // equality to tell them apart.
                hash += (ov_uint_t)ov_obj_small_int_value(ov_obj_hash(t->items[i]));
            }
            return ov_obj_new_small_int((ov_int_t)hash);
        }
        default: return OV_NO_OBJECT;
    }
}

static ov_obj_t tuple_multiply(ov_obj_tuple_t *t, ov_obj_t count) {
    ov_int_t n;
    // A count that is not an integer yields OV_NO_OBJECT, the same answer as for an unsupported
    // operator.
    if (!ov_obj_get_int_maybe(count, &n)) {
        return OV_NO_OBJECT;
    }
    // Negative counts behave as zero. Leaving here also ensures that the result below has at least
    // one item and is not the shared empty tuple.
    if (n <= 0 || t->len == 0) {
        return ov_const_empty_tuple;
    }
    // The total length is worked out by the helper before allocation; 3 items repeated 4 times
    // need 12 slots.
    size_t len = ov_seq_multiply_len(sizeof(ov_obj_t), t->len, (size_t)n);
    ov_obj_t res = ov_obj_new_tuple(len, nullptr);
    ov_seq_multiply(t->items, sizeof(ov_obj_t), t->len, (size_t)n, ov_obj_to_ptr<ov_obj_tuple_t>(res)->items);
    return res;
}

ov_obj_t ov_obj_tuple_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(lhs);
    switch (op) {
        case OV_BINARY_OP_ADD:
        case OV_BINARY_OP_INPLACE_ADD: {
            // The right operand must have the tuple layout before it is cast, so adding a list,
            // for example, is reported as unsupported.
            if (!ov_obj_is_tuple_compatible(rhs)) {
                return OV_NO_OBJECT;
            }
            auto *r = ov_obj_to_ptr<ov_obj_tuple_t>(rhs);
            ov_obj_t res = ov_obj_new_tuple(t->len + r->len, nullptr);
            auto *o = ov_obj_to_ptr<ov_obj_tuple_t>(res);
            // When both operands are empty, res is the shared constant, which must not be written
            // to.
            if (o->len > 0) {
                memcpy(o->items, t->items, t->len * sizeof(ov_obj_t));
                // The right items start just after the left ones: lengths 2 and 3 fill slots 0 to
                // 1 and then 2 to 4.
                memcpy(o->items + t->len, r->items, r->len * sizeof(ov_obj_t));
            }
            return res;
        }
        case OV_BINARY_OP_MULTIPLY:
        case OV_BINARY_OP_INPLACE_MULTIPLY:
        // In the reversed form the tuple is still lhs and the count rhs, so all three cases share
        // one call.
        case OV_BINARY_OP_REVERSE_MULTIPLY: return tuple_multiply(t, rhs);
        case OV_BINARY_OP_EQUAL:
        case OV_BINARY_OP_LESS:
        case OV_BINARY_OP_LESS_EQUAL:
        case OV_BINARY_OP_MORE:
        case OV_BINARY_OP_MORE_EQUAL: {
            if (!ov_obj_is_tuple_compatible(rhs)) {
                return OV_NO_OBJECT;
            }
            auto *r = ov_obj_to_ptr<ov_obj_tuple_t>(rhs);
            // The helper takes the operator itself, so one call covers equality and the four
            // orderings.
            return ov_obj_new_bool(ov_seq_cmp_objs(op, t->items, t->len, r->items, r->len));
        }
        default: return OV_NO_OBJECT;
    }
}

ov_obj_t ov_obj_tuple_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    if (value != OV_MARKER_OBJECT) {
        return OV_NO_OBJECT; // tuples are immutable: store and delete are unsupported
    }
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    if (ov_obj_is_slice(index)) {
        ov_bound_slice_t b;
        // A false result means the slice is not one contiguous run, so the items have to be picked
        // out one by one.
        if (!ov_seq_get_fast_slice_indexes(t->len, index, &b)) {
            size_t n = ov_seq_slice_count(&b);
            ov_obj_t r = ov_obj_new_tuple(n, nullptr);
            auto *rt = ov_obj_to_ptr<ov_obj_tuple_t>(r);
            t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
            // Signed, because the step may be negative: for 5 items, [::-2] visits positions 4, 2
            // and 0. The count drives the loop, so pos may end outside the tuple without being
            // used.
            int64_t pos = b.start;
            for (size_t i = 0; i < n; ++i, pos += b.step) {
                rt->items[i] = t->items[pos];
            }
            return r;
        }
        // A contiguous slice is one block copy from b.start: start 1 and stop 4 copy items 1 to 3.
        return ov_obj_new_tuple((size_t)(b.stop - b.start), t->items + b.start);
    }
    // The helper turns the index object into a position within the tuple; the type is passed along
    // for its error reports.
    size_t i = ov_get_index(&ov_type_tuple, t->len, index, false);
    return t->items[i];
}

// --- methods -------------------------------------------------------------------

static ov_obj_t tuple_count(ov_obj_t self, ov_obj_t value) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    return ov_seq_count_obj(t->items, t->len, value);
}

static ov_obj_t tuple_index(size_t n_args, const ov_obj_t *args) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(args[0]);
    return ov_seq_index_obj(t->items, t->len, n_args, args);
}

static OV_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);
// The 2 to 4 arguments include the tuple itself: the value to find, then an optional start and
// stop.
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const ov_rom_map_elem_t tuple_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_count), OV_ROM_PTR(&tuple_count_obj)},
    {OV_ROM_QSTR(OV_QSTR_index), OV_ROM_PTR(&tuple_index_obj)},
};
static OV_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_table);

// At the end cur is left alone, so further calls keep returning OV_ITER_DONE.
static ov_obj_t tuple_it_iternext(ov_obj_t self) {
    auto *it = ov_obj_to_ptr<ov_obj_tuple_it_t>(self);
    if (it->cur < it->tuple->len) {
        return it->tuple->items[it->cur++];
    }
    return OV_ITER_DONE;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_tuple_iterator, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         tuple_it_iternext);

// Builds the iterator in the caller's buffer when one is given, and such an iterator must not
// outlive that buffer. With a null iter_buf it goes on the heap, in a block of the same size as
// the buffer.
ov_obj_t ov_obj_tuple_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    auto *it =
        iter_buf != nullptr ? (ov_obj_tuple_it_t *)iter_buf : (ov_obj_tuple_it_t *)m_malloc(sizeof(ov_obj_iter_buf_t));
    it->base.type = &ov_type_tuple_iterator;
    // This pointer keeps the tuple reachable for as long as the iterator itself is.
    it->tuple = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_tuple, OV_QSTR_tuple, OV_TYPEBIT_JSON_PRINTABLE, make_new, tuple_make_new, print,
                         ov_obj_tuple_print, unary_op, ov_obj_tuple_unary_op, binary_op, ov_obj_tuple_binary_op, subscr,
                         ov_obj_tuple_subscr, iter, ov_obj_tuple_getiter, locals_dict,
                         (ov_obj_dict_t *)&tuple_locals_dict);
