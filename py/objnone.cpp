// NoneType: the one value None, an immediate word.
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"

// Prints None as null for JSON and as None for every other kind, and makes it false in a truth
// test; other unary operators yield no object.
static void none_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

static ov_obj_t none_unary_op(ov_unary_op_t op, ov_obj_t self) {
    if (op == OV_UNARY_OP_BOOL) {
        return ov_const_false;
    }
    return OV_NO_OBJECT;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_NoneType, OV_QSTR_NoneType, OV_TYPEBIT_JSON_PRINTABLE, print, none_print, unary_op,
                         none_unary_op);
