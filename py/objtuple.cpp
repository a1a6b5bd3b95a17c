// tuple: construction, printing, length/truth/hash, item load and
// iteration without allocation.  See py/objtuple.h for the layout.
//
// Invariant: the items of a published tuple never change, so an iterator
// may hold the tuple and an index without any check but the length.
#include "py/objtuple.h"

#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

const ov_obj_tuple_t ov_const_empty_tuple_obj = {{&ov_type_tuple}, 0, {}};

static void tuple_fill(ov_obj_tuple_t *t, size_t n, const ov_obj_t *items) {
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(ov_obj_t));
    }
    // else: heap blocks come zeroed
}

ov_obj_t ov_obj_new_tuple(size_t n, const ov_obj_t *items) {
    if (n == 0) {
        return ov_const_empty_tuple;
    }
    auto *t = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, n, &ov_type_tuple);
    t->len = n;
    tuple_fill(t, n, items);
    return ov_obj_from_ptr(t);
}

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

void ov_obj_tuple_get(ov_obj_t self, size_t *len, ov_obj_t **items) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    *len = t->len;
    *items = t->items;
}

void ov_obj_tuple_del(ov_obj_t self) {
    if (self != ov_const_empty_tuple) {
        m_free(ov_obj_to_ptr(self));
    }
}

// --- slots -------------------------------------------------------------------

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
        kind = PRINT_REPR;  // the items of a tuple always print as their repr
    }
    ov_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            ov_print_str(print, sep);
        }
        ov_obj_print_helper(print, t->items[i], kind);
    }
    if (!json && t->len == 1) {
        ov_print_str(print, ",");
    }
    ov_print_str(print, json ? "]" : ")");
}

ov_obj_t ov_obj_tuple_unary_op(ov_unary_op_t op, ov_obj_t self) {
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    switch (op) {
        case OV_UNARY_OP_BOOL:
            return ov_obj_new_bool(t->len != 0);
        case OV_UNARY_OP_LEN:
            return ov_obj_new_small_int((ov_int_t)t->len);
        case OV_UNARY_OP_HASH: {
            // Seeded with a fixed word of this build, so equal tuples hash
            // alike within a run; the sum wraps and is cut to a small int.
            ov_uint_t hash = (ov_uint_t)(uintptr_t)&ov_const_empty_tuple_obj;
            for (size_t i = 0; i < t->len; ++i) {
                hash += (ov_uint_t)ov_obj_small_int_value(ov_obj_hash(t->items[i]));
            }
            return ov_obj_new_small_int((ov_int_t)hash);
        }
        default:
            return OV_NO_OBJECT;
    }
}

ov_obj_t ov_obj_tuple_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    if (value != OV_MARKER_OBJECT) {
        return OV_NO_OBJECT;  // tuples are immutable: store and delete are unsupported
    }
    // Slices join here with the slice object.
    auto *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    size_t i = ov_get_index(&ov_type_tuple, t->len, index, false);
    return t->items[i];
}

static ov_obj_t tuple_it_iternext(ov_obj_t self) {
    auto *it = ov_obj_to_ptr<ov_obj_tuple_it_t>(self);
    if (it->cur < it->tuple->len) {
        return it->tuple->items[it->cur++];
    }
    return OV_ITER_DONE;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_tuple_iterator, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         tuple_it_iternext);

ov_obj_t ov_obj_tuple_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    auto *it = iter_buf != nullptr ? (ov_obj_tuple_it_t *)iter_buf : (ov_obj_tuple_it_t *)m_malloc(sizeof(ov_obj_iter_buf_t));
    it->base.type = &ov_type_tuple_iterator;
    it->tuple = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_tuple, OV_QSTR_tuple, OV_TYPEBIT_JSON_PRINTABLE, print, ov_obj_tuple_print,
                         unary_op, ov_obj_tuple_unary_op, subscr, ov_obj_tuple_subscr, iter, ov_obj_tuple_getiter);
