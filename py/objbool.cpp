// bool: False and True, immediate words that behave as the ints 0 and 1.
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/obj.h"
#include "py/objint.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/argcheck.h"

static void bool_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    bool v = self == ov_const_true;
    if (kind == PRINT_JSON) {
        ov_print_str(print, v ? "true" : "false");
    } else {
        ov_print_str(print, v ? "True" : "False");
    }
}

static ov_obj_t bool_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_int_t v = self == ov_const_true;
    switch (op) {
        case OV_UNARY_OP_BOOL: return self;
        case OV_UNARY_OP_HASH:
        case OV_UNARY_OP_INT_MAYBE:
        case OV_UNARY_OP_POSITIVE: return ov_obj_new_small_int(v);
        case OV_UNARY_OP_NEGATIVE: return ov_obj_new_small_int(-v);
        case OV_UNARY_OP_INVERT: return ov_obj_new_small_int(~v);
        case OV_UNARY_OP_ABS: return ov_obj_new_small_int(v);
        default: return OV_NO_OBJECT;
    }
}

// Equality with ints and floats is asked across types (True == 1).
static ov_obj_t bool_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op == OV_BINARY_OP_EQUAL || op == OV_BINARY_OP_NOT_EQUAL) {
        ov_int_t l = lhs == ov_const_true;
        if (ov_obj_is_type(rhs, &ov_type_int)) {
            return ov_obj_int_binary_op(op, ov_obj_new_small_int(l), rhs); // big: never 0 or 1
        }
        ov_int_t r;
        if (!ov_obj_get_int_maybe(rhs, &r)) {
            return OV_NO_OBJECT;
        }
        return ov_obj_new_bool((l == r) == (op == OV_BINARY_OP_EQUAL));
    }
    // Otherwise a bool is the int 0 or 1, except that &, | and ^ of two
    // bools stay bools (True & False is False, as in Python).
    ov_int_t l = lhs == ov_const_true;
    bool rhs_bool = rhs == ov_const_true || rhs == ov_const_false;
    if (rhs_bool) {
        ov_int_t r = rhs == ov_const_true;
        switch (op) {
            case OV_BINARY_OP_AND:
            case OV_BINARY_OP_INPLACE_AND: return ov_obj_new_bool(l & r);
            case OV_BINARY_OP_OR:
            case OV_BINARY_OP_INPLACE_OR: return ov_obj_new_bool(l | r);
            case OV_BINARY_OP_XOR:
            case OV_BINARY_OP_INPLACE_XOR: return ov_obj_new_bool(l ^ r);
            default: break;
        }
    }
    // A class instance on the right gets its own reflected method with the
    // bool itself.
    if (op == OV_BINARY_OP_CONTAINS || ov_obj_is_instance_type(ov_obj_get_type(rhs))) {
        return OV_NO_OBJECT;
    }
    return ov_binary_op(op, ov_obj_new_small_int(l), rhs);
}

// bool() is False; bool(x) is the truth of x.
static ov_obj_t bool_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 1, false);
    return ov_obj_new_bool(n_args == 1 && ov_obj_is_true(args[0]));
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_bool, OV_QSTR_bool, OV_TYPEBIT_JSON_PRINTABLE | OV_TYPEBIT_EQ_ANY_TYPE, make_new,
                         bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op, bool_binary_op, parent,
                         &ov_type_int);
