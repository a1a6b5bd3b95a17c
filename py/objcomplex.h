// complex: a heap object holding two single-precision floats, kept with
// all 32 bits (unlike an inline float, nothing here is boxed until a part
// is read out as a float).
//
// Invariant: a complex object is never changed after it is made, so the
// same object may be shared by every holder.
#pragma once

#include "py/obj.h"

struct ov_obj_complex_t {
    ov_obj_base_t base; // &ov_type_complex
    ov_float_t real;    // real part, unboxed
    ov_float_t imag;    // imaginary part, unboxed
};

extern const ov_obj_type_t ov_type_complex;

ov_obj_t ov_obj_new_complex(ov_float_t real, ov_float_t imag);
void ov_obj_complex_get(ov_obj_t o, ov_float_t *real, ov_float_t *imag);

// (lhs_real + lhs_imag j) op rhs, rhs an int, bool, float or complex;
// OV_NO_OBJECT when unsupported (ordering, %, divmod, other operands).
// Raises ZeroDivisionError "complex divide by zero" and "0.0 to a complex
// power", TypeError "can't truncate-divide a complex number".
ov_obj_t ov_obj_complex_binary_op(ov_binary_op_t op, ov_float_t lhs_real, ov_float_t lhs_imag, ov_obj_t rhs);
