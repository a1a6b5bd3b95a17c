// Ellipsis and NotImplemented: read-only objects that print their name,
// each the only instance of its own named type.
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"

static void singleton_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_printf(print, "%q", ((const ov_obj_singleton_t *)self)->name);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_ellipsis, OV_QSTR_ellipsis, 0, print, singleton_print);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_NotImplementedType, OV_QSTR_NotImplementedType, 0, print, singleton_print);

const ov_obj_singleton_t ov_const_ellipsis_obj = {{&ov_type_ellipsis}, OV_QSTR_Ellipsis};
const ov_obj_singleton_t ov_const_notimplemented_obj = {{&ov_type_NotImplementedType}, OV_QSTR_NotImplemented};
