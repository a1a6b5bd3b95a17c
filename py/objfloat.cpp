// float: the type record, the constructor, printing, hashing and the
// arithmetic shared with ints (1 + 2.5 comes here with the int unboxed).
//
// Invariant: every result is computed in single precision and boxed, so
// it carries the stored 30 bits; a zero divisor raises before any libm
// call sees it.
#include "py/objfloat.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Implements the float type on unboxed single-precision values. The type record at the end routes
// construction, printing, unary and binary operators to static handlers, and the binary handler
// unboxes the left operand and passes the work to ov_obj_float_binary_op. That shared function
// sends complex operands away first, compares ints exactly, converts other right operands to
// float, and then switches on the operator. Floor division and divmod go through
// ov_obj_float_divmod, which needs a non-zero divisor, so callers test for zero beforehand.
[[noreturn]] static void raise_float_divide_by_zero() { ov_raise_msg(&ov_type_ZeroDivisionError, "divide by zero"); }

// --- hashing --------------------------------------------------------------------------------

ov_obj_t ov_obj_float_hash(ov_float_t f) {
    // The small range inline; beyond it (every such float is integral) the
    // integer's rule on the exact value.
    if (fabsf(f) < 1073741824.0f) {
        // Truncation drops the fraction, so 2.5 and 2.0 both hash as 2. The bound of 2^30 keeps
        // the cast in range.
        return ov_obj_new_small_int((ov_int_t)truncf(f));
    }
    // NaN also arrives here, because its comparison with the bound is false.
    return ov_obj_int_hash_of_float(f);
}

// --- arithmetic -------------------------------------------------------------------------------

void ov_obj_float_divmod(ov_float_t *x, ov_float_t *y) {
    ov_float_t a = *x;
    ov_float_t b = *y;
    // fmodf gives a remainder with the sign of a. For -7 and 2 that is -1, so div starts as (-7 +
    // 1) / 2 = -3.
    ov_float_t mod = fmodf(a, b);
    ov_float_t div = (a - mod) / b;
    if (mod == 0) {
        // A zero remainder still takes the divisor's sign, so 6 and -3 leave -0.0.
        mod = copysignf(0.0f, b);
    } else if ((mod < 0) != (b < 0)) {
        // Moves from truncated to floored division when the signs differ: for -7 and 2 the
        // remainder becomes 1 and the quotient -4, and -4 * 2 + 1 is -7 again.
        mod += b;
        div -= 1.0f;
    }
    ov_float_t q;
    if (div != 0) {
        // div is integral up to rounding: snap it to the nearest integer.
        q = floorf(div);
        // A div rounded to just under 3 floors to 2; the gap above 0.5 lifts it back to 3.
        if (div - q > 0.5f) {
            q += 1.0f;
        }
    } else {
        // Keeps the sign of a zero quotient: -0.0 divided by 2 gives -0.0.
        q = copysignf(0.0f, a / b);
    }
    *x = q;
    *y = mod;
}

static bool is_inplace_op(ov_binary_op_t op) {
    return op >= OV_BINARY_OP_INPLACE_OR && op <= OV_BINARY_OP_INPLACE_POWER;
}

ov_obj_t ov_obj_float_binary_op(ov_binary_op_t op, ov_float_t lhs, ov_obj_t rhs) {
    if (ov_obj_is_type(rhs, &ov_type_complex)) {
        return ov_obj_complex_binary_op(op, lhs, 0.0f, rhs);
    }
    // Ints are compared without converting them to float, which would round: 16777217 would become
    // 16777216.0 and wrongly equal it. The range test relies on the comparison operators coming
    // first in the enum.
    if (op <= OV_BINARY_OP_NOT_EQUAL && op != OV_BINARY_OP_IN &&
        (ov_obj_is_small_int(rhs) || ov_obj_is_type(rhs, &ov_type_int))) {
        int c = ov_obj_int_cmp_float(rhs, lhs); // exact, then seen from the float's side
        // Negating swaps the operands' order; 2 is not an ordering, so it passes through
        // unchanged.
        return ov_obj_compare_result(op, c == 2 ? 2 : -c);
    }
    ov_float_t r;
    if (!ov_obj_get_float_maybe(rhs, &r)) {
        return OV_NO_OBJECT;
    }
    if (is_inplace_op(op)) {
        // Floats are immutable, so an in-place operator becomes its plain form by a constant
        // offset. This needs both enum groups in the same order.
        op = (ov_binary_op_t)(op + (OV_BINARY_OP_OR - OV_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case OV_BINARY_OP_LESS: return ov_obj_new_bool(lhs < r);
        case OV_BINARY_OP_MORE: return ov_obj_new_bool(lhs > r);
        case OV_BINARY_OP_EQUAL: return ov_obj_new_bool(lhs == r);
        case OV_BINARY_OP_NOT_EQUAL: return ov_obj_new_bool(lhs != r);
        case OV_BINARY_OP_LESS_EQUAL: return ov_obj_new_bool(lhs <= r);
        case OV_BINARY_OP_MORE_EQUAL: return ov_obj_new_bool(lhs >= r);
        case OV_BINARY_OP_ADD: return ov_obj_new_float(lhs + r);
        case OV_BINARY_OP_SUBTRACT: return ov_obj_new_float(lhs - r);
        case OV_BINARY_OP_MULTIPLY: return ov_obj_new_float(lhs * r);
        case OV_BINARY_OP_TRUE_DIVIDE:
            // The test matches -0.0 as well as 0.0.
            if (r == 0) {
                raise_float_divide_by_zero();
            }
            return ov_obj_new_float(lhs / r);
        case OV_BINARY_OP_FLOOR_DIVIDE:
        case OV_BINARY_OP_DIVMOD: {
            if (r == 0) {
                raise_float_divide_by_zero();
            }
            ov_float_t q = lhs;
            ov_float_t m = r;
            ov_obj_float_divmod(&q, &m);
            if (op == OV_BINARY_OP_FLOOR_DIVIDE) {
                return ov_obj_new_float(q);
            }
            ov_obj_t pair[2] = {ov_obj_new_float(q), ov_obj_new_float(m)};
            return ov_obj_new_tuple(2, pair);
        }
        case OV_BINARY_OP_MODULO: {
            if (r == 0) {
                raise_float_divide_by_zero();
            }
            ov_float_t m = fmodf(lhs, r);
            // Same sign correction as in ov_obj_float_divmod, without the quotient: -7 % 3 goes
            // from -1 to 2.
            if (m == 0) {
                m = copysignf(0.0f, r);
            } else if ((m < 0) != (r < 0)) {
                m += r;
            }
            return ov_obj_new_float(m);
        }
        case OV_BINARY_OP_POWER:
            // An exponent of minus infinity is let through, and powf then returns infinity.
            if (lhs == 0 && r < 0 && r != -INFINITY) {
                raise_float_divide_by_zero();
            }
            // A negative base with a fractional exponent has no real result and powf would give
            // NaN, so (-8.0) ** 0.5 is computed as complex. Infinite and NaN exponents stay with
            // powf.
            if (lhs < 0 && std::isfinite(r) && r != truncf(r)) {
                return ov_obj_complex_binary_op(OV_BINARY_OP_POWER, lhs, 0.0f, rhs);
            }
            return ov_obj_new_float(powf(lhs, r));
        default: return OV_NO_OBJECT;
    }
}

// --- the type ---------------------------------------------------------------------------------

static ov_obj_t float_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    (void)type;
    ov_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return ov_obj_new_float(0.0f);
    }
    ov_obj_t arg = args[0];
    if (ov_obj_is_float(arg)) {
        return arg;
    }
    ov_buffer_info_t info;
    // Buffer objects are parsed as decimal text before the numeric conversion is tried.
    if (ov_get_buffer(arg, &info, OV_BUF_WANT_READ)) {
        return ov_parse_num_decimal((const char *)info.buf, info.len, false, false, nullptr);
    }
    return ov_obj_new_float(ov_obj_get_float(arg));
}

// The kind is ignored, so every print kind yields the same text.
static void float_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    (void)kind;
    ov_print_float(print, ov_obj_float_value(self), 'g', FMT_FORCE_POINT, ' ', 0, 99);
}

static ov_obj_t float_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_float_t f = ov_obj_float_value(self);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(f != 0); // NaN is true
        case OV_UNARY_OP_FLOAT_MAYBE:
        case OV_UNARY_OP_POSITIVE: return self;
        case OV_UNARY_OP_NEGATIVE: return ov_obj_new_float(-f);
        // signbit also catches -0.0, which a test for f < 0 would miss.
        case OV_UNARY_OP_ABS: return std::signbit(f) ? ov_obj_new_float(-f) : self;
        case OV_UNARY_OP_HASH: return ov_obj_float_hash(f);
        default: return OV_NO_OBJECT;
    }
}

// Left operand a float; a reversed operator (2 ** 0.5 reaching here from an
// int-like left operand the runtime did not unbox) swaps the roles back.
static ov_obj_t float_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op >= OV_BINARY_OP_REVERSE_OR && op <= OV_BINARY_OP_REVERSE_POWER) {
        ov_float_t other;
        // A complex operand is refused because the unboxed left side has no room for an imaginary
        // part.
        if (ov_obj_is_type(rhs, &ov_type_complex) || !ov_obj_get_float_maybe(rhs, &other)) {
            return OV_NO_OBJECT;
        }
        // For a reversed 2 ** 0.5, lhs is 0.5 and rhs is 2, so the call computes 2.0 to the power
        // of lhs.
        return ov_obj_float_binary_op((ov_binary_op_t)(op - (OV_BINARY_OP_REVERSE_OR - OV_BINARY_OP_OR)), other, lhs);
    }
    return ov_obj_float_binary_op(op, ov_obj_float_value(lhs), rhs);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_float, OV_QSTR_float,
                         OV_TYPEBIT_JSON_PRINTABLE | OV_TYPEBIT_EQ_ANY_TYPE | OV_TYPEBIT_EQ_NOT_IDENTITY, make_new,
                         float_make_new, print, float_print, unary_op, float_unary_op, binary_op, float_binary_op);
