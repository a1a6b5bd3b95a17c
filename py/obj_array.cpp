// The item array of a tuple or list, in place: what unpacking, slice
// assignment and argument handling read when they accept "a tuple or list".
//
// Invariant: only objects whose layout is a tuple's (tuple and types that
// use the tuple's getiter) or a list's are read; anything else raises.
#include "py/obj.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

void ov_obj_get_array(ov_obj_t o, size_t *len, ov_obj_t **items) {
    if (ov_obj_is_tuple_compatible(o)) {
        ov_obj_tuple_get(o, len, items);
    } else if (ov_obj_is_list(o)) {
        ov_obj_list_get(o, len, items);
    } else {
        ov_raise_TypeError_varg("object '%s' isn't a tuple or list", ov_obj_get_type_str(o));
    }
}

void ov_obj_get_array_fixed_n(ov_obj_t o, size_t n, ov_obj_t **items) {
    size_t len;
    ov_obj_get_array(o, &len, items);
    if (len != n) {
        ov_raise_ValueError_varg("requested length %d but object has length %d", (int)n, (int)len);
    }
}
