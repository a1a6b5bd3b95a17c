// Attribute tuples: read-only results (os.uname() and the like) that are
// tuples whose items also load by field name.  The pointer to the field-name
// array is stored in the word after the last item, so the record stays a
// plain tuple to everything that reads items.
// Invariant: the names array lives in read-only storage and has len entries.
#include "py/objmalloc.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

static const qstr *attrtuple_fields(ov_obj_t self) {
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    return (const qstr *)t->items[t->len];
}

static void attrtuple_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    const qstr *fields = attrtuple_fields(self);
    ov_print_str(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            ov_print_str(print, ", ");
        }
        ov_printf(print, "%q=", fields[i]);
        ov_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ov_print_str(print, ")");
}

static void attrtuple_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        return; // read-only
    }
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    const qstr *fields = attrtuple_fields(self);
    for (size_t i = 0; i < t->len; ++i) {
        if (fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
    dest[1] = OV_MARKER_OBJECT; // tuple's methods
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_attrtuple, OV_QSTR_tuple, OV_TYPEBIT_EQ_ANY_TYPE, print, attrtuple_print, unary_op,
                         ov_obj_tuple_unary_op, binary_op, ov_obj_tuple_binary_op, attr, attrtuple_attr, subscr,
                         ov_obj_tuple_subscr, iter, ov_obj_tuple_getiter, parent, &ov_type_tuple);

ov_obj_t ov_obj_new_attrtuple(const qstr *fields, size_t n, const ov_obj_t *items) {
    auto *t = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, n + 1, &ov_type_attrtuple);
    t->len = n;
    for (size_t i = 0; i < n; ++i) {
        t->items[i] = items[i];
    }
    t->items[n] = (ov_obj_t)fields;
    return ov_obj_from_ptr(t);
}
