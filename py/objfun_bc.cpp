// The bytecode function type (see py/objfun_bc.h): printing, the readable
// attributes __name__ and __globals__ and the ones a program stores
// (py/objfun_attrs.cpp); calls go to the virtual machine (py/bc_call.cpp).
//
// Invariant: nothing here changes a function object once it is made.
#include "py/objfun_bc.h"

#include "py/bc.h"
#include "py/objfun_attrs.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vmstate.h"

qstr ov_obj_fun_bc_get_name(const ov_obj_fun_bc_t *fun) {
    const uint8_t *p = fun->bytecode;
    ov_bc_signature_t sig;
    ov_bc_decode_signature(&p, &sig);
    size_t n_info, n_cell;
    ov_bc_decode_sizes(&p, &n_info, &n_cell);
    size_t index = ov_decode_uint(&p);
    return fun->context->constants.qstr_table[index];
}

void ov_obj_fun_bc_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    const ov_obj_fun_bc_t *fun = ov_obj_to_ptr<const ov_obj_fun_bc_t>(self);
    ov_printf(print, "<function %q at %p>", ov_obj_fun_bc_get_name(fun), (void *)fun);
}

void ov_obj_fun_bc_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    const ov_obj_fun_bc_t *fun = ov_obj_to_ptr<const ov_obj_fun_bc_t>(self);
    if (attr == OV_QSTR___name__ || attr == OV_QSTR___globals__) {
        if (dest[0] != OV_NO_OBJECT) {
            return; // read-only
        }
        dest[0] = attr == OV_QSTR___name__ ? ov_obj_new_qstr(ov_obj_fun_bc_get_name(fun))
                                           : ov_obj_from_ptr(ov_module_context_globals(fun->context));
        return;
    }
    ov_fun_attrs_attr(self, attr, dest);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_fun_bc, OV_QSTR_function, OV_TYPEBIT_METHOD_LIKE, print, ov_obj_fun_bc_print, attr,
                         ov_obj_fun_bc_attr, call, ov_obj_fun_bc_call);
