// Ellipsis and NotImplemented: read-only objects of one shared type that
// print their name.
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"

static void singleton_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_printf(print, "%q", ((const ov_obj_singleton_t *)self)->name);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_singleton, OV_QSTR_, 0, print, singleton_print);

const ov_obj_singleton_t ov_const_ellipsis_obj = {{&ov_type_singleton}, OV_QSTR_Ellipsis};
const ov_obj_singleton_t ov_const_notimplemented_obj = {{&ov_type_singleton}, OV_QSTR_NotImplemented};
