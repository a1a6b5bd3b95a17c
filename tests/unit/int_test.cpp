// Integers of both forms: the CPython oracle table (data/int_cases.txt, made
// by data/gen_int_cases.py) for every operator, radix conversion both ways,
// int(text, base), bit_length, to_bytes and from_bytes; then the rules
// CPython does not decide: demotion exactly at the small range's edges,
// the shared int/float hash, machine-word conversions, the parser's folding
// and literals, and what bad input raises.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "py/mpz.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

class IntTest : public VmFixture {
  protected:
    // The 100,000-digit case needs 332190 bits, about 41.5 KB, for its value alone, besides the
    // working space for parsing.
    size_t heap_bytes() const override { return 256 * 1024; }
};

// Print sink for ov_print_t: data is the std::string that the caller put in the struct's first
// field, and it must outlive the printing.
void append_to_string(void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }

std::string repr(ov_obj_t o) {
    std::string out;
    ov_print_t p = {&out, append_to_string};
    ov_obj_print_helper(&p, o, PRINT_REPR);
    return out;
}

// Two lowercase digits a byte, high half first, which is the form the oracle table uses for bytes;
// 0x0A gives "0a".
std::string hex_of(const uint8_t *d, size_t n) {
    static const char *x = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += x[d[i] >> 4];
        s += x[d[i] & 15];
    }
    return s;
}

// Inverse of hex_of. Empty text gives an empty string, and an odd last digit is ignored because
// the loop needs a full pair.
std::string unhex(const std::string &h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    }
    return s;
}

// An int from decimal text.
ov_obj_t N(const std::string &s) { return ov_parse_num_integer(s.data(), s.size(), 10, nullptr); }

// The length test has to come first, since std::stoll throws on text beyond 64 bits. The longest
// text in the range, "-1073741824", has 11 characters, and any integer of that length fits a long
// long.
bool fits_small_text(const std::string &dec) {
    // Decimal text of a value inside [-2^30, 2^30).
    if (dec.size() > 11) {
        return false;
    }
    long long v = std::stoll(dec);
    return v >= OV_SMALL_INT_MIN && v <= OV_SMALL_INT_MAX;
}

// The text of what f gave: a result rendered by `render`, or "E:Class".
template <typename F, typename R>
std::string run(F f, R render) {
    // nlr_push returns 0 on the first pass and non-zero when f raises, with the exception in
    // ret_val. Only the normal path pops. The pop comes before render, so an exception raised
    // while rendering is not taken for a result of f.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t r = f();
        nlr_pop();
        return render(r);
    }
    return std::string("E:") + qstr_str(ov_obj_get_type(nlr.ret_val)->name);
}

// An exception whose value is not a str gives empty text, so raised() then returns the class name
// followed by a colon and a space, as in "ValueError: ".
std::string exc_message(ov_obj_t exc) {
    ov_obj_t v = ov_obj_exception_get_value(exc);
    if (!ov_obj_is_str(v)) {
        return "";
    }
    size_t len;
    const uint8_t *d = ov_obj_str_get_data(v, &len);
    return std::string((const char *)d, len);
}

// "Class: message" of what stmt raised, or "ok".
template <typename F>
std::string raised(F f) {
    // Same guard as in run(), but the value f returns is dropped: only whether and what it raised
    // counts.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return "ok";
    }
    return std::string(qstr_str(ov_obj_get_type(nlr.ret_val)->name)) + ": " + exc_message(nlr.ret_val);
}

// An int rendered as decimal, checking the demotion rule on the way: a
// value in the small range is never an int object.
std::string int_text(ov_obj_t r, std::string *fault) {
    // Comparisons give the bool constants, which have to be taken out before the type test below,
    // as they are neither small ints nor ov_type_int objects.
    if (r == ov_const_true || r == ov_const_false) {
        return r == ov_const_true ? "True" : "False";
    }
    if (!ov_obj_is_small_int(r) && !ov_obj_is_type(r, &ov_type_int)) {
        return "not an int: " + repr(r);
    }
    std::string s = repr(r);
    // The printed text of an undemoted value is the same as that of a right one: an int object
    // holding 5 also prints "5". The representation is therefore reported through fault, apart
    // from the returned text.
    if (ov_obj_is_type(r, &ov_type_int) && fits_small_text(s)) {
        *fault = "undemoted " + s;
    }
    return s;
}

// The names are the operator fields of the table's "b" lines, so a new operator in the table needs
// an entry here.
const struct {
    const char *name;
    ov_binary_op_t op;
} kBinaryOps[] = {
    {"+", OV_BINARY_OP_ADD},           {"-", OV_BINARY_OP_SUBTRACT},    {"*", OV_BINARY_OP_MULTIPLY},
    {"//", OV_BINARY_OP_FLOOR_DIVIDE}, {"%", OV_BINARY_OP_MODULO},      {"divmod", OV_BINARY_OP_DIVMOD},
    {"&", OV_BINARY_OP_AND},           {"|", OV_BINARY_OP_OR},          {"^", OV_BINARY_OP_XOR},
    {"<<", OV_BINARY_OP_LSHIFT},       {">>", OV_BINARY_OP_RSHIFT},     {"**", OV_BINARY_OP_POWER},
    {"<", OV_BINARY_OP_LESS},          {"<=", OV_BINARY_OP_LESS_EQUAL}, {"==", OV_BINARY_OP_EQUAL},
    {"!=", OV_BINARY_OP_NOT_EQUAL},    {">", OV_BINARY_OP_MORE},        {">=", OV_BINARY_OP_MORE_EQUAL},
};

ov_binary_op_t binary_op_named(const std::string &name) {
    for (auto &e : kBinaryOps) {
        if (name == e.name) {
            return e.op;
        }
    }
    // ADD is returned only so that the caller can go on; the recorded failure already fails the
    // test.
    ADD_FAILURE() << "unknown operator " << name;
    return OV_BINARY_OP_ADD;
}

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) {
        f.push_back(part);
    }
    // std::getline yields no field after a final tab, yet an empty last field is a valid wanted
    // result, such as the hex of zero bytes. The line "a", tab, "b", tab must give three fields,
    // not two.
    if (!line.empty() && line.back() == '\t') {
        f.push_back("");
    }
    return f;
}

// The path is built from the source file's own, so the table is found whatever the working
// directory is, as long as the source tree is still where it was compiled.
std::string data_path() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/int_cases.txt";
}

// One line of the oracle table; returns "" when it agrees.
std::string check_case(const std::vector<std::string> &f) {
    // f[0] picks the kind, the operands follow and the wanted text comes last. A line such as b,
    // //, -7, 2, -4 calls FLOOR_DIVIDE on -7 and 2 and wants "-4". Each line must carry all the
    // fields that its kind reads. An expected exception is written as "E:" and its class name.
    std::string fault;
    std::string got;
    std::string want;
    const std::string &kind = f[0];
    if (kind == "b") {
        ov_binary_op_t op = binary_op_named(f[1]);
        want = f[4];
        // The operands are parsed inside the guarded call, so an exception from N() becomes an
        // "E:" text as well and does not escape the test.
        got = run([&] { return ov_binary_op(op, N(f[2]), N(f[3])); },
                  [&](ov_obj_t r) {
                      // divmod is compared as quotient, space, remainder: -7 by 2 gives "-4 1".
                      // Both parts go through int_text, so each is checked for demotion.
                      if (ov_obj_is_type(r, &ov_type_tuple)) {
                          size_t n;
                          ov_obj_t *items;
                          ov_obj_tuple_get(r, &n, &items);
                          return int_text(items[0], &fault) + " " + int_text(items[1], &fault);
                      }
                      return int_text(r, &fault);
                  });
    } else if (kind == "u") {
        // Any name other than "neg" and "inv" is taken as the absolute value.
        ov_unary_op_t op = f[1] == "neg" ? OV_UNARY_OP_NEGATIVE : f[1] == "inv" ? OV_UNARY_OP_INVERT : OV_UNARY_OP_ABS;
        want = f[3];
        got = run([&] { return ov_unary_op(op, N(f[2])); }, [&](ov_obj_t r) { return int_text(r, &fault); });
    } else if (kind == "s") {
        want = f[3];
        got = run([&] { return N(f[2]); },
                  [&](ov_obj_t r) {
                      // Eight bytes hold seven characters and the terminator. Longer results make
                      // the formatter put another buffer in buf and its size in size, so the table
                      // covers both ways.
                      char stack_buf[8];
                      char *buf = stack_buf;
                      size_t size = sizeof stack_buf;
                      size_t len;
                      char *s = ov_obj_int_formatted(&buf, &size, &len, r, (unsigned)std::stoi(f[1]), nullptr, 'a', 0);
                      // The formatter reports a length and also ends the text with a zero byte;
                      // the two must agree.
                      if (strlen(s) != len) {
                          fault = "length disagrees";
                      }
                      return std::string(s, len);
                  });
    } else if (kind == "p") {
        // The text is stored as hex so that tabs, line ends and other odd bytes can be tested
        // without breaking the tab-separated line.
        std::string text = unhex(f[2]);
        want = f[3];
        got = run([&] { return ov_parse_num_integer(text.data(), text.size(), std::stoi(f[1]), nullptr); },
                  [&](ov_obj_t r) { return int_text(r, &fault); });
    } else if (kind == "t") {
        want = f[5];
        got = run(
            [&] {
                // The argument array holds two positional values, length and byte order, then one
                // keyword as a name and value pair. That is why the call below says 2 and 1 for
                // four slots.
                ov_obj_t meth = ov_load_attr(N(f[1]), OV_QSTR_to_bytes);
                ov_obj_t args[4] = {N(f[2]), ov_obj_new_qstr(qstr_from_str(f[3].c_str())),
                                    ov_obj_new_qstr(OV_QSTR_signed), ov_obj_new_bool(f[4] == "1")};
                return ov_call_function_n_kw(meth, 2, 1, args);
            },
            [&](ov_obj_t r) {
                size_t len;
                const uint8_t *d = ov_obj_str_get_data(r, &len);
                return hex_of(d, len);
            });
    } else if (kind == "f") {
        std::string data = unhex(f[1]);
        want = f[3];
        got = run(
            [&] {
                // The method is loaded from the type itself, not from an instance, so this also
                // covers the class-level lookup.
                ov_obj_t meth = ov_load_attr(ov_obj_from_ptr(&ov_type_int), OV_QSTR_from_bytes);
                ov_obj_t args[2] = {ov_obj_new_bytes((const uint8_t *)data.data(), data.size()),
                                    ov_obj_new_qstr(qstr_from_str(f[2].c_str()))};
                return ov_call_function_n_kw(meth, 2, 0, args);
            },
            [&](ov_obj_t r) { return int_text(r, &fault); });
    } else if (kind == "l") {
        want = f[2];
        got = run([&] { return N(f[1]); }, [&](ov_obj_t r) { return std::to_string(ov_obj_int_bit_length(r)); });
    } else if (kind == "h") {
        want = f[2];
        // The hash comes back as an object, so it too must be an int in its demoted form.
        got = run([&] { return ov_obj_hash(N(f[1])); }, [&](ov_obj_t r) { return int_text(r, &fault); });
    } else {
        return "unknown case kind";
    }
    // Checked before the texts are compared, because an undemoted result can print exactly what is
    // wanted.
    if (!fault.empty()) {
        return fault;
    }
    if (got != want) {
        // Both sides are cut to 200 characters for the report only; the comparison above used the
        // full texts.
        return "got " + got.substr(0, 200) + ", want " + want.substr(0, 200);
    }
    return "";
}

TEST_F(IntTest, AgreesWithTheOracleTable) {
    std::ifstream in(data_path());
    ASSERT_TRUE(in) << "missing " << data_path();
    std::string line;
    size_t cases = 0;
    size_t failures = 0;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> f = split_tabs(line);
        std::string why = check_case(f);
        ++cases;
        // The increment stands behind the && so that every failing line is counted, while only the
        // first 25 are printed in full.
        if (!why.empty() && ++failures <= 25) {
            ADD_FAILURE() << line.substr(0, 300) << "\n  " << why;
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << cases;
    // An empty or cut-off table would otherwise pass without testing much.
    EXPECT_GT(cases, 1000u);
}

// --- the small range's edges --------------------------------------------------------

TEST_F(IntTest, PromotesAndDemotesExactlyAtTheSmallRangeEdges) {
    ov_obj_t max = ov_obj_new_small_int(OV_SMALL_INT_MAX);
    ov_obj_t min = ov_obj_new_small_int(OV_SMALL_INT_MIN);
    ov_obj_t one = ov_obj_new_small_int(1);
    ov_obj_t above = ov_binary_op(OV_BINARY_OP_ADD, max, one);
    EXPECT_TRUE(ov_obj_is_type(above, &ov_type_int));
    EXPECT_EQ(repr(above), "1073741824");
    // This compares the object words, not the numbers. A small int carries its value in the word,
    // so an int object that still held 1073741823 would fail here.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_SUBTRACT, above, one), max); // small again
    ov_obj_t below = ov_binary_op(OV_BINARY_OP_SUBTRACT, min, one);
    EXPECT_EQ(repr(below), "-1073741825");
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_ADD, below, one), min);
    // The small operand is on the left here and the int object on the right: 1 + -1073741825 lands
    // exactly on the lower edge.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_INPLACE_ADD, one, below), ov_obj_new_small_int(OV_SMALL_INT_MIN));

    // The smallest small int's negation, absolute value and quotient by -1.
    EXPECT_EQ(repr(ov_unary_op(OV_UNARY_OP_NEGATIVE, min)), "1073741824");
    EXPECT_EQ(repr(ov_unary_op(OV_UNARY_OP_ABS, min)), "1073741824");
    ov_obj_t m1 = ov_obj_new_small_int(-1);
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_FLOOR_DIVIDE, min, m1)), "1073741824");
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_DIVMOD, min, m1)), "(1073741824, 0)");
    // The range has one more negative value than positive ones, so the first negation leaves it
    // with 1073741824 and the second must come back to the small form.
    EXPECT_EQ(ov_unary_op(OV_UNARY_OP_NEGATIVE, ov_unary_op(OV_UNARY_OP_NEGATIVE, min)), min);

    // Multiplication and power leave the range through the 64-bit product.
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_MULTIPLY, max, max)), "1152921502459363329");
    // 3^40 is above the largest signed 64-bit value, 9223372036854775807, though below 2^64, so a
    // signed 64-bit result would show up as a wrong number.
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_POWER, ov_obj_new_small_int(3), ov_obj_new_small_int(40))),
              "12157665459056928801");
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_LSHIFT, one, ov_obj_new_small_int(40))), "1099511627776");
    // -1 shifted by 30 is -2^30, the lowest small int, so the result must be small even though the
    // same shift of 1 would not be.
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_LSHIFT, m1, ov_obj_new_small_int(30))), "-1073741824");
    EXPECT_TRUE(ov_obj_is_small_int(ov_binary_op(OV_BINARY_OP_LSHIFT, m1, ov_obj_new_small_int(30))));

    // Constructors: small exactly when the value fits.
    EXPECT_TRUE(ov_obj_is_small_int(ov_obj_new_int(OV_SMALL_INT_MAX)));
    EXPECT_EQ(repr(ov_obj_new_int(INT32_MIN)), "-2147483648");
    // The unsigned constructor must not read this bit pattern as -1.
    EXPECT_EQ(repr(ov_obj_new_int_from_uint(0xFFFFFFFFu)), "4294967295");
    EXPECT_TRUE(ov_obj_is_small_int(ov_obj_new_int_from_uint(0x3FFFFFFFu)));
    // 0x3FFFFFFF is 2^30 - 1, the last small value, and 0x40000000 is the first one past it.
    EXPECT_FALSE(ov_obj_is_small_int(ov_obj_new_int_from_uint(0x40000000u)));
    EXPECT_EQ(repr(ov_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(repr(ov_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
}

TEST_F(IntTest, MixesWithFloatsBoolsAndSequences) {
    ov_obj_t big = N("1099511627776"); // 2**40
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_ADD, big, ov_const_true)), "1099511627777");
    // 2^40 is a power of two and so exact in a single float, which lets equality hold with the
    // operands in either order.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, big, ov_obj_new_float(1099511627776.0f)), ov_const_true);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, ov_obj_new_float(1099511627776.0f), big), ov_const_true);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, big, ov_obj_new_small_int(0)), ov_const_false);
    ov_obj_t q = ov_binary_op(OV_BINARY_OP_TRUE_DIVIDE, big, ov_obj_new_small_int(4));
    ASSERT_TRUE(ov_obj_is_float(q));
    EXPECT_EQ(ov_obj_float_value(q), 274877906944.0f);
    // 2 ** -1 is the float power.
    ov_obj_t half = ov_binary_op(OV_BINARY_OP_POWER, ov_obj_new_small_int(2), ov_obj_new_small_int(-1));
    ASSERT_TRUE(ov_obj_is_float(half));
    EXPECT_EQ(ov_obj_float_value(half), 0.5f);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_POWER, ov_obj_new_small_int(0), ov_obj_new_small_int(0)),
              ov_obj_new_small_int(1));
    // A big repeat count is a MemoryError or OverflowError, never a crash.
    std::string r = raised([&] { ov_binary_op(OV_BINARY_OP_MULTIPLY, big, ov_obj_new_qstr(qstr_from_str("ab"))); });
    // Either class is accepted. rfind with position 0 matches only at the start, so this is a
    // prefix test that leaves the message open.
    EXPECT_TRUE(r.rfind("OverflowError", 0) == 0 || r.rfind("MemoryError", 0) == 0) << r;
    EXPECT_EQ(raised([&] { ov_binary_op(OV_BINARY_OP_ADD, big, ov_const_none); }).substr(0, 9), "TypeError");
}

// --- hashing ----------------------------------------------------------------------------

TEST_F(IntTest, IntegralFloatsHashLikeTheEqualInt) {
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            1073741824.0f,
                            -1073741824.0f,
                            2147483648.0f,
                            -2147483648.0f,
                            4294967296.0f,
                            1099511627776.0f,
                            -1099511627776.0f,
                            3.0e12f,
                            -7.5e15f,
                            1.0e30f,
                            16777217.0f * 256.0f,
                            2.5e9f,
                            -3.9e9f};
    for (float f : values) {
        // Equal numbers must hash alike, or 1 and 1.0 would not find the same dictionary entry.
        // The hashes are compared as object words.
        ov_obj_t as_int = ov_obj_new_int_from_float(f);
        EXPECT_EQ(ov_obj_int_hash_of_float(f), ov_obj_hash(as_int)) << f;
    }
    // Non-integral floats hash like their integer part; NaN and infinities do not raise.
    EXPECT_EQ(ov_obj_int_hash_of_float(2.75f), ov_obj_new_small_int(2));
    EXPECT_EQ(ov_obj_int_hash_of_float(NAN), ov_obj_new_small_int(0));
    EXPECT_EQ(ov_obj_int_hash_of_float(-INFINITY), ov_obj_new_small_int(0));
    // An int object holding a small value hashes like the small int.
    ov_obj_int_t *o = ov_obj_int_new_mpz();
    // Filling the mpz directly goes round the demotion that normal results get. Hash and equality
    // must still treat such an object as the number it holds.
    mpz_set_from_int(&o->mpz, -12345);
    EXPECT_EQ(ov_obj_hash(ov_obj_from_ptr(o)), ov_obj_new_small_int(-12345));
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, ov_obj_from_ptr(o), ov_obj_new_small_int(-12345)), ov_const_true);
}

// --- machine words ------------------------------------------------------------------------

TEST_F(IntTest, ConvertsToMachineWords) {
    // The checked conversion takes -(2^31 - 1) to 2^31 - 1, so even INT32_MIN is refused. The
    // truncating one keeps the low 32 bits as a signed value: 4294967297 is 2^32 + 1 and gives 1,
    // and 2^64 - 1 gives -1.
    const struct {
        const char *text;
        const char *checked; // ov_obj_get_int, or the error
        ov_int_t truncated;
    } cases[] = {
        {"2147483647", "2147483647", 2147483647},
        {"-2147483647", "-2147483647", -2147483647},
        {"-2147483648", "OverflowError: overflow converting long int to machine word", INT32_MIN},
        {"2147483648", "OverflowError: overflow converting long int to machine word", INT32_MIN},
        {"4294967297", "OverflowError: overflow converting long int to machine word", 1},
        {"-4294967297", "OverflowError: overflow converting long int to machine word", -1},
        {"18446744073709551615", "OverflowError: overflow converting long int to machine word", -1},
    };
    for (auto &c : cases) {
        ov_obj_t v = N(c.text);
        std::string got;
        // got is set only if the conversion returns; otherwise r holds the error text, and the
        // next line picks whichever applies.
        std::string r = raised([&] { got = std::to_string(ov_obj_get_int(v)); });
        EXPECT_EQ(r == "ok" ? got : r, c.checked) << c.text;
        EXPECT_EQ(ov_obj_get_int_truncated(v), c.truncated) << c.text;
    }
    // The low 32 bits of 2^32 are zero, so a truncating conversion would turn this into the valid
    // index 0 of a three-item tuple.
    EXPECT_EQ(raised([&] { ov_get_index(&ov_type_tuple, 3, N("4294967296"), false); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(ov_obj_int_sign(N("-99999999999")), -1);
    EXPECT_EQ(ov_obj_int_sign(ov_obj_new_small_int(0)), 0);
    EXPECT_EQ(ov_obj_int_as_float_impl(N("-1099511627776")), -1099511627776.0f);
}

TEST_F(IntTest, FromFloatTruncatesTowardZeroAndRefusesNanAndInfinity) {
    EXPECT_EQ(ov_obj_new_int_from_float(3.9f), ov_obj_new_small_int(3));
    EXPECT_EQ(ov_obj_new_int_from_float(-3.9f), ov_obj_new_small_int(-3));
    EXPECT_EQ(ov_obj_new_int_from_float(-0.5f), ov_obj_new_small_int(0));
    EXPECT_EQ(ov_obj_new_int_from_float(1.5f), ov_obj_new_small_int(1));
    // -2^30 is still small, while +2^30 on the next line is the first positive value that is not.
    EXPECT_EQ(ov_obj_new_int_from_float(-1073741824.0f), ov_obj_new_small_int(OV_SMALL_INT_MIN));
    EXPECT_EQ(repr(ov_obj_new_int_from_float(1073741824.0f)), "1073741824");
    // The single nearest to -1e20 is -100000002004087734272, and the conversion must give all of
    // its digits, not the rounded decimal.
    EXPECT_EQ(repr(ov_obj_new_int_from_float(-1.0e20f)), "-100000002004087734272");
    EXPECT_EQ(repr(ov_obj_new_int_from_float(3.4028235e38f)), "340282346638528859811704183484516925440");
    // The two non-finite cases differ in class: NaN is a ValueError and infinity an OverflowError,
    // whose message does not show the sign.
    EXPECT_EQ(raised([] { ov_obj_new_int_from_float(NAN); }), "ValueError: can't convert NaN to int");
    EXPECT_EQ(raised([] { ov_obj_new_int_from_float(-INFINITY); }), "OverflowError: can't convert inf to int");
}

// --- int() ----------------------------------------------------------------------------------

TEST_F(IntTest, ConstructorRules) {
    // Calls the type's make_new slot directly with positional arguments only, the keyword count
    // being 0. The argument list needs to live just until that call returns.
    auto make = [](std::initializer_list<ov_obj_t> args) {
        return OV_OBJ_TYPE_GET_SLOT(&ov_type_int, make_new)(&ov_type_int, args.size(), 0, args.begin());
    };
    auto str = [](const char *s) { return ov_obj_new_str(s, strlen(s)); };
    EXPECT_EQ(make({}), ov_obj_new_small_int(0));
    EXPECT_EQ(make({ov_const_true}), ov_obj_new_small_int(1));
    EXPECT_EQ(make({ov_obj_new_float(-7.9f)}), ov_obj_new_small_int(-7));
    EXPECT_EQ(repr(make({str("  -123456789012345678901234567890 ")})), "-123456789012345678901234567890");
    EXPECT_EQ(repr(make({ov_obj_new_bytes((const uint8_t *)"42", 2)})), "42");
    // In base 36 each z is 35, so the value is 35 * 36 + 35 = 1295.
    EXPECT_EQ(repr(make({str("zz"), ov_obj_new_small_int(36)})), "1295");
    // Base 0 takes the base from the prefix, and underscores between digits are accepted. The
    // value is 2^64, well past the small range.
    EXPECT_EQ(repr(make({str("0x1_0000_0000_0000_0000"), ov_obj_new_small_int(0)})), "18446744073709551616");
    // Bases outside 2 to 36 are refused, apart from 0. With base 0, "012" fails because a leading
    // zero is not a prefix. The two long texts put the bad characters in numbers beyond the small
    // range, where the parser must be just as strict.
    const struct {
        const char *text;
        int base;
        const char *error;
    } bad[] = {
        {"12", 1, "ValueError: base must be 2-36"},
        {"12", 37, "ValueError: base must be 2-36"},
        {"12", -1, "ValueError: base must be 2-36"},
        {"012", 0, "ValueError: invalid syntax for integer with base 0"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"9"
         "9999999999999999999999999",
         8, "ValueError: invalid syntax for integer with base 8"},
        {"1234567890123456789012345 x", 10, "ValueError: invalid syntax for integer with base 10"},
    };
    for (auto &c : bad) {
        EXPECT_EQ(raised([&] { make({str(c.text), ov_obj_new_small_int(c.base)}); }), c.error) << c.text;
    }
    // A base goes only with text: an int as the first argument is refused even though it would
    // convert by itself.
    EXPECT_EQ(raised([&] {
                  make({ov_obj_new_small_int(5), ov_obj_new_small_int(10)});
              }),
              "TypeError: can't convert int to int");
    EXPECT_EQ(raised([&] { make({ov_const_none}); }), "TypeError: can't convert NoneType to int");
    EXPECT_EQ(raised([&] { make({ov_obj_new_float(NAN)}); }), "ValueError: can't convert NaN to int");
}

TEST_F(IntTest, LongTextParsesAndPrintsBack) {
    // 100,000 digits: quadratic but bounded work.  (10^99999 + 7 has the low
    // 32 bits of 7 + 10^99999 mod 2^32, which is 0: 10^k has k factors of 2.)
    std::string digits(100000, '0');
    digits[0] = '1';
    digits.back() = '7';
    ov_obj_t v = ov_parse_num_integer(digits.data(), digits.size(), 10, nullptr);
    // 99999 * log2(10) is about 332189.49, so the value needs 332190 bits.
    EXPECT_EQ(ov_obj_int_bit_length(v), 332190u);
    EXPECT_EQ(ov_obj_hash(v), ov_obj_new_small_int(7));
    // And a long text back, digit for digit.
    std::string text(20000, '3');
    // The sign replaces the first digit, leaving 19,999 threes. Comparing the whole text checks
    // parsing and printing together.
    text[0] = '-';
    EXPECT_EQ(repr(ov_parse_num_integer(text.data(), text.size(), 10, nullptr)), text);
}

// --- bit_length, to_bytes, from_bytes ------------------------------------------------------

ov_obj_t call_method(ov_obj_t self, qstr name, std::initializer_list<ov_obj_t> args, size_t n_kw = 0) {
    // args holds the positional values first, then n_kw pairs of name and value. Each pair takes
    // two slots, so four entries with n_kw 1 mean two positional arguments. The list must hold at
    // least 2 * n_kw entries.
    ov_obj_t meth = ov_load_attr(self, name);
    return ov_call_function_n_kw(meth, args.size() - 2 * n_kw, n_kw, args.begin());
}

TEST_F(IntTest, ToBytesRangeRule) {
    ov_obj_t little = ov_obj_new_qstr(OV_QSTR_little);
    ov_obj_t sgn = ov_obj_new_qstr(OV_QSTR_signed);
    // The mended rule: an unsigned conversion never takes a negative value,
    // whatever the length.
    for (int len : {1, 4, 5, 8}) {
        // The lengths lie below, at, just above and at twice the 32-bit word.
        EXPECT_EQ(raised([&] {
                      call_method(ov_obj_new_small_int(-1), OV_QSTR_to_bytes, {ov_obj_new_small_int(len), little});
                  }),
                  "OverflowError: value must fit in " + std::to_string(len) + " byte(s)");
    }
    // With signed=True the same -1 is allowed and fills both bytes with its two's complement
    // pattern.
    EXPECT_EQ(repr(call_method(ov_obj_new_small_int(-1), OV_QSTR_to_bytes,
                               {ov_obj_new_small_int(2), little, sgn, ov_const_true}, 1)),
              "b'\\xff\\xff'");
    // With no arguments the length is 1, so 255 is the largest value that fits and 256 on the next
    // line is refused.
    EXPECT_EQ(repr(call_method(ov_obj_new_small_int(255), OV_QSTR_to_bytes, {})), "b'\\xff'");
    EXPECT_EQ(raised([&] { call_method(ov_obj_new_small_int(256), OV_QSTR_to_bytes, {}); }),
              "OverflowError: value must fit in 1 byte(s)");
    // Nothing follows the colon because this error carries no message text.
    EXPECT_EQ(raised([&] { call_method(ov_obj_new_small_int(1), OV_QSTR_to_bytes, {ov_obj_new_small_int(-1)}); }),
              "ValueError: ");
    // The name "int" stands in for any string that is neither "little" nor "big".
    EXPECT_EQ(raised([&] {
                  call_method(ov_obj_new_small_int(1), OV_QSTR_to_bytes,
                              {ov_obj_new_small_int(1), ov_obj_new_qstr(OV_QSTR_int)});
              }),
              "ValueError: Invalid byteorder");
}

TEST_F(IntTest, FromBytesAndBitLength) {
    ov_obj_t cls = ov_obj_from_ptr(&ov_type_int);
    uint8_t ff[8];
    memset(ff, 0xFF, sizeof ff);
    EXPECT_EQ(repr(call_method(cls, OV_QSTR_from_bytes, {ov_obj_new_bytes(ff, 8), ov_obj_new_qstr(OV_QSTR_little)})),
              "18446744073709551615");
    // Only unsigned input is supported, so signed=True must raise and not quietly give 255.
    EXPECT_EQ(raised([&] {
                  call_method(cls, OV_QSTR_from_bytes,
                              {ov_obj_new_bytes(ff, 1), ov_obj_new_qstr(OV_QSTR_big), ov_obj_new_qstr(OV_QSTR_signed),
                               ov_const_true},
                              1);
              }),
              "NotImplementedError: signed=True");
    // The length is that of the magnitude: 2^30 is a one followed by 30 zeros, 31 bits, and the
    // sign adds nothing. Zero has length 0.
    EXPECT_EQ(call_method(ov_obj_new_small_int(OV_SMALL_INT_MIN), OV_QSTR_bit_length, {}), ov_obj_new_small_int(31));
    EXPECT_EQ(call_method(ov_obj_new_small_int(0), OV_QSTR_bit_length, {}), ov_obj_new_small_int(0));
}

// --- formatting ------------------------------------------------------------------------------

TEST_F(IntTest, FormatsWithPrefixAndGrouping) {
    // base_char gives the case of the digits above 9, and comma the grouping character, 0 meaning
    // none. Decimal digits are grouped by three, those of bases 2 and 16 by four. Counting starts
    // from the right, so "123" gets no separator, and the sign goes before the prefix.
    const struct {
        const char *value;
        unsigned base;
        const char *prefix;
        char base_char;
        char comma;
        const char *want;
    } cases[] = {
        {"1234567", 10, nullptr, 'a', ',', "1,234,567"},
        {"-1234567", 10, nullptr, 'a', ',', "-1,234,567"},
        {"123", 10, nullptr, 'a', ',', "123"},
        {"4294967295", 16, "0x", 'A', '_', "0xFFFF_FFFF"},
        {"-18446744073709551616", 16, "0x", 'a', '_', "-0x1_0000_0000_0000_0000"},
        {"1000000000000000000000", 10, nullptr, 'a', ',', "1,000,000,000,000,000,000,000"},
        {"0", 2, "0b", 'a', 0, "0b0"},
        {"-5", 8, "0o", 'a', 0, "-0o5"},
        {"-1099511627776", 2, "0b", 'a', '_', "-0b1_0000_0000_0000_0000_0000_0000_0000_0000_0000_0000"},
    };
    for (auto &c : cases) {
        // Four bytes are too few for most of these results, so the formatter has to supply a
        // larger buffer and update buf and size.
        char stack_buf[4];
        char *buf = stack_buf;
        size_t size = sizeof stack_buf;
        size_t len;
        char *s = ov_obj_int_formatted(&buf, &size, &len, N(c.value), c.base, c.prefix, c.base_char, c.comma);
        EXPECT_EQ(std::string(s, len), c.want) << c.value;
        // The text may start anywhere inside buf, so its offset, its length and the terminating
        // byte together must stay within the reported size.
        EXPECT_LE((size_t)(s - buf) + len + 1, size);
    }
}

// --- bad input: no crash, no hang ---------------------------------------------------------

// Hopeless sizes fail at once (a power whose result could never be held is
// refused before its first squaring), never after minutes of work.
TEST_F(IntTest, HugeResultsRaiseInsteadOfHanging) {
    // A shift by 10^9 has a count that fits a word, but its result would need about 125 MB, hence
    // MemoryError. A shift by 2^32 fails earlier, as the count itself does not fit. 7 to the
    // 10,000,000th would take about 28 million bits, some 3.5 MB against a heap of 256 KB.
    ov_obj_t two = ov_obj_new_small_int(2);
    const struct {
        ov_binary_op_t op;
        ov_obj_t lhs;
        const char *rhs;
        const char *error_class;
    } cases[] = {
        {OV_BINARY_OP_LSHIFT, two, "1000000000", "MemoryError"},
        {OV_BINARY_OP_LSHIFT, two, "4294967296", "OverflowError"},
        {OV_BINARY_OP_RSHIFT, two, "-4294967296", "ValueError"},
        {OV_BINARY_OP_POWER, two, "100000000000", "MemoryError"},
        {OV_BINARY_OP_POWER, ov_obj_new_small_int(7), "10000000", "MemoryError"},
        {OV_BINARY_OP_FLOOR_DIVIDE, two, "0", "ZeroDivisionError"},
        {OV_BINARY_OP_MODULO, N("99999999999999"), "0", "ZeroDivisionError"},
        {OV_BINARY_OP_TRUE_DIVIDE, N("99999999999999"), "0", "ZeroDivisionError"},
    };
    for (auto &c : cases) {
        std::string r = raised([&] { ov_binary_op(c.op, c.lhs, N(c.rhs)); });
        // Only the part before the colon, the class name, is compared; the full text appears in
        // the failure report.
        EXPECT_EQ(r.substr(0, r.find(':')), c.error_class) << c.rhs << ": " << r;
    }
    EXPECT_EQ(raised([&] { ov_binary_op(OV_BINARY_OP_RSHIFT, N("-99999999999"), ov_obj_new_small_int(-1)); }),
              "ValueError: negative shift count");
    // 1 and -1 to an enormous power stay cheap.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_POWER, ov_obj_new_small_int(-1), N("1000000000000000000001")),
              ov_obj_new_small_int(-1));
    // A right shift rounds down, so a negative number shifted past all its bits ends at -1, not 0.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_RSHIFT, N("-99999999999"), ov_obj_new_small_int(1000000)),
              ov_obj_new_small_int(-1));
}

} // namespace
