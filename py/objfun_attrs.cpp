// Function attributes: one dict per function that was given any, held in a
// table among the interpreter's roots and keyed by the function object, so
// a function that never gets an attribute costs nothing.
//
// Invariant: the table and every dict in it live for the run (the roots are
// cleared at the next start); a function in the table stays alive with it.
#include "py/objfun_attrs.h"

#include "py/map.h"
#include "py/objdict.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// self's attribute dict; made on demand when make is set, else
// OV_NO_OBJECT when it has none.
static ov_obj_t attrs_of(ov_obj_t self, bool make) {
    ov_obj_t &table = ov_state_ctx.roots.fun_attrs;
    if (table == OV_NO_OBJECT) {
        if (!make) {
            return OV_NO_OBJECT;
        }
        table = ov_obj_new_dict(1);
    }
    ov_map_elem_t *e = ov_map_lookup(ov_obj_dict_get_map(table), self, OV_MAP_LOOKUP);
    if (e != nullptr) {
        return e->value;
    }
    if (!make) {
        return OV_NO_OBJECT;
    }
    ov_obj_t d = ov_obj_new_dict(0);
    ov_obj_dict_store(table, self, d);
    return d;
}

bool ov_fun_attrs_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    ov_obj_t name = ov_obj_new_qstr(attr);
    if (dest[0] == OV_NO_OBJECT) { // load
        if (attr == OV_QSTR___dict__) {
            dest[0] = attrs_of(self, true);
            return true;
        }
        ov_obj_t d = attrs_of(self, false);
        ov_map_elem_t *e = d == OV_NO_OBJECT ? nullptr : ov_map_lookup(ov_obj_dict_get_map(d), name, OV_MAP_LOOKUP);
        if (e == nullptr) {
            return false;
        }
        dest[0] = e->value;
        return true;
    }
    ov_obj_t value = dest[1];
    if (attr == OV_QSTR___dict__) {
        if (value == OV_NO_OBJECT) {
            ov_raise_TypeError("cannot delete __dict__");
        }
        if (!ov_obj_is_dict_or_ordereddict(value)) {
            ov_raise_TypeError_varg("__dict__ must be set to a dictionary, not a '%q'",
                                    (qstr)ov_obj_get_type(value)->name);
        }
        attrs_of(self, true);
        ov_obj_dict_store(ov_state_ctx.roots.fun_attrs, self, value);
        dest[0] = OV_NO_OBJECT;
        return true;
    }
    if (value == OV_NO_OBJECT) { // delete: only what was stored
        ov_obj_t d = attrs_of(self, false);
        if (d == OV_NO_OBJECT ||
            ov_map_lookup(ov_obj_dict_get_map(d), name, OV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            return false;
        }
        dest[0] = OV_NO_OBJECT;
        return true;
    }
    ov_obj_dict_store(attrs_of(self, true), name, value);
    dest[0] = OV_NO_OBJECT;
    return true;
}
