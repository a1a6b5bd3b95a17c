// type and object: the type of every type record, and the root class.
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"

static void type_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_printf(print, "<class '%q'>", ((const ov_obj_type_t *)self)->name);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_type, OV_QSTR_type, 0, print, type_print);

static void object_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_printf(print, "<%s object at %p>", ov_obj_get_type_str(self), (void *)self);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_object, OV_QSTR_object, 0, print, object_print);
