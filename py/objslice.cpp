// slice objects, the binding of a slice to a length, and the sequence
// helpers shared by list, tuple, str, bytes and arrays.
//
// Invariant: binding works in 64-bit arithmetic and clamps before it
// narrows, so no bound wraps however large the slice's values or the
// length; every result lies inside the sequence it was bound to.
#include "py/objslice.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// --- the object --------------------------------------------------------------------

ov_obj_t ov_obj_new_slice(ov_obj_t start, ov_obj_t stop, ov_obj_t step) {
    ov_obj_slice_t *s = ov_obj_malloc(ov_obj_slice_t, &ov_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return ov_obj_from_ptr(s);
}

static ov_obj_t slice_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // The constructor below always makes objects of ov_type_slice, so any other type is refused
    // rather than silently ignored.
    if (type != &ov_type_slice) {
        ov_raise_NotImplementedError("Cannot subclass slice");
    }
    ov_arg_check_num(n_args, n_kw, 1, 3, false);
    // A single argument is the stop, as with range: slice(3) stores None, 3, None. The values are
    // kept as given; they are converted and checked only when the slice is bound to a length.
    if (n_args == 1) {
        return ov_obj_new_slice(ov_const_none, args[0], ov_const_none);
    }
    return ov_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ov_const_none);
}

static void slice_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    (void)kind;
    ov_obj_slice_t *s = ov_obj_to_ptr<ov_obj_slice_t>(self);
    ov_print_str(print, "slice(");
    ov_obj_print_helper(print, s->start, PRINT_REPR);
    ov_print_str(print, ", ");
    ov_obj_print_helper(print, s->stop, PRINT_REPR);
    ov_print_str(print, ", ");
    ov_obj_print_helper(print, s->step, PRINT_REPR);
    ov_print_str(print, ")");
}

// No operators; hash in particular must refuse rather than fall back to
// identity, since slices compare by value elsewhere.
static ov_obj_t slice_unary_op(ov_unary_op_t op, ov_obj_t self) {
    if (op == OV_UNARY_OP_HASH) {
        ov_raise_unhashable(self);
    }
    return OV_NO_OBJECT;
}

// Binds the slice to a length and returns the three results as a tuple: slice(None, None,
// -1).indices(5) gives (4, -1, -1). The sign is checked before the cast to size_t, which would
// turn a negative length into a huge one.
static ov_obj_t slice_indices(ov_obj_t self, ov_obj_t length) {
    ov_int_t len = ov_obj_get_int(length);
    if (len < 0) {
        ov_raise_ValueError("length should not be negative");
    }
    ov_bound_slice_t b;
    ov_obj_slice_indices(self, (size_t)len, &b);
    ov_obj_t items[3] = {ov_obj_new_small_int(b.start), ov_obj_new_small_int(b.stop), ov_obj_new_int(b.step)};
    return ov_obj_new_tuple(3, items);
}
static OV_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

// start, stop and step are read-only; indices is the one method.
static void slice_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        return; // store or delete: refused
    }
    ov_obj_slice_t *s = ov_obj_to_ptr<ov_obj_slice_t>(self);
    if (attr == OV_QSTR_start) {
        dest[0] = s->start;
    } else if (attr == OV_QSTR_stop) {
        dest[0] = s->stop;
    } else if (attr == OV_QSTR_step) {
        dest[0] = s->step;
    } else if (attr == OV_QSTR_indices) {
        dest[0] = ov_obj_from_ptr(&slice_indices_obj);
        dest[1] = self;
    }
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_slice, OV_QSTR_slice, 0, make_new, slice_make_new, print, slice_print, unary_op,
                         slice_unary_op, attr, slice_attr);

// --- binding -------------------------------------------------------------------------

// A bound or step as a 64-bit value.  An int beyond 64 bits counts as a
// huge one of its sign: after clamping to the length it selects the same
// items as its exact value would (a step that large takes one item).
static int64_t slice_bound_value(ov_obj_t o) {
    if (ov_obj_is_small_int(o) || !ov_obj_is_type(o, &ov_type_int)) {
        return ov_obj_get_int(o);
    }
    uint8_t buf[8];
    if (!ov_obj_int_to_bytes_impl(o, false, true, sizeof buf, buf)) {
        return ov_obj_int_sign(o) > 0 ? INT64_MAX / 4 : -(INT64_MAX / 4);
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | buf[i];
    }
    int64_t x = (int64_t)v;
    // Keep it where length arithmetic (v + length) cannot overflow.
    return x > INT64_MAX / 4 ? INT64_MAX / 4 : x < -(INT64_MAX / 4) ? -(INT64_MAX / 4) : x;
}

// Fills out with start, stop and step; start and stop are clamped but not put in order. Length 5
// with [4:1] gives 4, 1, 1, and callers must treat that as empty.
void ov_obj_slice_indices_wide(ov_obj_t slice, int64_t length, int64_t out[3]) {
    ov_obj_slice_t *s = ov_obj_to_ptr<ov_obj_slice_t>(slice);
    int64_t step = 1;
    if (s->step != ov_const_none) {
        step = slice_bound_value(s->step);
        if (step == 0) {
            ov_raise_ValueError_varg("%q step cannot be zero", (qstr)OV_QSTR_slice);
        }
    }
    int64_t lo, hi, start, stop;
    if (step > 0) {
        lo = 0;
        hi = length;
        start = 0;
        stop = length;
    } else {
        // Walking down, the stop lies one before the first item, so the valid range shifts to -1
        // .. length - 1.
        lo = -1;
        hi = length - 1;
        start = length - 1;
        stop = -1;
    }
    int64_t *bounds[2] = {&start, &stop};
    ov_obj_t given[2] = {s->start, s->stop};
    for (int i = 0; i < 2; ++i) {
        // A default must skip the adjustment below: the default stop of -1 means before the first
        // item, whereas a -1 written by the user becomes length - 1.
        if (given[i] == ov_const_none) {
            continue;
        }
        int64_t v = slice_bound_value(given[i]);
        // Negative values count from the end, and clamping follows: with length 5 and step -1, a
        // stop of -10 becomes -5 and then -1.
        if (v < 0) {
            v += length;
        }
        *bounds[i] = v < lo ? lo : v > hi ? hi : v;
    }
    out[0] = start;
    out[1] = stop;
    out[2] = step;
}

void ov_obj_slice_indices(ov_obj_t slice, size_t length, ov_bound_slice_t *bound) {
    int64_t b[3];
    ov_obj_slice_indices_wide(slice, (int64_t)length, b);
    // Bounds are clamped to -1 .. length; a step past a machine int selects
    // what the largest one does (one item at most).
    bound->start = (ov_int_t)b[0];
    bound->stop = (ov_int_t)b[1];
    bound->step = b[2] > INT32_MAX ? INT32_MAX : b[2] < -INT32_MAX ? -INT32_MAX : (ov_int_t)b[2];
}

bool ov_seq_get_fast_slice_indexes(size_t len, ov_obj_t slice, ov_bound_slice_t *bound) {
    ov_obj_slice_indices(slice, len, bound);
    // For a negative step, stop is turned from exclusive into the lowest index that may be taken:
    // length 5 with [::-1] goes from 4, -1 to 4, 0. An empty slice is marked by stop = start + 1,
    // so [1:3:-1] ends as 1, 2. ov_seq_extract_slice expects this form.
    if (bound->step < 0) {
        bound->stop += 1;
        if (bound->start < bound->stop) {
            bound->stop = bound->start + 1;
        }
    } else if (bound->stop < bound->start) {
        bound->stop = bound->start;
    }
    return bound->step == 1;
}

size_t ov_seq_slice_count(const ov_bound_slice_t *bound) {
    ov_int_t start = bound->start, stop = bound->stop, step = bound->step;
    // In 64 bits: the step may be huge.
    if (step > 0) {
        return stop > start ? (size_t)(((int64_t)stop - start + step - 1) / step) : 0;
    }
    return start >= stop ? (size_t)(((int64_t)start - stop) / -(int64_t)step + 1) : 0;
}

ov_obj_t ov_seq_extract_slice(const ov_obj_t *items, const ov_bound_slice_t *bound) {
    ov_int_t start = bound->start, step = bound->step;
    // Count first so the list is made at its final size.
    size_t n = ov_seq_slice_count(bound);
    ov_obj_t res = ov_obj_new_list(n, nullptr);
    size_t len;
    ov_obj_t *dest;
    ov_obj_list_get(res, &len, &dest);
    int64_t pos = start;
    for (size_t i = 0; i < n; ++i, pos += step) {
        dest[i] = items[pos];
    }
    return res;
}

// --- repetition ------------------------------------------------------------------------

size_t ov_seq_multiply_len(size_t item_sz, size_t len, size_t times) {
    uint64_t bytes = (uint64_t)item_sz * len * (uint64_t)times;
    // Both the item count and the byte count must fit. Dividing avoids overflow in the test, and
    // len is checked first so that it never divides by zero. Items of 8 bytes, 1000 of them
    // repeated 300000 times, pass the count test but need 2400000000 bytes and are refused.
    if ((len != 0 && times > INT32_MAX / len) || bytes > INT32_MAX) {
        ov_raise_msg(&ov_type_OverflowError, "small int overflow");
    }
    return len * times;
}

// dest must have room for item_sz * len * times bytes and must not overlap items. With times 0
// nothing is written.
void ov_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t stride = item_sz * len;
    uint8_t *d = (uint8_t *)dest;
    for (size_t i = 0; i < times; ++i, d += stride) {
        memcpy(d, items, stride);
    }
}

// --- comparison --------------------------------------------------------------------------

// <, <= become >, >= with the operands swapped, so only three forms remain.
static bool swap_less(ov_binary_op_t *op) {
    // On true the caller must exchange both the data and the lengths, or the rewritten operator
    // gives the opposite answer.
    if (*op == OV_BINARY_OP_LESS) {
        *op = OV_BINARY_OP_MORE;
        return true;
    }
    if (*op == OV_BINARY_OP_LESS_EQUAL) {
        *op = OV_BINARY_OP_MORE_EQUAL;
        return true;
    }
    return false;
}

// The answer once the common prefix is equal.
static bool cmp_by_length(ov_binary_op_t op, size_t len1, size_t len2) {
    if (len1 != len2) {
        // [1, 2] < [1, 2, 3] arrives as [1, 2, 3] > [1, 2]; the prefix matches and 3 > 2 makes it
        // true.
        return op != OV_BINARY_OP_EQUAL && len1 > len2;
    }
    return op != OV_BINARY_OP_MORE;
}

bool ov_seq_cmp_bytes(ov_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    if (op == OV_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (swap_less(&op)) {
        const uint8_t *d = data1;
        data1 = data2;
        data2 = d;
        size_t l = len1;
        len1 = len2;
        len2 = l;
    }
    size_t min_len = len1 < len2 ? len1 : len2;
    // Bytes compare as unsigned values. An empty side may have no data pointer, so memcmp is
    // skipped and the lengths decide.
    int r = min_len > 0 ? memcmp(data1, data2, min_len) : 0;
    if (r != 0) {
        return op != OV_BINARY_OP_EQUAL && r > 0;
    }
    return cmp_by_length(op, len1, len2);
}

bool ov_seq_cmp_objs_live(ov_binary_op_t op, ov_obj_t *const *items1, const size_t *len1, ov_obj_t *const *items2,
                          const size_t *len2) {
    if (op == OV_BINARY_OP_EQUAL && *len1 != *len2) {
        return false;
    }
    if (swap_less(&op)) {
        ov_obj_t *const *i = items1;
        items1 = items2;
        items2 = i;
        const size_t *l = len1;
        len1 = len2;
        len2 = l;
    }
    ov_cstack_check(); // nested sequences compare recursively
    for (size_t i = 0; i < *len1 && i < *len2; ++i) {
        ov_obj_t a = (*items1)[i];
        ov_obj_t b = (*items2)[i];
        if (!ov_obj_equal(a, b)) {
            if (op == OV_BINARY_OP_EQUAL) {
                return false;
            }
            return ov_binary_op(op, a, b) == ov_const_true;
        }
    }
    return cmp_by_length(op, *len1, *len2);
}

bool ov_seq_cmp_objs(ov_binary_op_t op, const ov_obj_t *items1, size_t len1, const ov_obj_t *items2, size_t len2) {
    ov_obj_t *i1 = (ov_obj_t *)items1, *i2 = (ov_obj_t *)items2;
    return ov_seq_cmp_objs_live(op, &i1, &len1, &i2, &len2);
}

// --- index and count -----------------------------------------------------------------------

size_t ov_seq_index_obj_live(ov_obj_t *const *items, const size_t *len, size_t n_args, const ov_obj_t *args) {
    const ov_obj_type_t *type = ov_obj_get_type(args[0]);
    ov_obj_t value = args[1];
    // stop is fixed at entry, so items appended by a comparison are not searched; args[0] is the
    // sequence and args[1] the value.
    size_t start = 0, stop = *len;
    if (n_args >= 3) {
        start = ov_get_index(type, *len, args[2], true);
        if (n_args >= 4) {
            stop = ov_get_index(type, *len, args[3], true);
        }
    }
    // len is read anew each step: an item's __eq__ may shrink the sequence.
    for (size_t i = start; i < stop && i < *len; ++i) {
        if (ov_obj_equal((*items)[i], value)) {
            return i;
        }
    }
    ov_raise_ValueError("object not in sequence");
}

ov_obj_t ov_seq_count_obj_live(ov_obj_t *const *items, const size_t *len, ov_obj_t value) {
    size_t count = 0;
    // Unlike the index search there is no fixed end, so items appended during the count are
    // counted too.
    for (size_t i = 0; i < *len; ++i) {
        if (ov_obj_equal((*items)[i], value)) {
            ++count;
        }
    }
    return ov_obj_new_small_int((ov_int_t)count);
}

ov_obj_t ov_seq_index_obj(const ov_obj_t *items, size_t len, size_t n_args, const ov_obj_t *args) {
    // A fixed array is given the live interface through the address of a local copy of its
    // pointer; the cast drops const, but the search only reads the items.
    ov_obj_t *it = (ov_obj_t *)items;
    return ov_obj_new_small_int((ov_int_t)ov_seq_index_obj_live(&it, &len, n_args, args));
}

ov_obj_t ov_seq_count_obj(const ov_obj_t *items, size_t len, ov_obj_t value) {
    ov_obj_t *it = (ov_obj_t *)items;
    return ov_seq_count_obj_live(&it, &len, value);
}
