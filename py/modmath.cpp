// The math module: single-precision library functions as native function
// objects, and the module's globals table in flash.
//
// Invariant: every argument goes through ov_obj_get_float; only sqrt and
// log check their domain ("math domain error"), the others return what the
// library gives (NaN or infinity out of domain); a float becomes an int
// only through ov_obj_new_int_from_float, which refuses NaN and infinity.
#include "py/modmath.h"
#include "py/objmodule.h"

#include <bit>
#include <cmath>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/vmstate.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Python's number functions: thin wrappers over the C library in single precision, exact integer
// functions built from the interpreter's own int operators, and reductions over many values. An
// argument is converted first, to a float or a checked int, then computed on and boxed again. The
// integer functions share a few helpers that normalise arguments, refuse results too big for the
// heap and let pending events in during long loops. Each function has a constant function object,
// and the globals table at the end ties those objects to their Python names.
[[noreturn]] static void math_error() { ov_raise_ValueError("math domain error"); }

static ov_float_t arg(ov_obj_t o) { return ov_obj_get_float(o); }
static ov_obj_t boxed(ov_float_t f) { return ov_obj_new_float(f); }

// Defines math_name and its function object math_name_obj; expr sees the converted argument as x
// and must yield a boxed object, not a raw float. The last line has no semicolon, so the place of
// use supplies it.
#define MATH_FUN_1(name, expr)                    \
    static ov_obj_t math_##name(ov_obj_t x_obj) { \
        ov_float_t x = arg(x_obj);                \
        return expr;                              \
    }                                             \
    static OV_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)
// Two-argument form: x is converted before y, so when both arguments are bad the error is about
// the first.
#define MATH_FUN_2(name, expr)                                    \
    static ov_obj_t math_##name(ov_obj_t x_obj, ov_obj_t y_obj) { \
        ov_float_t x = arg(x_obj);                                \
        ov_float_t y = arg(y_obj);                                \
        return expr;                                              \
    }                                                             \
    static OV_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name)

static ov_obj_t math_sqrt(ov_obj_t x_obj) {
    ov_float_t x = arg(x_obj);
    // NaN compares false here, so it passes through and comes back as NaN instead of raising.
    // Negative zero passes too.
    if (x < 0) {
        math_error();
    }
    return boxed(sqrtf(x));
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

static ov_obj_t math_log(size_t n_args, const ov_obj_t *args) {
    ov_float_t x = arg(args[0]);
    // Zero is refused along with negatives, since logf would return minus infinity for it; NaN
    // compares false and flows through.
    if (x <= 0) {
        math_error();
    }
    ov_float_t l = logf(x);
    if (n_args == 1) {
        return boxed(l);
    }
    ov_float_t base = arg(args[1]);
    // Base 1 is refused because its logarithm is 0 and would be the divisor below.
    if (base <= 0 || base == 1) {
        math_error();
    }
    // Change of base: log(8, 2) is about 2.0794 / 0.6931 = 3, subject to single-precision rounding
    // of both logarithms and the quotient.
    return boxed(l / logf(base));
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

MATH_FUN_2(pow, boxed(powf(x, y)));
MATH_FUN_1(exp, boxed(expf(x)));
MATH_FUN_1(cos, boxed(cosf(x)));
MATH_FUN_1(sin, boxed(sinf(x)));
MATH_FUN_1(tan, boxed(tanf(x)));
MATH_FUN_1(acos, boxed(acosf(x)));
MATH_FUN_1(asin, boxed(asinf(x)));
MATH_FUN_1(atan, boxed(atanf(x)));
MATH_FUN_2(atan2, boxed(atan2f(x, y))); // atan2(y, x): x here is the first argument
// The rounding is done in float and only then converted, so ceil, floor and trunc return an int
// and raise on NaN or infinity.
MATH_FUN_1(ceil, ov_obj_new_int_from_float(ceilf(x)));
MATH_FUN_1(floor, ov_obj_new_int_from_float(floorf(x)));
MATH_FUN_1(trunc, ov_obj_new_int_from_float(truncf(x)));
MATH_FUN_2(copysign, boxed(copysignf(x, y)));
MATH_FUN_1(fabs, boxed(fabsf(x)));
MATH_FUN_2(fmod, boxed(fmodf(x, y)));
MATH_FUN_1(isfinite, ov_obj_new_bool(std::isfinite(x)));
MATH_FUN_1(isinf, ov_obj_new_bool(std::isinf(x)));
MATH_FUN_1(isnan, ov_obj_new_bool(std::isnan(x)));
// One single-precision factor each way: radians(180) is 180 * 0.017453292, about 3.14159.
MATH_FUN_1(radians, boxed(x * 0.017453292f));
MATH_FUN_1(degrees, boxed(x * 57.295776f));

// Splits x into m * 2**e with the magnitude of m in [0.5, 1), or both zero for zero: 8.0 gives
// (0.5, 4).
static ov_obj_t math_frexp(ov_obj_t x_obj) {
    int e = 0;
    ov_float_t m = frexpf(arg(x_obj), &e);
    ov_obj_t pair[2] = {boxed(m), ov_obj_new_small_int(e)};
    return ov_obj_new_tuple(2, pair);
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// Both parts carry the sign of the argument: -3.25 gives (-0.25, -3.0). The whole part stays a
// float.
static ov_obj_t math_modf(ov_obj_t x_obj) {
    ov_float_t whole;
    ov_float_t frac = modff(arg(x_obj), &whole);
    ov_obj_t pair[2] = {boxed(frac), boxed(whole)};
    return ov_obj_new_tuple(2, pair);
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

// The exponent is a float truncated to an integer; NaN and infinity are
// refused like any float-to-int conversion, and a finite exponent beyond
// what any float can absorb is clamped (the result saturates the same).
static ov_obj_t math_ldexp(ov_obj_t x_obj, ov_obj_t i_obj) {
    ov_float_t x = arg(x_obj);
    ov_float_t i = arg(i_obj);
    // The conversion is called only for its exception; past this point i is finite, which the cast
    // to int below depends on.
    if (!std::isfinite(i)) {
        ov_obj_new_int_from_float(i); // raises
    }
    i = truncf(i);
    // Clamping comes before the cast because casting a float outside the int range is undefined.
    // Float exponents run from about -149 to 127, so a shift of 1000 already takes any nonzero
    // value to infinity or zero.
    int e = i > 1000.0f ? 1000 : i < -1000.0f ? -1000 : (int)i;
    return boxed(ldexpf(x, e));
}
static OV_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// --- integer functions: exact results on ints of any size -------------------

static bool is_int(ov_obj_t o) {
    // True and False are constants of their own, neither small ints nor of the int type, so they
    // are tested by identity.
    return ov_obj_is_small_int(o) || ov_obj_is_type(o, &ov_type_int) || o == ov_const_true || o == ov_const_false;
}
static ov_obj_t int_arg(ov_obj_t o) {
    if (!is_int(o)) {
        ov_raise_TypeError_varg("'%s' object cannot be interpreted as an integer", ov_obj_get_type_str(o));
    }
    // Bools become plain 0 and 1 here, so the helpers below meet only real ints; is_zero would not
    // recognise False.
    return o == ov_const_true ? ov_obj_new_small_int(1) : o == ov_const_false ? ov_obj_new_small_int(0) : o;
}
static ov_obj_t bin(ov_binary_op_t op, ov_obj_t a, ov_obj_t b) { return ov_binary_op(op, a, b); }
static int sign_of(ov_obj_t o) { return ov_obj_int_sign(o); }
// The negation uses the generic operator, so a result that outgrows a small int can become a big
// one.
static ov_obj_t abs_int(ov_obj_t o) { return sign_of(o) < 0 ? ov_unary_op(OV_UNARY_OP_NEGATIVE, o) : o; }
// Compares object words, not values, so it relies on zero being held as a small int, including
// zeros that come out of the operators.
static bool is_zero(ov_obj_t o) { return o == ov_obj_new_small_int(0); }

// Long loops over big numbers stay interruptible.
static void check_pending() { ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }

// Euclid's algorithm on magnitudes: for 12 and 18 the pair goes (12, 18), (18, 12), (12, 6), (6,
// 0), giving 6. If one argument is zero the result is the magnitude of the other.
static ov_obj_t gcd2(ov_obj_t a, ov_obj_t b) {
    a = abs_int(a);
    b = abs_int(b);
    while (!is_zero(b)) {
        ov_obj_t r = bin(OV_BINARY_OP_MODULO, a, b);
        a = b;
        b = r;
        check_pending();
    }
    return a;
}

static ov_obj_t math_gcd(size_t n_args, const ov_obj_t *args) {
    // Zero is the neutral start, since gcd2(0, a) is the magnitude of a; with no arguments the
    // result is 0.
    ov_obj_t g = ov_obj_new_small_int(0);
    for (size_t i = 0; i < n_args; i++) {
        g = gcd2(g, int_arg(args[i]));
    }
    return g;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(math_gcd_obj, 0, math_gcd);

static ov_obj_t math_lcm(size_t n_args, const ov_obj_t *args) {
    // One is the neutral start and also the result for no arguments.
    ov_obj_t l = ov_obj_new_small_int(1);
    for (size_t i = 0; i < n_args; i++) {
        ov_obj_t a = abs_int(int_arg(args[i]));
        // Once zero, the result stays zero, but the loop goes on so that later arguments still get
        // their type check. This also keeps zeros out of the division below.
        if (is_zero(a) || is_zero(l)) {
            l = ov_obj_new_small_int(0);
            continue;
        }
        // Dividing before multiplying keeps the intermediate no larger than the result: with l = 4
        // and a = 6 the gcd is 2, so 4 * (6 / 2) = 12.
        l = bin(OV_BINARY_OP_MULTIPLY, l, bin(OV_BINARY_OP_FLOOR_DIVIDE, a, gcd2(l, a)));
    }
    return l;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(math_lcm_obj, 0, math_lcm);

// A result whose size alone would exceed the whole heap is refused at once,
// instead of after minutes of multiplying toward it.
static void check_result_bits(double log2_result) {
    gc_info_t info;
    gc_info(&info);
    // The argument is the base-2 logarithm of the result, so dividing by 8 gives its approximate
    // size in bytes: 80000 bits need about 10000 bytes. The limit is the total heap, not the free
    // part, so a result that passes can still fail to allocate later.
    if (log2_result / 8 > (double)info.total) {
        ov_raise_msg(&ov_type_MemoryError, OV_ERROR_TEXT("memory allocation failed"));
    }
}

// Multiplies the factors lo..hi (machine-word ints) together; small factors
// are gathered in one word before a big multiplication.
static ov_obj_t product_range(ov_obj_t acc, ov_int_t lo, ov_int_t hi) {
    ov_int_t word = 1;
    for (ov_int_t i = lo; i <= hi; i++) {
        // With both operands at most 0x7FFF the product stays below 2**30 and fits the word. A
        // larger factor is never gathered with others: the word is flushed first and then holds
        // that factor alone.
        if (word > 0x7FFF || i > 0x7FFF) {
            acc = bin(OV_BINARY_OP_MULTIPLY, acc, ov_obj_new_int_from_ll(word));
            word = 1;
            check_pending();
        }
        word *= i;
    }
    // Flushes what is left in the word. For 2..10 the word reaches 40320 at 8, is flushed before
    // 9, then collects 90, and 40320 * 90 = 3628800. An empty range leaves the word at 1 and
    // returns acc's value.
    return bin(OV_BINARY_OP_MULTIPLY, acc, ov_obj_new_int_from_ll(word));
}

// A non-negative int argument that fits a machine word; larger ones could
// only describe results beyond any heap.
static ov_int_t count_arg(ov_obj_t o, bool is_k) {
    o = int_arg(o);
    // is_k chooses only the wording of the error; the accepted range is the same for n and k.
    if (sign_of(o) < 0) {
        if (is_k) {
            ov_raise_ValueError("k must be a non-negative integer");
        }
        ov_raise_ValueError("n must be a non-negative integer");
    }
    if (!ov_obj_is_small_int(o)) {
        ov_raise_msg(&ov_type_OverflowError, OV_ERROR_TEXT("int too large to convert to a machine integer"));
    }
    return ov_obj_small_int_value(o);
}

static ov_obj_t math_factorial(ov_obj_t n_obj) {
    n_obj = int_arg(n_obj);
    if (sign_of(n_obj) < 0) {
        ov_raise_ValueError("factorial() not defined for negative values");
    }
    if (!ov_obj_is_small_int(n_obj)) {
        ov_raise_msg(&ov_type_OverflowError, OV_ERROR_TEXT("factorial() argument should not exceed 2147483647"));
    }
    ov_int_t n = ov_obj_small_int_value(n_obj);
    // lgamma(n + 1) is the natural logarithm of n!, and dividing by ln 2 turns it into bits: 10!
    // gives about 21.8. The check has to precede the multiplication to save any time.
    check_result_bits(lgamma((double)n + 1) / M_LN2);
    // Starting at 2 makes the range empty for 0 and 1, so both give 1.
    return product_range(ov_obj_new_small_int(1), 2, n);
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_factorial_obj, math_factorial);

// Base-2 logarithm of n! / (k! * (n-k)!), from log-gamma values so that no factorial is ever
// formed. For n = 5 and k = 2 it is log2(10), about 3.32. Needs 0 <= k <= n.
static double log2_comb(double n, double k) { return (lgamma(n + 1) - lgamma(k + 1) - lgamma(n - k + 1)) / M_LN2; }

static ov_obj_t math_comb(ov_obj_t n_obj, ov_obj_t k_obj) {
    ov_int_t n = count_arg(n_obj, false);
    ov_int_t k = count_arg(k_obj, true);
    if (k > n) {
        return ov_obj_new_small_int(0);
    }
    // Choosing k items is the same as leaving out n - k, so the smaller count is used to shorten
    // the loop: comb(5, 3) runs as comb(5, 2).
    if (k > n - k) {
        k = n - k;
    }
    check_result_bits(log2_comb((double)n, (double)k));
    ov_obj_t r = ov_obj_new_small_int(1);
    for (ov_int_t i = 0; i < k; i++) {
        r = bin(OV_BINARY_OP_MULTIPLY, r, ov_obj_new_int_from_ll(n - i));
        // The division is always exact, because after step i the value is comb(n, i + 1): for
        // comb(5, 2) it goes 1 * 5 / 1 = 5, then 5 * 4 / 2 = 10. Dividing before multiplying would
        // lose remainders.
        r = bin(OV_BINARY_OP_FLOOR_DIVIDE, r, ov_obj_new_int_from_ll(i + 1));
        check_pending();
    }
    return r;
}
static OV_DEFINE_CONST_FUN_OBJ_2(math_comb_obj, math_comb);

static ov_obj_t math_perm(size_t n_args, const ov_obj_t *args) {
    // An explicit None for k means the same as leaving it out: all n items are arranged, so the
    // result is n!, with factorial's own errors.
    if (n_args == 1 || args[1] == ov_const_none) {
        return math_factorial(args[0]);
    }
    ov_int_t n = count_arg(args[0], false);
    ov_int_t k = count_arg(args[1], true);
    if (k > n) {
        return ov_obj_new_small_int(0);
    }
    check_result_bits((lgamma((double)n + 1) - lgamma((double)(n - k) + 1)) / M_LN2);
    // n! / (n-k)! is the product of the top k factors: perm(5, 2) multiplies 4 and 5 to 20. For k
    // = 0 the range is empty and the result is 1.
    return product_range(ov_obj_new_small_int(1), n - k + 1, n);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_perm_obj, 1, 2, math_perm);

// Newton's iteration from a power of two above the root: it decreases
// monotonically to floor(sqrt(n)).
static ov_obj_t math_isqrt(ov_obj_t n_obj) {
    n_obj = int_arg(n_obj);
    if (sign_of(n_obj) < 0) {
        ov_raise_ValueError("isqrt() argument must be nonnegative");
    }
    // Zero must leave early: the iteration would reach x = 0 and then divide by it.
    if (is_zero(n_obj)) {
        return n_obj;
    }
    size_t bits = ov_obj_int_bit_length(n_obj);
    ov_obj_t one = ov_obj_new_small_int(1);
    // n is below 2**bits, so 2 to the power of half the bits, rounded up, lies above the root. For
    // n = 10, bits is 4 and the start is 1 << 2 = 4.
    ov_obj_t x = bin(OV_BINARY_OP_LSHIFT, one, ov_obj_new_small_int((ov_int_t)((bits + 1) / 2)));
    for (;;) {
        ov_obj_t y = bin(OV_BINARY_OP_RSHIFT, bin(OV_BINARY_OP_ADD, x, bin(OV_BINARY_OP_FLOOR_DIVIDE, n_obj, x)), one);
        // The first step that fails to decrease ends the search; testing only for equality could
        // loop forever. For n = 8 the guesses are 4, 3, 2 and then 3 again, so 2 is returned.
        if (ov_obj_is_true(bin(OV_BINARY_OP_MORE_EQUAL, y, x))) {
            return x;
        }
        x = y;
        check_pending();
    }
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_isqrt_obj, math_isqrt);

static ov_obj_t math_prod(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    // These values index the parsed array, so they must keep the order of the table below; the
    // same holds for the enum in math_isclose.
    enum { ARG_iterable, ARG_start };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_iterable, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(1)}},
    };
    ov_arg_val_t a[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, args, kw, OV_ARRAY_SIZE(allowed), allowed, a);
    // An empty iterable returns start itself, 1 by default.
    ov_obj_t acc = a[ARG_start].u_obj;
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(a[ARG_iterable].u_obj, &buf);
    for (ov_obj_t item; (item = ov_iternext(it)) != OV_ITER_DONE;) {
        // Uses the generic multiply with the running product on the left, so items need not be
        // ints and the result takes whatever type the operands produce.
        acc = bin(OV_BINARY_OP_MULTIPLY, acc, item);
    }
    return acc;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(math_prod_obj, 1, math_prod);

// --- float functions added to the library set -------------------------------

static ov_obj_t math_isclose(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    enum { ARG_a, ARG_b, ARG_rel_tol, ARG_abs_tol };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_a, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_b, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_rel_tol, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_abs_tol, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    };
    ov_arg_val_t v[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, args, kw, OV_ARRAY_SIZE(allowed), allowed, v);
    ov_float_t a = arg(v[ARG_a].u_obj);
    ov_float_t b = arg(v[ARG_b].u_obj);
    // None stands for the default tolerance, so passing rel_tol=None explicitly also selects 1e-9.
    ov_float_t rel = v[ARG_rel_tol].u_obj == ov_const_none ? 1e-9f : arg(v[ARG_rel_tol].u_obj);
    ov_float_t abs_tol = arg(v[ARG_abs_tol].u_obj);
    if (rel < 0 || abs_tol < 0) {
        ov_raise_ValueError("tolerances must be non-negative");
    }
    // Has to come before the infinity test, so that two infinities of the same sign count as
    // close; their difference would be NaN.
    if (a == b) {
        return ov_const_true;
    }
    // An infinite value would make both the difference and the relative tolerance infinite, and
    // the comparison below would accept it.
    if (std::isinf(a) || std::isinf(b)) {
        return ov_const_false;
    }
    ov_float_t diff = fabsf(b - a);
    // The relative tolerance may be met against either value, so the result doesn't depend on
    // argument order: 100 and 101 with rel_tol 0.01 differ by 1, within 1.01. A NaN makes every
    // comparison false.
    return ov_obj_new_bool(diff <= fabsf(rel * b) || diff <= fabsf(rel * a) || diff <= abs_tol);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(math_isclose_obj, 2, math_isclose);

static ov_obj_t math_log2(ov_obj_t x_obj) {
    ov_float_t x = arg(x_obj);
    // Same domain rule as log: zero and negatives raise, NaN passes through.
    if (x <= 0) {
        math_error();
    }
    return boxed(log2f(x));
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_log2_obj, math_log2);

static ov_obj_t math_log10(ov_obj_t x_obj) {
    ov_float_t x = arg(x_obj);
    // Zero and negatives raise here as well, while NaN comes back as NaN.
    if (x <= 0) {
        math_error();
    }
    return boxed(log10f(x));
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_log10_obj, math_log10);

// Scaled by the largest magnitude so that squares neither overflow nor
// vanish; an infinite coordinate wins over NaN.
static ov_float_t hypot_of(size_t n, const ov_float_t *v) {
    ov_float_t max = 0;
    bool nan = false;
    for (size_t i = 0; i < n; i++) {
        ov_float_t a = fabsf(v[i]);
        if (std::isinf(a)) {
            return INFINITY;
        }
        nan |= std::isnan(a);
        // A NaN never replaces max, since the comparison is false; the separate flag is what
        // remembers it.
        max = a > max ? a : max;
    }
    if (nan) {
        return NAN;
    }
    // All coordinates are zero, or there are none; returning here avoids dividing by zero below.
    if (max == 0) {
        return 0;
    }
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        double q = (double)v[i] / max;
        sum += q * q;
    }
    // The scale is multiplied back in: for 3 and 4, max is 4, the squares sum to 0.5625 + 1, and
    // 1.25 * 4 = 5.
    return (ov_float_t)(sqrt(sum) * max);
}

static ov_obj_t math_hypot(size_t n_args, const ov_obj_t *args) {
    ov_float_t max = 0;
    bool inf = false, nan = false;
    // Two passes over the arguments avoid a temporary array of any size.
    for (size_t i = 0; i < n_args; i++) {
        ov_float_t a = fabsf(arg(args[i]));
        // Flags are collected instead of returning at the first infinity, so every argument is
        // still converted and a later non-number still raises.
        inf |= std::isinf(a);
        nan |= std::isnan(a);
        max = a > max ? a : max;
    }
    if (inf) {
        return boxed(INFINITY);
    }
    if (nan) {
        return boxed(NAN);
    }
    if (max == 0) {
        return boxed(0);
    }
    double sum = 0;
    for (size_t i = 0; i < n_args; i++) {
        // Each argument is converted a second time here; the first pass has already shown that all
        // of them convert.
        double q = (double)arg(args[i]) / max;
        sum += q * q;
    }
    return boxed((ov_float_t)(sqrt(sum) * max));
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(math_hypot_obj, 0, math_hypot);

static ov_obj_t math_dist(ov_obj_t p_obj, ov_obj_t q_obj) {
    // Any iterable of coordinates, as CPython takes them.
    if (!ov_obj_is_type(p_obj, &ov_type_tuple) && !ov_obj_is_list(p_obj)) {
        p_obj = ov_call_function_1(ov_obj_from_ptr(&ov_type_tuple), p_obj);
    }
    if (!ov_obj_is_type(q_obj, &ov_type_tuple) && !ov_obj_is_list(q_obj)) {
        q_obj = ov_call_function_1(ov_obj_from_ptr(&ov_type_tuple), q_obj);
    }
    size_t np, nq;
    ov_obj_t *p, *q;
    ov_obj_get_array(p_obj, &np, &p);
    ov_obj_get_array(q_obj, &nq, &q);
    if (np != nq) {
        ov_raise_ValueError("both points must have the same number of dimensions");
    }
    // Fixed chunks keep the stack bounded for points of any dimension.
    ov_float_t diffs[16];
    if (np <= OV_ARRAY_SIZE(diffs)) {
        for (size_t i = 0; i < np; i++) {
            diffs[i] = arg(p[i]) - arg(q[i]);
        }
        return boxed(hypot_of(np, diffs));
    }
    // No scaling is needed here: the largest difference of two finite floats, about 6.8e38,
    // squares to roughly 5e77, well inside the range of double.
    double sum = 0;
    for (size_t i = 0; i < np; i++) {
        double d = (double)arg(p[i]) - (double)arg(q[i]);
        sum += d * d;
    }
    return boxed((ov_float_t)sqrt(sum));
}
static OV_DEFINE_CONST_FUN_OBJ_2(math_dist_obj, math_dist);

// Compensated summation in double: the single-precision result is then
// correctly rounded for all but contrived inputs.
static ov_obj_t math_fsum(ov_obj_t iterable) {
    double sum = 0, comp = 0;
    bool inf_pos = false, inf_neg = false, nan = false;
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(iterable, &buf);
    for (ov_obj_t item; (item = ov_iternext(it)) != OV_ITER_DONE;) {
        double x = arg(item);
        // NaN and infinities only set flags and stay out of the sum, where they would turn the
        // compensation into NaN. The loop continues, so the remaining items are still consumed and
        // converted.
        if (std::isnan(x)) {
            nan = true;
        } else if (std::isinf(x)) {
            (x > 0 ? inf_pos : inf_neg) = true;
        } else {
            double t = sum + x;
            // Recovers the low part that rounding dropped from t, subtracting from the larger
            // operand first. For 1, 1e30, -1e30 the 1 vanishes from sum but lands in comp, and the
            // final addition gives 1 instead of 0.
            comp += fabs(sum) >= fabs(x) ? (sum - t) + x : (x - t) + sum;
            sum = t;
        }
    }
    // Infinities of both signs raise only when no NaN was seen; any NaN item decides the result
    // first.
    if (nan || (inf_pos && inf_neg)) {
        if (!nan) {
            ov_raise_ValueError("-inf + inf in fsum");
        }
        return boxed(NAN);
    }
    if (inf_pos || inf_neg) {
        return boxed(inf_pos ? INFINITY : -INFINITY);
    }
    double r = sum + comp;
    // The total can be finite in double yet too large for a float, as with 3e38 + 3e38, and that
    // raises instead of returning infinity.
    if (std::isinf((ov_float_t)r)) {
        ov_raise_msg(&ov_type_OverflowError, OV_ERROR_TEXT("intermediate overflow in fsum"));
    }
    return boxed((ov_float_t)r);
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_fsum_obj, math_fsum);

// A float constant as a table word: the boxing of py/obj.h at compile time.
static constexpr ov_rom_obj_t rom_float(float f) {
    // The low two bits are replaced by the tag 2, so a constant loses up to two bits of precision,
    // and the unsigned addition may wrap. For 1.0f, 0x3F800000 becomes 0x3F800002 and then
    // 0xC0000002. It must stay in step with the run-time boxing, or the table's constants would
    // read back as other values.
    return (ov_rom_obj_t)(((std::bit_cast<uint32_t>(f) & ~3u) | 2u) + 0x80800000u);
}

// A function is reachable from Python only through an entry here. The constants are stored as
// ready-made object words, so no heap is used for them; nan takes its own predefined word instead
// of going through rom_float.
static const ov_rom_map_elem_t ov_module_math_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_math)},
    {OV_ROM_QSTR(OV_QSTR_e), rom_float(2.718281828459045f)},
    {OV_ROM_QSTR(OV_QSTR_pi), rom_float(3.141592653589793f)},
    {OV_ROM_QSTR(OV_QSTR_sqrt), OV_ROM_PTR(&math_sqrt_obj)},
    {OV_ROM_QSTR(OV_QSTR_pow), OV_ROM_PTR(&math_pow_obj)},
    {OV_ROM_QSTR(OV_QSTR_exp), OV_ROM_PTR(&math_exp_obj)},
    {OV_ROM_QSTR(OV_QSTR_log), OV_ROM_PTR(&math_log_obj)},
    {OV_ROM_QSTR(OV_QSTR_cos), OV_ROM_PTR(&math_cos_obj)},
    {OV_ROM_QSTR(OV_QSTR_sin), OV_ROM_PTR(&math_sin_obj)},
    {OV_ROM_QSTR(OV_QSTR_tan), OV_ROM_PTR(&math_tan_obj)},
    {OV_ROM_QSTR(OV_QSTR_acos), OV_ROM_PTR(&math_acos_obj)},
    {OV_ROM_QSTR(OV_QSTR_asin), OV_ROM_PTR(&math_asin_obj)},
    {OV_ROM_QSTR(OV_QSTR_atan), OV_ROM_PTR(&math_atan_obj)},
    {OV_ROM_QSTR(OV_QSTR_atan2), OV_ROM_PTR(&math_atan2_obj)},
    {OV_ROM_QSTR(OV_QSTR_ceil), OV_ROM_PTR(&math_ceil_obj)},
    {OV_ROM_QSTR(OV_QSTR_copysign), OV_ROM_PTR(&math_copysign_obj)},
    {OV_ROM_QSTR(OV_QSTR_fabs), OV_ROM_PTR(&math_fabs_obj)},
    {OV_ROM_QSTR(OV_QSTR_floor), OV_ROM_PTR(&math_floor_obj)},
    {OV_ROM_QSTR(OV_QSTR_fmod), OV_ROM_PTR(&math_fmod_obj)},
    {OV_ROM_QSTR(OV_QSTR_frexp), OV_ROM_PTR(&math_frexp_obj)},
    {OV_ROM_QSTR(OV_QSTR_ldexp), OV_ROM_PTR(&math_ldexp_obj)},
    {OV_ROM_QSTR(OV_QSTR_modf), OV_ROM_PTR(&math_modf_obj)},
    {OV_ROM_QSTR(OV_QSTR_isfinite), OV_ROM_PTR(&math_isfinite_obj)},
    {OV_ROM_QSTR(OV_QSTR_isinf), OV_ROM_PTR(&math_isinf_obj)},
    {OV_ROM_QSTR(OV_QSTR_isnan), OV_ROM_PTR(&math_isnan_obj)},
    {OV_ROM_QSTR(OV_QSTR_trunc), OV_ROM_PTR(&math_trunc_obj)},
    {OV_ROM_QSTR(OV_QSTR_radians), OV_ROM_PTR(&math_radians_obj)},
    {OV_ROM_QSTR(OV_QSTR_degrees), OV_ROM_PTR(&math_degrees_obj)},
    {OV_ROM_QSTR(OV_QSTR_inf), rom_float(INFINITY)},
    {OV_ROM_QSTR(OV_QSTR_nan), (ov_rom_obj_t)OV_FLOAT_NAN_WORD},
    {OV_ROM_QSTR(OV_QSTR_tau), rom_float(6.283185307179586f)},
    {OV_ROM_QSTR(OV_QSTR_gcd), OV_ROM_PTR(&math_gcd_obj)},
    {OV_ROM_QSTR(OV_QSTR_lcm), OV_ROM_PTR(&math_lcm_obj)},
    {OV_ROM_QSTR(OV_QSTR_factorial), OV_ROM_PTR(&math_factorial_obj)},
    {OV_ROM_QSTR(OV_QSTR_isqrt), OV_ROM_PTR(&math_isqrt_obj)},
    {OV_ROM_QSTR(OV_QSTR_comb), OV_ROM_PTR(&math_comb_obj)},
    {OV_ROM_QSTR(OV_QSTR_perm), OV_ROM_PTR(&math_perm_obj)},
    {OV_ROM_QSTR(OV_QSTR_prod), OV_ROM_PTR(&math_prod_obj)},
    {OV_ROM_QSTR(OV_QSTR_isclose), OV_ROM_PTR(&math_isclose_obj)},
    {OV_ROM_QSTR(OV_QSTR_log2), OV_ROM_PTR(&math_log2_obj)},
    {OV_ROM_QSTR(OV_QSTR_log10), OV_ROM_PTR(&math_log10_obj)},
    {OV_ROM_QSTR(OV_QSTR_hypot), OV_ROM_PTR(&math_hypot_obj)},
    {OV_ROM_QSTR(OV_QSTR_dist), OV_ROM_PTR(&math_dist_obj)},
    {OV_ROM_QSTR(OV_QSTR_fsum), OV_ROM_PTR(&math_fsum_obj)},
};

OV_DEFINE_CONST_DICT(ov_module_math_globals, ov_module_math_globals_table);

// A const object at namespace scope has internal linkage in C++; declaring it extern first makes
// the definition below visible to other source files.
extern const ov_obj_module_t ov_module_math;
// The cast only drops const to fit the field's type; the globals remain constant data and must not
// be written through this pointer.
const ov_obj_module_t ov_module_math = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_math_globals};
OV_REGISTER_MODULE(OV_QSTR_math, ov_module_math);
