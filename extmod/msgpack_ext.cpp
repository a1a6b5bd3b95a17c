// msgpack.ExtType: construction with the code checked, the printed form
// "ExtType(code=N, data=...)", and code and data as read-write attributes.
// Invariant: code stays a small int within 0..127 whatever is stored.
#include "extmod/msgpack_ext.h"

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Builds, prints and edits a two-field record. Construction from Python goes through argument
// parsing into msgpack_ext_new, which range-checks the code before allocating, so a refused code
// leaves no object behind. The attribute handler repeats that range check on a store, because the
// printer unboxes the field as a small int without testing it. The data object is kept by
// reference and is not inspected here.
ov_obj_t msgpack_ext_new(ov_obj_t code, ov_obj_t data) {
    ov_int_t c = ov_arg_validate_int_range(ov_obj_get_int(code), 0, 127, OV_QSTR_code);
    msgpack_ext_t *o = ov_obj_malloc(msgpack_ext_t, &msgpack_type_ext);
    o->code = ov_obj_new_small_int(c);
    o->data = data;
    return ov_obj_from_ptr(o);
}

namespace {

ov_obj_t msgpack_ext_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    (void)type;
    enum { ARG_code, ARG_data };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_code, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_data, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    return msgpack_ext_new(vals[ARG_code].u_obj, vals[ARG_data].u_obj);
}

void msgpack_ext_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t kind) {
    (void)kind;
    msgpack_ext_t *self = (msgpack_ext_t *)self_in;
    // The unboxing relies on both writers of code storing a small int.
    ov_printf(print, "ExtType(code=%d, data=", (int)ov_obj_small_int_value(self->code));
    ov_obj_print_helper(print, self->data, PRINT_REPR);
    ov_print_str(print, ")");
}

void msgpack_ext_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    msgpack_ext_t *self = (msgpack_ext_t *)self_in;
    // Returning with dest untouched reports the name as not handled here.
    if (attr != OV_QSTR_code && attr != OV_QSTR_data) {
        return;
    }
    // An empty dest[0] means a load, and the answer goes back in the same slot. Otherwise dest[1]
    // holds the value to store, or is empty for a delete.
    if (dest[0] == OV_NO_OBJECT) {
        dest[0] = attr == OV_QSTR_code ? self->code : self->data;
        return;
    }
    if (dest[1] == OV_NO_OBJECT) {
        return; // deleting is refused
    }
    if (attr == OV_QSTR_code) {
        ov_int_t c = ov_obj_get_int(dest[1]);
        // The check comes before the assignment, so storing 128 raises and the old code stays.
        if (c < 0 || c > 127) {
            ov_raise_AttributeError("code outside range 0~127");
        }
        self->code = ov_obj_new_small_int(c);
    } else {
        self->data = dest[1];
    }
    // Clearing dest[0] tells the caller the store was done; the early returns for a delete leave
    // it set, which reports failure.
    dest[0] = OV_NO_OBJECT;
}

} // namespace

OV_DEFINE_CONST_OBJ_TYPE(msgpack_type_ext, OV_QSTR_ExtType, 0, make_new, msgpack_ext_make_new, print, msgpack_ext_print,
                         attr, msgpack_ext_attr);
