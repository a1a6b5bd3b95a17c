// The deinitialised error and the property-driven construct and print helpers.
#include "shared-bindings/util/hardware_object.h"

#include "py/runtime.h"

// Raises the error for a dead object, and uses a table of ov_arg_t entries to copy constructor
// keywords into attributes and to print them back; both helpers need every name in the table to be
// an attribute of the object.
void raise_deinited_error() {
    ov_raise_ValueError("Object has been deinitialized and can no longer be used. Create a new object.");
}

void properties_construct_helper(ov_obj_t self, const ov_arg_t *args, const ov_arg_val_t *vals, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // vals runs parallel to args: entry i holds the value for args[i].qst.
        if (vals[i].u_obj != OV_NO_OBJECT) {
            ov_store_attr(self, args[i].qst, vals[i].u_obj);
        }
    }
}

void properties_print_helper(const ov_print_t *print, ov_obj_t self, const ov_arg_t *props, size_t n) {
    ov_printf(print, "%q(", (qstr)ov_obj_get_type(self)->name);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            ov_print_str(print, ", ");
        }
        ov_printf(print, "%q=", (qstr)props[i].qst);
        ov_obj_print_helper(print, ov_load_attr(self, props[i].qst), PRINT_REPR);
    }
    ov_print_str(print, ")");
}
