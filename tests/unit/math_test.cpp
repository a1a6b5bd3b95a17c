// The math module's functions, called as the native function objects of
// its globals table: results against /usr/bin/python3's math module on the
// stored (30-bit) arguments, rounded to single precision and boxed, within
// one stored step (library functions may differ in the last bit); domain
// errors; the float-to-int functions and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "py/modmath.h"
#include "py/objint.h"
#include "tests/unit/str_support.h"

using namespace strtest;

namespace {

class Math : public StrFixture {};

// Interns the name and looks it up in the module's globals map, the way an attribute read would
// end. A missing name is reported by EXPECT_NE, and None comes back so that this value-returning
// helper never dereferences a null entry.
ov_obj_t math_attr(const char *name) {
    ov_map_elem_t *e =
        ov_map_lookup((ov_map_t *)&ov_module_math_globals.map, ov_obj_new_qstr(qstr_from_str(name)), OV_MAP_LOOKUP);
    EXPECT_NE(e, nullptr) << name;
    return e != nullptr ? e->value : ov_const_none;
}

// No heap-owning temporaries here: a raise jumps past their destructors.
ov_obj_t call(const char *name, std::initializer_list<ov_obj_t> args) {
    // The braced arguments live in the caller's full expression, so begin() stays valid for the
    // whole call and no heap memory is involved.
    return ov_call_function_n_kw(math_attr(name), args.size(), 0, args.begin());
}
// For table-driven cases whose argument count varies. The vector is taken by reference and must
// belong to the caller outside the raising expression, since a raise skips destructors inside it.
ov_obj_t call(const char *name, const std::vector<ov_obj_t> &args) {
    return ov_call_function_n_kw(math_attr(name), args.size(), 0, args.data());
}

ov_obj_t fl(double v) { return ov_obj_new_float((ov_float_t)v); }

// Distance in stored steps (4 single-precision units) between two floats.
int32_t stored_steps(ov_float_t a, ov_float_t b) {
    // Works on bit patterns: for floats of one sign, neighbouring values have neighbouring
    // patterns. 0x3F800000 (1.0) and 0x3F800004 are 1 step apart. Shifting before subtracting also
    // keeps the difference within int32_t. Values of opposite sign come out far apart, even 0.0
    // and -0.0.
    int32_t ia, ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    return abs((ia >> 2) - (ib >> 2));
}

} // namespace

TEST_F(Math, Constants) {
    EXPECT_EQ(repr(math_attr("pi")), "3.141592");
    EXPECT_EQ(repr(math_attr("e")), "2.718282");
    // Compares the object words, not the numbers, so the constant must be stored exactly as boxing
    // the double pi stores it.
    EXPECT_EQ(math_attr("pi"), fl(3.141592653589793));
    EXPECT_EQ(repr(math_attr("__name__")), "'math'");
}

TEST_F(Math, FunctionsMatchReference) {
    struct {
        const char *name;
        std::vector<double> args;
        double want;
    } cases[] = {
        {"exp", {1.0}, 2.7182819843292236},   {"exp", {-2.5}, 0.0820850059390068},
        {"log", {10.0}, 2.3025853633880615},  {"log", {8.0, 2.0}, 3.0},
        {"log", {100.0, 10.0}, 2.0},          {"cos", {1.0}, 0.5403022766113281},
        {"sin", {0.5}, 0.4794255793094635},   {"tan", {1.2}, 2.5721511840820312},
        {"acos", {0.3}, 1.2661036252975464},  {"asin", {-0.7}, -0.7753972411155701},
        {"atan", {3.0}, 1.2490456104278564},  {"atan2", {1.0, -2.0}, 2.677945375442505},
        {"sqrt", {2.0}, 1.4142131805419922},  {"pow", {2.0, 0.5}, 1.4142131805419922},
        {"pow", {1.5, 3.0}, 3.375},           {"fmod", {7.5, 2.0}, 1.5},
        {"fmod", {-7.5, 2.0}, -1.5},          {"fabs", {-3.25}, 3.25},
        {"copysign", {2.0, -0.0}, -2.0},      {"radians", {180.0}, 3.141592502593994},
        {"degrees", {1.0}, 57.2957763671875},
    };
    for (const auto &c : cases) {
        std::vector<ov_obj_t> args;
        for (double a : c.args) {
            args.push_back(fl(a));
        }
        ov_obj_t got = call(c.name, args);
        // Must stop here on a non-float result, because the next line reads the object as a float.
        ASSERT_TRUE(ov_obj_is_float(got)) << c.name;
        // The reference goes through fl() too, so both sides have been rounded to the stored form
        // before the distance is taken.
        EXPECT_LE(stored_steps(ov_obj_float_value(got), ov_obj_float_value(fl(c.want))), 1)
            << c.name << " gave " << repr(got);
    }
    // ints and bools are taken as floats
    EXPECT_EQ(call("sqrt", {ov_obj_new_small_int(16)}), fl(4.0));
    EXPECT_EQ(call("fabs", {ov_const_true}), fl(1.0));
}

// Two-argument log fails for a bad base as well as a bad value: base 1 has logarithm 0, which
// would be the divisor.
TEST_F(Math, OutOfDomain) {
    struct {
        const char *name;
        std::vector<double> args;
    } errors[] = {
        {"sqrt", {-1.0}},    {"log", {0.0}},       {"log", {-2.0}},       {"log", {2.0, 1.0}},
        {"log", {2.0, 0.0}}, {"log", {2.0, -3.0}}, {"sqrt", {-INFINITY}},
    };
    for (const auto &c : errors) {
        // Built outside the raising expression, so the vector is still destroyed normally after
        // the error is caught.
        std::vector<ov_obj_t> args;
        for (double a : c.args) {
            args.push_back(fl(a));
        }
        EXPECT_RAISES_MSG(ov_type_ValueError, "math domain error", call(c.name, args));
    }
    // no check: the library's NaN or infinity
    EXPECT_EQ(repr(call("acos", {fl(2.0)})), "nan");
    EXPECT_EQ(repr(call("exp", {fl(1000.0)})), "inf");
    // Negative zero is not below zero, so it passes the domain check and keeps its sign.
    EXPECT_EQ(repr(call("sqrt", {fl(-0.0)})), "-0.0");
    EXPECT_RAISES_MSG(ov_type_TypeError, "can't convert str to float", call("sin", {ov_obj_new_str("1", 1)}));
}

TEST_F(Math, ToIntAndParts) {
    struct {
        const char *name;
        double arg;
        const char *want;
    } cases[] = {
        {"floor", -0.5, "-1"},
        {"floor", 2.0, "2"},
        {"ceil", 1.2, "2"},
        {"ceil", -1.5, "-1"},
        {"trunc", -1.7, "-1"},
        {"trunc", 1.9, "1"},
        {"floor", 1e10, "10000001024"},
        {"frexp", 8.0, "(0.5, 4)"},
        {"frexp", 0.0, "(0.0, 0)"},
        {"modf", 2.5, "(0.5, 2.0)"},
        {"modf", -1.25, "(-0.25, -1.0)"},
        {"isnan", NAN, "True"},
        {"isinf", -INFINITY, "True"},
        {"isfinite", INFINITY, "False"},
        {"isfinite", 1.0, "True"},
        {"isnan", 1.0, "False"},
    };
    for (const auto &c : cases) {
        // Comparing the repr checks the type too: floor must give "2", not "2.0". The negative
        // cases tell the roundings apart: floor takes -0.5 to -1, while ceil takes -1.5 to -1. For
        // 1e10, one single-precision unit is 1024, so the stored argument is already one unit off
        // and floor returns it exactly.
        EXPECT_EQ(repr(call(c.name, {fl(c.arg)})), c.want) << c.name << "(" << c.arg << ")";
    }
    for (const char *name : {"floor", "ceil", "trunc"}) {
        EXPECT_RAISES_MSG(ov_type_OverflowError, "can't convert inf to int", call(name, {fl(INFINITY)}));
        EXPECT_RAISES_MSG(ov_type_ValueError, "can't convert NaN to int", call(name, {fl(NAN)}));
    }
    // A float exponent is truncated, not rounded: 3.9 becomes 3 and gives 8.0, where 4 would give
    // 16.0.
    EXPECT_EQ(repr(call("ldexp", {fl(1.0), fl(3.9)})), "8.0");
    EXPECT_EQ(repr(call("ldexp", {fl(1.0), ov_obj_new_small_int(-2)})), "0.25");
    // An exponent far past the float range gives infinity instead of raising.
    EXPECT_EQ(repr(call("ldexp", {fl(1.0), ov_obj_new_small_int(1000000)})), "inf");
    // The expected value starts from the stored form of 1e-40, since boxing may already have
    // changed it; 1024 is 2 to the 10th.
    EXPECT_EQ(repr(call("ldexp", {fl(1e-40), ov_obj_new_small_int(10)})),
              repr(fl((double)ov_obj_float_value(fl(1e-40)) * 1024))); // a denormal scales exactly
    EXPECT_RAISES_MSG(ov_type_ValueError, "can't convert NaN to int", call("ldexp", {fl(1.0), fl(NAN)}));
}
