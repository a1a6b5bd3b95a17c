// int: the small-int form that lives in the value word.  (Big integers
// build on this with their own object.)
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

static void int_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    if (ov_obj_is_small_int(self)) {
        ov_printf(print, "%d", (int)ov_obj_small_int_value(self));
    }
}

static ov_obj_t int_unary_op(ov_unary_op_t op, ov_obj_t self) {
    if (!ov_obj_is_small_int(self)) {
        return OV_NO_OBJECT;
    }
    ov_int_t v = ov_obj_small_int_value(self);
    switch (op) {
        case OV_UNARY_OP_BOOL:
            return ov_obj_new_bool(v != 0);
        case OV_UNARY_OP_HASH:
        case OV_UNARY_OP_INT_MAYBE:
        case OV_UNARY_OP_POSITIVE:
            return self;
        default:
            return OV_NO_OBJECT;
    }
}

static ov_obj_t int_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if ((op == OV_BINARY_OP_EQUAL || op == OV_BINARY_OP_NOT_EQUAL) && ov_obj_is_small_int(lhs)) {
        ov_int_t r;
        if (ov_obj_is_small_int(rhs) || rhs == ov_const_false || rhs == ov_const_true) {
            ov_obj_get_int_maybe(rhs, &r);
            return ov_obj_new_bool((ov_obj_small_int_value(lhs) == r) == (op == OV_BINARY_OP_EQUAL));
        }
    }
    return OV_NO_OBJECT;
}

ov_obj_t ov_obj_new_int(ov_int_t v) {
    if (ov_small_int_fits(v)) {
        return ov_obj_new_small_int(v);
    }
    ov_raise_msg(&ov_type_OverflowError, "small int overflow");  // until big integers exist
}

ov_obj_t ov_obj_new_int_from_uint(ov_uint_t v) {
    if (v <= (ov_uint_t)OV_SMALL_INT_MAX) {
        return ov_obj_new_small_int((ov_int_t)v);
    }
    ov_raise_msg(&ov_type_OverflowError, "small int overflow");  // until big integers exist
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_int, OV_QSTR_int, OV_TYPEBIT_JSON_PRINTABLE, print, int_print, unary_op,
                         int_unary_op, binary_op, int_binary_op);
