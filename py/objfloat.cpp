// float: single precision, boxed inline in the value word (see py/obj.h).
// Equality is asked across types (1.0 == 1) and a NaN is unequal to itself.
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"

static ov_obj_t float_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_float_t f = ov_obj_float_value(self);
    switch (op) {
        case OV_UNARY_OP_BOOL:
            return ov_obj_new_bool(f != 0);
        case OV_UNARY_OP_FLOAT_MAYBE:
        case OV_UNARY_OP_POSITIVE:
            return self;
        case OV_UNARY_OP_NEGATIVE:
            return ov_obj_new_float(-f);
        default:
            return OV_NO_OBJECT;
    }
}

static ov_obj_t float_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op == OV_BINARY_OP_EQUAL || op == OV_BINARY_OP_NOT_EQUAL) {
        ov_float_t r;
        if (!ov_obj_get_float_maybe(rhs, &r)) {
            return OV_NO_OBJECT;
        }
        return ov_obj_new_bool((ov_obj_float_value(lhs) == r) == (op == OV_BINARY_OP_EQUAL));
    }
    return OV_NO_OBJECT;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_float, OV_QSTR_float,
                         OV_TYPEBIT_JSON_PRINTABLE | OV_TYPEBIT_EQ_ANY_TYPE | OV_TYPEBIT_EQ_NOT_IDENTITY, unary_op,
                         float_unary_op, binary_op, float_binary_op);
