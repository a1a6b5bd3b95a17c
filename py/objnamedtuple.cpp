// collections.namedtuple: type records built at run time whose instances are
// tuples; fields load by name and the type prints as Name(field=value, ...).
//
// Invariant: an instance is made only by namedtuple_make_new, which fills
// every one of the n_fields items (positionally or by keyword) or raises
// before the tuple escapes.
#include "py/objnamedtuple.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

static inline const ov_obj_namedtuple_type_t *nt_type(ov_obj_t self) {
    return (const ov_obj_namedtuple_type_t *)ov_obj_get_type(self);
}

int ov_obj_namedtuple_find_field(const ov_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; ++i) {
        if (type->fields[i] == name) {
            return (int)i;
        }
    }
    return -1;
}

void ov_namedtuple_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    const ov_obj_namedtuple_type_t *type = nt_type(self);
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    ov_printf(print, "%q(", (qstr)type->name);
    for (size_t i = 0; i < t->len && i < type->n_fields; ++i) {
        if (i > 0) {
            ov_print_str(print, ", ");
        }
        ov_printf(print, "%q=", type->fields[i]);
        ov_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ov_print_str(print, ")");
}

void ov_namedtuple_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        ov_raise_AttributeError("can't set attribute");
    }
    int i = ov_obj_namedtuple_find_field(nt_type(self), attr);
    if (i >= 0) {
        dest[0] = ov_obj_to_ptr<ov_obj_tuple_t>(self)->items[i];
        return;
    }
    dest[1] = OV_MARKER_OBJECT; // tuple's methods
}

ov_obj_t ov_namedtuple_make_new(const ov_obj_type_t *type_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    auto *type = (const ov_obj_namedtuple_type_t *)type_in;
    size_t n = type->n_fields;
    if (n_args + n_kw != n) {
        ov_arg_error_num_positional(n, n_args + n_kw);
    }
    // Every item is NULL until given, so a repeat is seen.
    auto *t = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, n, type_in);
    t->len = n;
    for (size_t i = 0; i < n; ++i) {
        t->items[i] = i < n_args ? args[i] : OV_NO_OBJECT;
    }
    for (size_t k = 0; k < n_kw; ++k) {
        qstr name = ov_obj_qstr_value(args[n_args + 2 * k]);
        int i = ov_obj_namedtuple_find_field(type, name);
        if (i < 0) {
            ov_arg_error_unexpected_kw(name);
        }
        if (t->items[i] != OV_NO_OBJECT) {
            ov_arg_error_multiple_values(name);
        }
        t->items[i] = args[n_args + 2 * k + 1];
    }
    return ov_obj_from_ptr(t);
}

const ov_obj_type_t *ov_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    auto *o = (ov_obj_namedtuple_type_t *)ov_obj_malloc_helper(
        sizeof(ov_obj_namedtuple_type_t) + n_fields * sizeof(qstr), &ov_type_type);
    o->flags = OV_TYPEBIT_EQ_ANY_TYPE;
    o->name = (uint16_t)name;
    auto *rec = (ov_obj_type_t *)o;
    size_t n = 0;
    OV_OBJ_TYPE_SET_SLOT(rec, make_new, ov_namedtuple_make_new, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, print, ov_namedtuple_print, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, unary_op, ov_obj_tuple_unary_op, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, binary_op, ov_obj_tuple_binary_op, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, attr, ov_namedtuple_attr, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, subscr, ov_obj_tuple_subscr, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, iter, ov_obj_tuple_getiter, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, parent, (const void *)&ov_type_tuple, n);
    ++n;
    o->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; ++i) {
        o->fields[i] = fields[i];
    }
    return rec;
}

static qstr interned_name(ov_obj_t s) {
    if (!ov_obj_is_str(s)) {
        ov_raise_TypeError_varg("type names and field names must be strings, not '%s'", ov_obj_get_type_str(s));
    }
    if (ov_obj_is_qstr(s)) {
        return ov_obj_qstr_value(s);
    }
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(s, &len);
    return qstr_from_strn((const char *)data, len);
}

static ov_obj_t collections_namedtuple(ov_obj_t name_in, ov_obj_t fields_in) {
    qstr name = interned_name(name_in);
    if (ov_obj_is_str(fields_in)) {
        fields_in = ov_obj_str_split(1, &fields_in); // on whitespace
    }
    size_t n;
    ov_obj_t *items;
    if (ov_obj_is_list(fields_in)) {
        ov_obj_list_get(fields_in, &n, &items);
    } else if (ov_obj_is_type(fields_in, &ov_type_tuple)) {
        ov_obj_tuple_get(fields_in, &n, &items);
    } else {
        ov_obj_t list = ov_obj_new_list(0, nullptr);
        ov_obj_list_extend(list, fields_in);
        fields_in = list;
        ov_obj_list_get(list, &n, &items);
    }
    // Interning may allocate; the names go to a frame-stack block meanwhile.
    qstr *fields = (qstr *)ov_pystack_alloc((n > 0 ? n : 1) * sizeof(qstr));
    for (size_t i = 0; i < n; ++i) {
        ov_obj_t *cur;
        size_t len;
        if (ov_obj_is_list(fields_in)) {
            ov_obj_list_get(fields_in, &len, &cur);
        } else {
            ov_obj_tuple_get(fields_in, &len, &cur);
        }
        fields[i] = interned_name(cur[i]);
    }
    const ov_obj_type_t *type = ov_obj_new_namedtuple_type(name, n, fields);
    ov_pystack_free(fields);
    gc_keep_alive(ov_obj_to_ptr(fields_in));
    return ov_obj_from_ptr(type);
}
OV_DEFINE_CONST_FUN_OBJ_2(ov_collections_namedtuple_obj, collections_namedtuple);
