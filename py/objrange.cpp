// range: construction, length and truth, item and slice load, printing,
// the start/stop/step attributes, and the iterator.
//
// Invariant: see py/objrange.h; every result handed out is a value the
// range really holds (or a bound equivalent to the one asked for).
#include "py/objrange.h"

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

ov_obj_t ov_obj_new_range(ov_int_t start, ov_int_t stop, ov_int_t step) {
    ov_obj_range_t *r = ov_obj_malloc(ov_obj_range_t, &ov_type_range);
    r->start = start;
    r->stop = stop;
    r->step = step;
    return ov_obj_from_ptr(r);
}

static int64_t range_len(int64_t start, int64_t stop, int64_t step) {
    int64_t n = stop - start + step + (step > 0 ? -1 : 1);
    n /= step; // truncating
    return n < 0 ? 0 : n;
}

int64_t ov_obj_range_len(const ov_obj_range_t *r) { return range_len(r->start, r->stop, r->step); }

static ov_obj_t range_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 1, 3, false);
    ov_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = ov_obj_get_int(args[0]);
    } else {
        start = ov_obj_get_int(args[0]);
        stop = ov_obj_get_int(args[1]);
        if (n_args == 3) {
            step = ov_obj_get_int(args[2]);
            if (step == 0) {
                ov_raise_ValueError_varg("%q step cannot be zero", (qstr)OV_QSTR_range);
            }
        }
    }
    return ov_obj_new_range(start, stop, step);
}

static void range_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    (void)kind;
    ov_obj_range_t *r = ov_obj_to_ptr<ov_obj_range_t>(self);
    ov_printf(print, "range(%d, %d", (int)r->start, (int)r->stop);
    if (r->step == 1) {
        ov_print_str(print, ")");
    } else {
        ov_printf(print, ", %d)", (int)r->step);
    }
}

static ov_obj_t range_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_obj_range_t *r = ov_obj_to_ptr<ov_obj_range_t>(self);
    int64_t len = ov_obj_range_len(r);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(len > 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_int_from_uint((ov_uint_t)len);
        default: return OV_NO_OBJECT;
    }
}

static inline ov_int_t clamp_int(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (ov_int_t)v;
}

// r[slice]: the sub-progression, as a range.  Where the plain formula's
// bounds do not fit a machine int they are replaced by bounds that give the
// same items; where no machine-int bounds can (a step or end beyond the
// limits) the slice is refused with OverflowError.
static ov_obj_t range_slice(ov_obj_range_t *r, ov_obj_t slice) {
    int64_t len = ov_obj_range_len(r);
    int64_t b[3];
    ov_obj_slice_indices_wide(slice, len, b);
    int64_t start = r->start + (int64_t)r->step * b[0];
    int64_t stop = r->start + (int64_t)r->step * b[1];
    int64_t step = (int64_t)r->step * b[2];
    if (start == clamp_int(start) && stop == clamp_int(stop) && step == clamp_int(step)) {
        return ov_obj_new_range((ov_int_t)start, (ov_int_t)stop, (ov_int_t)step);
    }
    int64_t n = range_len(start, stop, step);
    if (n == 0) {
        return ov_obj_new_range(r->start, r->start, step > 0 ? 1 : -1);
    }
    // The first and last items are items of r, so they fit; one past the
    // last (towards the step) ends the range with the same length, unless
    // that lies beyond the limits too (a reversed range of 2^32 - 1 items).
    int64_t last = start + (n - 1) * step;
    int64_t end = step > 0 ? last + 1 : last - 1;
    if ((n >= 2 && step != clamp_int(step)) || end != clamp_int(end)) {
        ov_raise_msg(&ov_type_OverflowError, "small int overflow");
    }
    return ov_obj_new_range((ov_int_t)start, (ov_int_t)end, clamp_int(step));
}

static ov_obj_t range_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    if (value != OV_MARKER_OBJECT) {
        return OV_NO_OBJECT; // load only
    }
    ov_obj_range_t *r = ov_obj_to_ptr<ov_obj_range_t>(self);
    if (ov_obj_is_slice(index)) {
        return range_slice(r, index);
    }
    // The index rules, over a length that may exceed a machine int.
    int64_t len = ov_obj_range_len(r);
    ov_int_t i32;
    if (!ov_obj_get_int_maybe(index, &i32)) {
        ov_raise_msg_varg(&ov_type_TypeError, "%q indices must be integers, not %s", (qstr)OV_QSTR_range,
                          ov_obj_get_type_str(index));
    }
    int64_t i = i32 < 0 ? i32 + len : i32;
    if (i < 0 || i >= len) {
        ov_raise_msg_varg(&ov_type_IndexError, "%q out of range", (qstr)OV_QSTR_index);
    }
    return ov_obj_new_int((ov_int_t)(r->start + i * r->step));
}

static void range_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        return; // read-only
    }
    ov_obj_range_t *r = ov_obj_to_ptr<ov_obj_range_t>(self);
    if (attr == OV_QSTR_start) {
        dest[0] = ov_obj_new_int(r->start);
    } else if (attr == OV_QSTR_stop) {
        dest[0] = ov_obj_new_int(r->stop);
    } else if (attr == OV_QSTR_step) {
        dest[0] = ov_obj_new_int(r->step);
    }
}

// --- iteration --------------------------------------------------------------------

static_assert(sizeof(ov_obj_range_it_t) <= sizeof(ov_obj_iter_buf_t));

static ov_obj_t range_it_iternext(ov_obj_t self) {
    ov_obj_range_it_t *it = ov_obj_to_ptr<ov_obj_range_it_t>(self);
    if ((it->step > 0 && it->cur < it->stop) || (it->step < 0 && it->cur > it->stop)) {
        ov_int_t value = it->cur;
        int64_t next = (int64_t)it->cur + it->step;
        // A step past the machine-int limits is also past stop: end there.
        it->cur = next == clamp_int(next) ? (ov_int_t)next : it->stop;
        return ov_obj_new_int(value);
    }
    return OV_ITER_DONE;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_range_it, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext, range_it_iternext);

static ov_obj_t range_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    ov_obj_range_t *r = ov_obj_to_ptr<ov_obj_range_t>(self);
    auto *it = iter_buf != nullptr ? (ov_obj_range_it_t *)iter_buf : (ov_obj_range_it_t *)m_new_obj(ov_obj_iter_buf_t);
    it->base.type = &ov_type_range_it;
    it->cur = r->start;
    it->stop = r->stop;
    it->step = r->step;
    return ov_obj_from_ptr(it);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_range, OV_QSTR_range, 0, make_new, range_make_new, print, range_print, unary_op,
                         range_unary_op, subscr, range_subscr, attr, range_attr, iter, range_getiter);
