// Enumeration constants: lookup by value through the type's locals table,
// the type check of arguments, and the dotted printed form.
#include "shared-bindings/util/enum.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"

// Finds, checks and prints enumeration members by treating the type's own locals table as the list
// of members. A type without such a table, or a value not in it, gives None.
ov_obj_t tw_enum_find(const ov_obj_type_t *type, uint16_t value) {
    if (!OV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return ov_const_none;
    }
    const ov_map_t *map = &((ov_obj_dict_t *)OV_OBJ_TYPE_GET_SLOT(type, locals_dict))->map;
    for (size_t i = 0; i < map->alloc; ++i) {
        ov_obj_t v = map->table[i].value;
        // The type test comes first because the table may hold other objects, which must not be
        // read as members.
        if (ov_obj_is_type(v, type) && ((const tw_enum_obj_t *)v)->value == value) {
            return v;
        }
    }
    return ov_const_none;
}

uint16_t tw_enum_value(const ov_obj_type_t *type, ov_obj_t obj, qstr arg_name) {
    // Raises on a mismatch, so the cast below sees only members.
    ov_arg_validate_type(obj, type, arg_name);
    return ((const tw_enum_obj_t *)obj)->value;
}

void tw_enum_print(const ov_print_t *print, qstr module, ov_obj_t obj) {
    const tw_enum_obj_t *self = (const tw_enum_obj_t *)obj;
    ov_printf(print, "%q.%q.%q", module, (qstr)ov_obj_get_type(obj)->name, (qstr)self->name);
}
