// list: storage rules, methods, operators, subscription and the sort.
//
// Invariant: see py/objlist.h; every path that removes items zeroes the
// slots it frees before anything else can run.
#include "py/objlist.h"

#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

static inline ov_obj_list_t *as_list(ov_obj_t o) { return (ov_obj_list_t *)o; }

ov_obj_t ov_obj_new_list(size_t n, const ov_obj_t *items) {
    ov_obj_list_t *o = ov_obj_malloc(ov_obj_list_t, &ov_type_list);
    size_t alloc = n < 4 ? 4 : n;
    o->items = m_new0(ov_obj_t, alloc);
    o->alloc = alloc;
    o->len = n;
    if (items != nullptr && n > 0) {
        memcpy(o->items, items, n * sizeof(ov_obj_t));
    }
    return ov_obj_from_ptr(o);
}

ov_obj_t ov_obj_list_append(ov_obj_t self, ov_obj_t arg) {
    ov_obj_list_t *l = as_list(self);
    if (l->len >= l->alloc) {
        l->items = (ov_obj_t *)m_realloc(l->items, 2 * l->alloc * sizeof(ov_obj_t));
        memset(l->items + l->alloc, 0, l->alloc * sizeof(ov_obj_t));
        l->alloc *= 2;
    }
    l->items[l->len++] = arg;
    return ov_const_none;
}

void ov_obj_list_get(ov_obj_t self, size_t *len, ov_obj_t **items) {
    *len = as_list(self)->len;
    *items = as_list(self)->items;
}

static void list_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_list_t *l = as_list(self);
    if ((kind & 0x7F) != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ov_print_str(print, "[");
    for (size_t i = 0; i < l->len; ++i) {
        if (i > 0) {
            ov_print_str(print, ", ");
        }
        ov_obj_print_helper(print, l->items[i], kind);
    }
    ov_print_str(print, "]");
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_list, OV_QSTR_list, OV_TYPEBIT_JSON_PRINTABLE, print, list_print);
