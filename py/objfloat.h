// float: IEEE single precision carried inside the value word with its two
// lowest mantissa bits dropped (the boxing is in py/obj.h).  Every result
// is computed in single precision and then boxed, which rounds it to the
// stored 30 bits; comparisons and hashing work on the unboxed value.
//
// Invariant: an integral float hashes like the equal int, whatever its
// size, so 2.0**40 finds the dict entry of 2**40.
#pragma once

#include "py/obj.h"

// Arithmetic and comparison with an unboxed left operand; the right one
// must convert with ov_obj_get_float_maybe (int, bool, float), a complex
// right operand takes the complex rules with (lhs, 0).  OV_NO_OBJECT when
// unsupported.  Division, floor division, modulo and divmod by zero and
// 0.0 to a negative power raise ZeroDivisionError "divide by zero".
ov_obj_t ov_obj_float_binary_op(ov_binary_op_t op, ov_float_t lhs, ov_obj_t rhs);

// Floored division of *x by *y (non-zero): *x becomes the quotient,
// *y the remainder, which has the sign of the divisor.
void ov_obj_float_divmod(ov_float_t *x, ov_float_t *y);

// hash(f) as a small int: the int hash rule of py/objint.h applied to f
// truncated toward zero (NaN and the infinities give 0), so an integral
// float hashes like the equal int.
ov_obj_t ov_obj_float_hash(ov_float_t f);

// x * 10^e in single precision, saturating to infinity or zero.
ov_float_t ov_decimal_exp(ov_float_t x, int e);
// powf(5, n), from a table made once for -50 <= n <= 55.
ov_float_t ov_pow5f(int n);
