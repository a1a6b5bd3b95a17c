// complex: the constructor, printing, the real/imag attributes and the
// arithmetic in single precision.
//
// Invariant: results are fresh objects (operands are never changed), and
// a zero divisor or a zero base of a complex power raises before any
// division or logarithm is computed.
#include "py/objcomplex.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Implements complex numbers as pairs of floats, one heap object per computed value. The type's
// slots sit at the end of the flow: the constructor and the operators first reduce operands to
// real and imaginary floats through complex_parts_maybe, compute on those, and box the result
// here. ov_obj_complex_binary_op takes its left operand already split, so complex_binary_op can
// serve normal and reversed operators with it. An operand that does not convert yields
// OV_NO_OBJECT from an operator but a TypeError from the constructor.
ov_obj_t ov_obj_new_complex(ov_float_t real, ov_float_t imag) {
    ov_obj_complex_t *c = ov_obj_malloc(ov_obj_complex_t, &ov_type_complex);
    c->real = real;
    c->imag = imag;
    return ov_obj_from_ptr(c);
}

// Precondition: o is a complex object. Nothing is checked here, so callers test the type first.
void ov_obj_complex_get(ov_obj_t o, ov_float_t *real, ov_float_t *imag) {
    ov_obj_complex_t *c = ov_obj_to_ptr<ov_obj_complex_t>(o);
    *real = c->real;
    *imag = c->imag;
}

// The complex value of an operand: a complex, or anything the float
// conversion takes (imaginary part 0).
static bool complex_parts_maybe(ov_obj_t o, ov_float_t *real, ov_float_t *imag) {
    if (ov_obj_is_type(o, &ov_type_complex)) {
        ov_obj_complex_get(o, real, imag);
        return true;
    }
    return ov_obj_get_complex_maybe(o, real, imag);
}

// The raising form, for the constructor; operators use complex_parts_maybe so that they can
// decline instead.
static void complex_parts(ov_obj_t o, ov_float_t *real, ov_float_t *imag) {
    if (!complex_parts_maybe(o, real, imag)) {
        ov_raise_msg_varg(&ov_type_TypeError, "can't convert %s to complex", ov_obj_get_type_str(o));
    }
}

// --- arithmetic -------------------------------------------------------------------------------

ov_obj_t ov_obj_complex_binary_op(ov_binary_op_t op, ov_float_t a, ov_float_t b, ov_obj_t rhs) {
    ov_float_t c;
    ov_float_t d;
    // This test precedes the switch, so an operand that does not convert is declined even for //
    // and is never reported as a zero divisor.
    if (!complex_parts_maybe(rhs, &c, &d)) {
        return OV_NO_OBJECT;
    }
    // In-place operators fold onto the plain ones, since a complex is never modified. The shift is
    // one constant, so the in-place codes must keep the same order as the plain codes from OR to
    // POWER.
    if (op >= OV_BINARY_OP_INPLACE_OR && op <= OV_BINARY_OP_INPLACE_POWER) {
        op = (ov_binary_op_t)(op + (OV_BINARY_OP_OR - OV_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case OV_BINARY_OP_EQUAL: return ov_obj_new_bool(a == c && b == d);
        // Written as the negation of equality, so a NaN part makes != true and == false.
        case OV_BINARY_OP_NOT_EQUAL: return ov_obj_new_bool(!(a == c && b == d));
        case OV_BINARY_OP_ADD: return ov_obj_new_complex(a + c, b + d);
        case OV_BINARY_OP_SUBTRACT: return ov_obj_new_complex(a - c, b - d);
        case OV_BINARY_OP_MULTIPLY: return ov_obj_new_complex(a * c - b * d, a * d + b * c);
        case OV_BINARY_OP_TRUE_DIVIDE:
            if (c == 0 && d == 0) {
                ov_raise_msg(&ov_type_ZeroDivisionError, "complex divide by zero");
            }
            // A purely real or purely imaginary divisor skips the general formula, whose squares
            // could overflow single precision: 1e30 squared is already infinite. For (1+2j) / 2j
            // the next case gives 2/2 and -1/2, so 1-0.5j.
            if (d == 0) {
                return ov_obj_new_complex(a / c, b / c);
            }
            if (c == 0) {
                return ov_obj_new_complex(b / d, -a / d);
            } else {
                // Multiplies both sides by the divisor's conjugate: (1+2j) / (1+1j) has den 2 and
                // gives 3/2 and 1/2, so 1.5+0.5j.
                ov_float_t den = c * c + d * d;
                return ov_obj_new_complex((a * c + b * d) / den, (b * c - a * d) / den);
            }
        case OV_BINARY_OP_FLOOR_DIVIDE: ov_raise_TypeError("can't truncate-divide a complex number");
        case OV_BINARY_OP_POWER: {
            ov_float_t r = sqrtf(a * a + b * b);
            // A zero base has no logarithm, so it is settled here: 0 ** 0 is 1, 0 to a positive
            // real power is 0, and a negative or non-real exponent raises.
            if (r == 0) {
                if (d == 0 && c >= 0) {
                    return ov_obj_new_complex(c == 0 ? 1.0f : 0.0f, 0.0f);
                }
                ov_raise_msg(&ov_type_ZeroDivisionError, "0.0 to a complex power");
            }
            // Polar form: the base is exp(ln_r + j*theta), so the power is exp of that exponent
            // times c + dj. For 1j ** 2, ln_r is 0 and theta pi/2, giving mag 1 and angle pi: -1,
            // with a tiny imaginary part left by rounding.
            ov_float_t ln_r = logf(r);
            ov_float_t theta = atan2f(b, a);
            ov_float_t mag = expf(c * ln_r - d * theta);
            ov_float_t angle = d * ln_r + c * theta;
            return ov_obj_new_complex(mag * cosf(angle), mag * sinf(angle));
        }
        default: return OV_NO_OBJECT;
    }
}

// --- the type ---------------------------------------------------------------------------------

static ov_obj_t complex_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    (void)type;
    ov_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return ov_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        ov_obj_t arg = args[0];
        if (ov_obj_is_str(arg)) {
            size_t len;
            const uint8_t *text = ov_obj_str_get_data(arg, &len);
            return ov_parse_num_decimal((const char *)text, len, true, true, nullptr);
        }
        if (ov_obj_is_type(arg, &ov_type_complex)) {
            // Sharing the argument is sound because no slot of this type changes a complex in
            // place.
            return arg;
        }
        ov_float_t re;
        ov_float_t im;
        complex_parts(arg, &re, &im);
        return ov_obj_new_complex(re, im);
    }
    // Strings are accepted only as the sole argument. Both checks come before any conversion, and
    // the first argument's error wins if both are strings.
    if (ov_obj_is_str(args[0])) {
        ov_raise_TypeError("complex() can't take second arg if first is a string");
    }
    if (ov_obj_is_str(args[1])) {
        ov_raise_TypeError("complex() second arg can't be a string");
    }
    ov_float_t re;
    ov_float_t re_im;
    ov_float_t im_re;
    ov_float_t im_im;
    complex_parts(args[0], &re, &re_im);
    if (ov_obj_is_type(args[1], &ov_type_complex)) {
        ov_obj_complex_get(args[1], &im_re, &im_im);
    } else {
        im_re = ov_obj_get_float(args[1]); // a real number: __complex__ is not asked here
        im_im = 0.0f;
    }
    // For complex(1+2j, 3+4j) this is 1-4 and 2+3, so -3+5j.
    return ov_obj_new_complex(re - im_im, re_im + im_re); // (x + yj) * j adds -y and xj
}

static void complex_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    (void)kind;
    ov_obj_complex_t *c = ov_obj_to_ptr<ov_obj_complex_t>(self);
    char buf[32];
    // True for -0.0 as well, so a zero real part of either sign is left out and only the imaginary
    // part is printed, without parentheses.
    if (c->real == 0) {
        ov_format_float(c->imag, buf, sizeof(buf), 'g', 99, '\0');
        ov_printf(print, "%sj", buf);
        return;
    }
    ov_format_float(c->real, buf, sizeof(buf), 'g', 99, '\0');
    // The real part must be printed before the next call reuses buf. The '+' passed there gives
    // the imaginary part an explicit sign, which separates the two numbers.
    ov_printf(print, "(%s", buf);
    ov_format_float(c->imag, buf, sizeof(buf), 'g', 99, '+');
    ov_printf(print, "%sj)", buf);
}

// Converts a float to an integer for hashing, clamped because casting NaN or an out-of-range float
// is undefined in C++. The bounds are asymmetric: 2^31 itself does not fit and is caught by >=,
// while -2^31 does fit and passes to the cast. 3.9 becomes 3 and -3.9 becomes -3.
static ov_int_t truncated_part(ov_float_t f) {
    if (std::isnan(f)) {
        return 0;
    }
    if (f >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (f < -2147483648.0f) {
        return INT32_MIN;
    }
    return (ov_int_t)f;
}

static ov_obj_t complex_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_obj_complex_t *c = ov_obj_to_ptr<ov_obj_complex_t>(self);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(c->real != 0 || c->imag != 0);
        case OV_UNARY_OP_POSITIVE:
        case OV_UNARY_OP_COMPLEX_MAYBE: return self;
        case OV_UNARY_OP_NEGATIVE: return ov_obj_new_complex(-c->real, -c->imag);
        case OV_UNARY_OP_ABS: return ov_obj_new_float(sqrtf(c->real * c->real + c->imag * c->imag));
        // A zero imaginary part leaves the real part's value unchanged under XOR, so 1+0j hashes
        // to 1, as True does. 3+5j gives 3 ^ 5 = 6.
        case OV_UNARY_OP_HASH: return ov_obj_new_small_int(truncated_part(c->real) ^ truncated_part(c->imag));
        default: return OV_NO_OBJECT;
    }
}

// Left operand a complex; a reversed operator (2 + 1j after the int
// declined) puts the other operand back on the left.
static ov_obj_t complex_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    ov_obj_complex_t *c = ov_obj_to_ptr<ov_obj_complex_t>(lhs);
    // In a reversed call lhs is the complex but stood on the right in the source. For 2 - 1j, rhs
    // is 2, so the parts become 2 and 0 and lhs is passed as the right operand, giving 2-1j. The
    // reverse codes must run in the same order as the plain ones.
    if (op >= OV_BINARY_OP_REVERSE_OR && op <= OV_BINARY_OP_REVERSE_POWER) {
        ov_float_t re;
        ov_float_t im;
        if (!complex_parts_maybe(rhs, &re, &im)) {
            return OV_NO_OBJECT;
        }
        return ov_obj_complex_binary_op((ov_binary_op_t)(op - (OV_BINARY_OP_REVERSE_OR - OV_BINARY_OP_OR)), re, im,
                                        lhs);
    }
    return ov_obj_complex_binary_op(op, c->real, c->imag, rhs);
}

// A load puts a new float in dest[0]; for names other than real and imag dest stays untouched.
static void complex_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        return; // read-only
    }
    ov_obj_complex_t *c = ov_obj_to_ptr<ov_obj_complex_t>(self);
    if (attr == OV_QSTR_real) {
        dest[0] = ov_obj_new_float(c->real);
    } else if (attr == OV_QSTR_imag) {
        dest[0] = ov_obj_new_float(c->imag);
    }
}

// Equality must reach complex_binary_op even for an object compared with itself, since a NaN part
// makes it unequal to itself, and for operands of other types, since 1+0j can equal a plain
// number.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_complex, OV_QSTR_complex, OV_TYPEBIT_EQ_NOT_IDENTITY | OV_TYPEBIT_EQ_ANY_TYPE,
                         make_new, complex_make_new, print, complex_print, unary_op, complex_unary_op, binary_op,
                         complex_binary_op, attr, complex_attr);
