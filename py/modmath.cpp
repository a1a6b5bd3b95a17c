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

#include "py/map.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Exposes the C library's single-precision maths to scripts as the math module. Each wrapper
// unboxes its arguments to floats, calls the library and boxes the answer as a float, int, bool or
// tuple. Simple functions are generated by two macros, while those with domain checks, optional
// arguments or several results are written out. Every function object then gets a row in the
// globals table, which the module object at the end wraps and registers.
[[noreturn]] static void math_error() { ov_raise_ValueError("math domain error"); }

static ov_float_t arg(ov_obj_t o) { return ov_obj_get_float(o); }
static ov_obj_t boxed(ov_float_t f) { return ov_obj_new_float(f); }

// The expression is pasted into the function body, so it can use the already converted x and must
// itself yield an object, not a raw float. Each use defines both math_<name> and math_<name>_obj,
// the latter being what the table points to.
#define MATH_FUN_1(name, expr)                     \
    static ov_obj_t math_##name(ov_obj_t x_obj) {  \
        ov_float_t x = arg(x_obj);                 \
        return expr;                               \
    }                                              \
    static OV_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)
#define MATH_FUN_2(name, expr)                                    \
    static ov_obj_t math_##name(ov_obj_t x_obj, ov_obj_t y_obj) { \
        ov_float_t x = arg(x_obj);                                \
        ov_float_t y = arg(y_obj);                                \
        return expr;                                              \
    }                                                             \
    static OV_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name)

static ov_obj_t math_sqrt(ov_obj_t x_obj) {
    ov_float_t x = arg(x_obj);
    // NaN fails this comparison, so it reaches sqrtf and comes back as NaN instead of raising.
    if (x < 0) {
        math_error();
    }
    return boxed(sqrtf(x));
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

static ov_obj_t math_log(size_t n_args, const ov_obj_t *args) {
    ov_float_t x = arg(args[0]);
    if (x <= 0) {
        math_error();
    }
    ov_float_t l = logf(x);
    if (n_args == 1) {
        return boxed(l);
    }
    // Converted only after x has passed its check, so a bad x is reported before a bad base.
    ov_float_t base = arg(args[1]);
    // Base 1 is refused because its logarithm is 0 and would be the divisor below.
    if (base <= 0 || base == 1) {
        math_error();
    }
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
MATH_FUN_2(atan2, boxed(atan2f(x, y)));  // atan2(y, x): x here is the first argument
// These three differ on negatives: for -2.5, ceil gives -2, floor -3 and trunc -2.
MATH_FUN_1(ceil, ov_obj_new_int_from_float(ceilf(x)));
MATH_FUN_1(floor, ov_obj_new_int_from_float(floorf(x)));
MATH_FUN_1(trunc, ov_obj_new_int_from_float(truncf(x)));
MATH_FUN_2(copysign, boxed(copysignf(x, y)));
MATH_FUN_1(fabs, boxed(fabsf(x)));
// The result takes the sign of x, so fmod(-7, 3) is -1, whereas Python's % gives 2.
MATH_FUN_2(fmod, boxed(fmodf(x, y)));
MATH_FUN_1(isfinite, ov_obj_new_bool(std::isfinite(x)));
MATH_FUN_1(isinf, ov_obj_new_bool(std::isinf(x)));
MATH_FUN_1(isnan, ov_obj_new_bool(std::isnan(x)));
// The factor is pi/180; degrees uses its inverse, 180/pi.
MATH_FUN_1(radians, boxed(x * 0.017453292f));
MATH_FUN_1(degrees, boxed(x * 57.295776f));

static ov_obj_t math_frexp(ov_obj_t x_obj) {
    int e = 0;
    // Splits x into m * 2**e with |m| in [0.5, 1): 8.0 gives (0.5, 4), and zero gives (0.0, 0).
    ov_float_t m = frexpf(arg(x_obj), &e);
    ov_obj_t pair[2] = {boxed(m), ov_obj_new_small_int(e)};
    return ov_obj_new_tuple(2, pair);
}
static OV_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

static ov_obj_t math_modf(ov_obj_t x_obj) {
    ov_float_t whole;
    // Both parts keep the sign of the argument: -2.5 gives (-0.5, -2.0).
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
    if (!std::isfinite(i)) {
        ov_obj_new_int_from_float(i);  // raises
    }
    i = truncf(i);
    // Clamping comes before the cast because converting an out-of-range float to int is undefined.
    // Floats span roughly 2**-149 to 2**128, so a shift of 1000 already overflows or vanishes for
    // any nonzero finite x. An exponent of 4.9 becomes 4, so ldexp(0.75, 4.9) is 12.0.
    int e = i > 1000.0f ? 1000 : i < -1000.0f ? -1000 : (int)i;
    return boxed(ldexpf(x, e));
}
static OV_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// A float constant as a table word: the boxing of py/obj.h at compile time.
static constexpr ov_rom_obj_t rom_float(float f) {
    // The two lowest mantissa bits give way to the tag 2, then the offset is added: 1.0f is
    // 0x3F800000, becomes 0x3F800002, and ends as 0xC0000002. This must stay in step with the
    // runtime boxing, or e and pi would read back wrong.
    return (ov_rom_obj_t)(((std::bit_cast<uint32_t>(f) & ~3u) | 2u) + 0x80800000u);
}

// A function becomes visible to scripts only through a row here.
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
};

// Not static, since py/modmath.h declares it for use elsewhere.
OV_DEFINE_CONST_DICT(ov_module_math_globals, ov_module_math_globals_table);

// A namespace-scope const has internal linkage in C++ by default; this declaration makes the
// module object visible to other files.
extern const ov_obj_module_t ov_module_math;
const ov_obj_module_t ov_module_math = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_math_globals};
OV_REGISTER_MODULE(OV_QSTR_math, ov_module_math);
