// Argument checking of built-ins: the signature count check, table-driven
// parsing (positionals, keywords, required rows, defaults, keyword-only
// rows, conversions, unknown and duplicated keywords) and every validator
// with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// The value goes straight into a small int with no big-integer fallback, so v must lie in the
// small-int range; the tests here stay between -4 and 9.
ov_obj_t I(int v) { return ov_obj_new_small_int(v); }
// Turns the text into a qstr object, which can serve as a string argument or as a keyword name, as
// the unknown keyword 'zz' does.
ov_obj_t Q(const char *s) { return ov_obj_new_qstr(qstr_from_str(s)); }

// "OK", or "Class: message" for what f raised.
template <typename F>
std::string outcome(F f) {
    // nlr_push returns 0 once the buffer is armed, and f runs. A raise inside f jumps back to the
    // same nlr_push, which then returns nonzero, so control lands below the block. nlr_pop belongs
    // to the normal path alone, because the jump has already unlinked the buffer.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return "OK";
    }
    ov_obj_t exc = nlr.ret_val;
    std::string out = qstr_str(ov_obj_get_type(exc)->name);
    ov_obj_t v = ov_obj_exception_get_value(exc);
    // The message is added just when the exception's value is a string. Without one the result is
    // the bare class name with no colon, so expected texts have to use the same form.
    if (ov_obj_is_str(v)) {
        size_t len;
        const uint8_t *d = ov_obj_str_get_data(v, &len);
        out += ": " + std::string((const char *)d, len);
    }
    return out;
}
// The lambda captures by reference, so what stmt writes, such as the parsed vals, is still there
// for the caller afterwards. The macro has one parameter: commas in stmt must sit inside
// parentheses.
#define OUTCOME(stmt) outcome([&] { stmt; })

class ArgCheckTest : public VmFixture {};

// Equal min and max select the "takes N" wording, while a range selects "missing" or "at most".
// The missing count is min less the arguments given: 0 given with min 2 reports 2. In the keyword
// row the positional count is right, so the refusal can come from the keyword alone.
// OV_OBJ_FUN_ARGS_MAX as max stands for no upper limit.
TEST_F(ArgCheckTest, SignatureCounts) {
    struct Case {
        size_t n_args, n_kw, min, max;
        bool kw;
        std::string want;
    } cases[] = {
        {2, 0, 2, 2, false, "OK"},
        {1, 0, 2, 2, false, "TypeError: function takes 2 positional arguments but 1 were given"},
        {3, 0, 2, 2, false, "TypeError: function takes 2 positional arguments but 3 were given"},
        {1, 1, 1, 1, false, "TypeError: function doesn't take keyword arguments"},
        {1, 1, 1, 3, true, "OK"},
        {0, 0, 2, 5, false, "TypeError: function missing 2 required positional arguments"},
        {6, 0, 2, 5, false, "TypeError: function expected at most 5 arguments, got 6"},
        {5, 0, 2, 5, false, "OK"},
        {1000, 0, 0, OV_OBJ_FUN_ARGS_MAX, false, "OK"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OUTCOME(ov_arg_check_num(c.n_args, c.n_kw, c.min, c.max, c.kw)), c.want)
            << c.n_args << " " << c.n_kw << " " << c.min << "-" << c.max;
    }
}

// def f(value, strip=True, sep=None, *, count=7): value required.
enum { ARG_value, ARG_strip, ARG_sep, ARG_count };
// Row order must match the ARG_ enum, since the enum indexes the parsed values, and positionals
// fill the rows in this order. Each default sets the union member that fits its row's kind. The
// required row has an empty default because parsing fails before one could be used.
const ov_arg_t allowed[] = {
    {OV_QSTR_value, OV_ARG_REQUIRED | OV_ARG_INT, {}},
    {OV_QSTR_strip, OV_ARG_BOOL, {.u_bool = true}},
    {OV_QSTR_sep, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    {OV_QSTR_count, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 7}},
};

// The parsed rows as "value strip sep count" (sep by kind: None, int or other).
std::string parse(std::vector<ov_obj_t> pos, std::vector<ov_obj_t> kw_pairs) {
    // The parser takes one flat array: positionals first, then alternating keys and values.
    // kw_pairs must therefore have even length, and half of it is the keyword count: {k_count,
    // I(3), k_sep, I(4)} has 4 entries and passes 2.
    std::vector<ov_obj_t> args = pos;
    args.insert(args.end(), kw_pairs.begin(), kw_pairs.end());
    // One slot per row of allowed; a fifth row would need a fifth slot. The slots are read after
    // an "OK" outcome and not after a raise.
    ov_arg_val_t vals[4];
    std::string r = OUTCOME(
        ov_arg_parse_all_kw_array(pos.size(), kw_pairs.size() / 2, args.data(), OV_ARRAY_SIZE(allowed), allowed, vals));
    if (r != "OK") {
        return r;
    }
    // A defaulted sep is read through u_obj as well, although the table sets u_rom_obj. The None
    // test comes first, so 'None' in the result covers both the default and a None that was
    // passed.
    ov_obj_t sep = vals[ARG_sep].u_obj;
    std::string sep_text = sep == ov_const_none       ? "None"
                           : ov_obj_is_small_int(sep) ? std::to_string(ov_obj_small_int_value(sep))
                                                      : "obj";
    return std::to_string(vals[ARG_value].u_int) + " " + (vals[ARG_strip].u_bool ? "T" : "F") + " " + sep_text + " " +
           std::to_string(vals[ARG_count].u_int);
}

// Results read as value, strip, sep, count: one positional 1 gives "1 T None 7", with the last
// three from defaults. Failures depend on how a row was hit. A keyword naming a row that a
// positional already filled counts as unexpected, whereas the same keyword passed twice counts as
// extra. A missing required row is reported even when other keywords are present.
TEST_F(ArgCheckTest, ParseTable) {
    ov_obj_t k_value = ov_obj_new_qstr(OV_QSTR_value), k_sep = ov_obj_new_qstr(OV_QSTR_sep);
    ov_obj_t k_count = ov_obj_new_qstr(OV_QSTR_count), k_strip = ov_obj_new_qstr(OV_QSTR_strip);
    struct Case {
        std::vector<ov_obj_t> pos, kw;
        std::string want;
    } cases[] = {
        {{I(1)}, {}, "1 T None 7"},                                // defaults, unconverted
        {{I(1), I(0), I(5)}, {}, "1 F 5 7"},                       // BOOL by truth
        {{ov_const_true, ov_const_empty_tuple}, {}, "1 F None 7"}, // INT of a bool; empty tuple is false
        {{I(1), I(1), Q("s")}, {}, "1 T obj 7"},                   // OBJ unchanged
        {{}, {k_value, I(2)}, "2 T None 7"},
        {{I(1)}, {k_count, I(3), k_sep, I(4)}, "1 T 4 3"}, // keyword order is free
        {{I(1), I(1), I(1)}, {k_count, ov_const_false}, "1 T 1 0"},
        {{I(1), I(1), I(1), I(1)}, {}, "TypeError: extra positional arguments given"}, // count is keyword-only
        {{}, {}, "TypeError: 'value' argument required"},
        {{}, {k_sep, I(1)}, "TypeError: 'value' argument required"},
        {{I(1)}, {Q("zz"), I(1)}, "TypeError: unexpected keyword argument 'zz'"},
        {{I(1)}, {k_value, I(1)}, "TypeError: unexpected keyword argument 'value'"}, // given twice
        {{I(1)}, {k_strip, I(1), k_strip, I(0)}, "TypeError: extra keyword arguments given"},
        {{Q("x")}, {}, "TypeError: can't convert str to int"},
        {{I(1)}, {k_count, ov_const_none}, "TypeError: can't convert NoneType to int"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse(c.pos, c.kw), c.want) << c.want;
    }
}

TEST_F(ArgCheckTest, ParseWithAHashMapAndNoKeywords) {
    // A keyword map built as a dictionary (as a ** call would pass it).
    ov_obj_t d = ov_obj_new_dict(0);
    ov_obj_dict_store(d, ov_obj_new_qstr(OV_QSTR_value), I(9));
    ov_obj_dict_store(d, ov_obj_new_qstr(OV_QSTR_count), I(1));
    ov_arg_val_t vals[4];
    ov_arg_parse_all(0, nullptr, ov_obj_dict_get_map(d), OV_ARRAY_SIZE(allowed), allowed, vals);
    EXPECT_EQ(vals[ARG_value].u_int, 9);
    EXPECT_EQ(vals[ARG_count].u_int, 1);
    EXPECT_TRUE(vals[ARG_strip].u_bool);

    // The dictionary still holds value and count, which parse without error, so the third key
    // alone causes the failure.
    ov_obj_dict_store(d, ov_obj_new_str("not a name", 10), I(1));
    EXPECT_EQ(OUTCOME(ov_arg_parse_all(0, nullptr, ov_obj_dict_get_map(d), OV_ARRAY_SIZE(allowed), allowed, vals)),
              "TypeError: unexpected keyword argument 'not a name'");

    // The address of a single object serves as a one-element argument array. vals is reused from
    // the parses above, so the 7 for count must be written from the row's default.
    ov_obj_t pos = I(4);
    ov_arg_parse_all(1, &pos, nullptr, OV_ARRAY_SIZE(allowed), allowed, vals); // no keyword map at all
    EXPECT_EQ(vals[ARG_value].u_int, 4);
    EXPECT_EQ(vals[ARG_count].u_int, 7);
}

// Bounds are inclusive: 3 passes a minimum of 3 and a maximum of 3. The name n becomes the first
// word of most messages. For the optional float, OV_NO_OBJECT selects the default, and that
// default is checked too, so -1.0 raises. NaN is refused although it compares false with both
// bounds. An index out of range raises IndexError, where the other range checks raise ValueError.
TEST_F(ArgCheckTest, Validators) {
    qstr n = OV_QSTR_value;
    // 2.5 and the other floats compared for equality here are exact in binary, so EXPECT_EQ needs
    // no tolerance.
    ov_obj_t f = ov_obj_new_float(2.5f);
    struct Case {
        // Checks that return a value compare it inside the lambda, so such a row tests both the
        // result and the absence of a raise. The lambdas hold n and f by reference and must run
        // before this test returns.
        std::function<void()> check;
        std::string want;
    } cases[] = {
        {[&] { EXPECT_EQ(ov_arg_validate_int_min(3, 3, n), 3); }, "OK"},
        {[&] { ov_arg_validate_int_min(2, 3, n); }, "ValueError: value must be >= 3"},
        {[&] { EXPECT_EQ(ov_arg_validate_int_max(3, 3, n), 3); }, "OK"},
        {[&] { ov_arg_validate_int_max(4, 3, n); }, "ValueError: value must be <= 3"},
        {[&] { EXPECT_EQ(ov_arg_validate_int_range(-1, -1, 1, n), -1); }, "OK"},
        {[&] { ov_arg_validate_int_range(2, -1, 1, n); }, "ValueError: value must be -1-1"},
        {[&] { ov_arg_validate_int_range(-2, 0, 255, n); }, "ValueError: value must be 0-255"},
        {[&] { EXPECT_EQ(ov_arg_validate_float_range(1.0f, 0, 1, n), 1.0f); }, "OK"},
        {[&] { ov_arg_validate_float_range(1.5f, 0, 1, n); }, "ValueError: value must be 0-1"},
        {[&] { ov_arg_validate_float_range(NAN, 0, 1, n); }, "ValueError: value must be 0-1"},
        {[&] { EXPECT_EQ(ov_arg_validate_obj_float_range(I(2), 0, 3, n), 2.0f); }, "OK"},
        {[&] { ov_arg_validate_obj_float_range(f, 0, 2, n); }, "ValueError: value must be 0-2"},
        {[&] { ov_arg_validate_obj_float_range(Q("x"), 0, 2, n); }, "TypeError: value must be of type float, not str"},
        {[&] { EXPECT_EQ(ov_arg_validate_obj_float_non_negative(OV_NO_OBJECT, 0.25f, n), 0.25f); }, "OK"},
        {[&] { EXPECT_EQ(ov_arg_validate_obj_float_non_negative(f, 0.25f, n), 2.5f); }, "OK"},
        {[&] { ov_arg_validate_obj_float_non_negative(I(-1), 0.25f, n); }, "ValueError: value must be >= 0"},
        {[&] { ov_arg_validate_obj_float_non_negative(OV_NO_OBJECT, -1.0f, n); }, "ValueError: value must be >= 0"},
        {[&] { EXPECT_EQ(ov_arg_validate_type_float(ov_const_true, n), 1.0f); }, "OK"},
        {[&] { ov_arg_validate_type_float(ov_const_none, n); }, "TypeError: value must be of type float, not NoneType"},
        {[&] { EXPECT_EQ(ov_arg_validate_type_int(I(-4), n), -4); }, "OK"},
        {[&] { ov_arg_validate_type_int(f, n); }, "TypeError: value must be of type int, not float"},
        {[&] { ov_arg_validate_type(ov_const_empty_tuple, &ov_type_tuple, n); }, "OK"},
        {[&] { ov_arg_validate_type(I(1), &ov_type_tuple, n); }, "TypeError: value must be of type tuple, not int"},
        {[&] { ov_arg_validate_type_or_none(ov_const_none, &ov_type_tuple, n); }, "OK"},
        {[&] { ov_arg_validate_type_or_none(ov_const_empty_tuple, &ov_type_tuple, n); }, "OK"},
        {[&] { ov_arg_validate_type_or_none(Q("s"), &ov_type_tuple, n); },
         "TypeError: value must be of type tuple or None, not str"},
        {[&] { EXPECT_EQ(ov_arg_validate_length(4, 4, n), 4u); }, "OK"},
        {[&] { ov_arg_validate_length(3, 4, n); }, "ValueError: value length must be 4"},
        {[&] { ov_arg_validate_length_min(2, 3, n); }, "ValueError: value length must be >= 3"},
        {[&] { ov_arg_validate_length_max(4, 3, n); }, "ValueError: value length must be <= 3"},
        {[&] { ov_arg_validate_length_range(3, 1, 3, n); }, "OK"},
        {[&] { ov_arg_validate_length_range(0, 1, 3, n); }, "ValueError: value length must be 1-3"},
        {[&] { EXPECT_EQ(ov_arg_validate_index_range(0, 0, 7, n), 0); }, "OK"},
        {[&] { ov_arg_validate_index_range(8, 0, 7, n); }, "IndexError: value out of range"},
        {[&] { ov_arg_error_invalid(n); }, "ValueError: Invalid value"},
        {[&] { ov_arg_error_in_use(n); }, "ValueError: value in use"},
        {[&] { ov_arg_error_init_failed(&ov_type_RuntimeError, n); }, "RuntimeError: value init failed"},
        {[&] { ov_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(c.check), c.want);
    }
}

} // namespace
