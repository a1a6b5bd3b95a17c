// Conventions shared by the objects that hold hardware: the error for use
// after deinit(), and the helpers that build and print an object through
// its properties.
#pragma once

#include <cstddef>

#include "py/argcheck.h"
#include "py/obj.h"
#include "py/print.h"

// ValueError "Object has been deinitialized and can no longer be used. Create a new object."
[[noreturn]] void raise_deinited_error();

// Stores each constructor keyword that was given (its value is not
// OV_NO_OBJECT) through the property setter of the same name.
void properties_construct_helper(ov_obj_t self, const ov_arg_t *args, const ov_arg_val_t *vals, size_t n);
// Prints "Type(name=value, name=value)" over the named properties.
void properties_print_helper(const ov_print_t *print, ov_obj_t self, const ov_arg_t *props, size_t n);
