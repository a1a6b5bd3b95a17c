// Formatting below Python: str.format with the format
// mini-language, the % operator on str and bytes, their messages, the
// bad-input rules (out-of-range code points, huge widths and precisions)
// and the printer's float and integer output.  Expected texts were
// generated with /usr/bin/python3 where the system behaves the same; the
// messages are the system's own.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "py/unicode.h"
#include "tests/unit/str_support.h"

using namespace strtest;

namespace {

// Runs the string formatting code and compares the text or exception it yields with tables of
// expected results. A row describes its values as V; the helpers turn them into runtime objects
// with make, call the format method or the modulo operator, and read the result back through
// text_of. Calls that may raise run inside raised_by, which hands back the exception object, or
// OV_NO_OBJECT when nothing was raised. The last test goes below the operators and calls the
// printer and the float formatter directly. The nesting test changes the stack limit and has to
// set it back, because later calls run under whatever limit it leaves.
class Format : public StrFixture {};

// fmt.format(*args, **kwargs) through the method table.
std::string format(const char *fmt, const std::vector<V> &args, const std::vector<V> &kw) {
    // The length comes from strlen, so a pattern ends at its first NUL; a pattern with an embedded
    // NUL cannot be tested through this helper.
    ov_obj_t self = ov_obj_new_str(fmt, strlen(fmt));
    // Room for eight positional values. The size is not checked against args, so a new case must
    // not pass more than eight.
    ov_obj_t argv[8];
    for (size_t i = 0; i < args.size(); ++i) {
        argv[i] = make(args[i]);
    }
    // Names and values alternate in this flat array, so eight slots hold at most four keyword
    // arguments, and kw must have an even number of entries.
    ov_obj_t kwv[8];
    for (size_t i = 0; i < kw.size(); ++i) {
        kwv[i] = make(kw[i]);
        // Even slots are names and odd slots are values. For "{x}-{y}" the list is x, 5, y, z:
        // slots 0 and 2 are replaced by interned strings, while 5 and z stay as make built them.
        if (i % 2 == 0) {
            kwv[i] = ov_obj_new_qstr(ov_obj_str_get_qstr(kwv[i])); // keyword names are interned
        }
    }
    // The keyword count is in pairs, not slots: the four entries x, 5, y, z are passed as 2.
    ov_obj_t r = call_method(self, "format", argv, args.size(), kwv, kw.size() / 2);
    // This has to be an EXPECT check, since the fatal ASSERT macros of GoogleTest compile only in
    // functions that return void.
    EXPECT_TRUE(ov_obj_is_str(r));
    return text_of(r);
}

// pattern % value through the operator.
ov_obj_t modulo(ov_obj_t pattern, const V &value) { return ov_binary_op(OV_BINARY_OP_MODULO, pattern, make(value)); }
// Takes exactly one right-hand value, as the operator does. A pattern with several conversions
// needs a tuple value, and one with named keys needs a dict.
std::string percent(const char *fmt, const V &value) {
    return text_of(modulo(ov_obj_new_str(fmt, strlen(fmt)), value));
}
// The pattern is a std::string rather than a C string, so its length travels with it and arbitrary
// byte values can be used.
std::string bytes_percent(const std::string &fmt, const V &value) {
    ov_obj_t r = modulo(ov_obj_new_bytes((const uint8_t *)fmt.data(), fmt.size()), value);
    // A bytes pattern must give bytes back, not str. The text comparison in the callers would not
    // notice the difference, so the type is checked here.
    EXPECT_TRUE(ov_obj_is_bytes(r));
    return text_of(r);
}

// Runs f and compares its text with want; what labels the failing row. The function returns void
// so that ASSERT can be used, and a failed ASSERT leaves only this helper, so the caller's loop
// still goes on to the next row.
template <typename F>
void expect_ok(F f, const std::string &want, const std::string &what) {
    std::string got;
    // The result is carried out through the captured string because raised_by returns only the
    // exception. If f raises, got stays empty, which is why exc is checked before the text is
    // compared.
    ov_obj_t exc = raised_by([&] { got = f(); });
    // GoogleTest evaluates the streamed parts only when the check fails, so the type and message
    // are read from a real exception and not from the OV_NO_OBJECT marker.
    ASSERT_EQ(exc, OV_NO_OBJECT) << what << " raised " << ov_obj_get_type_str(exc) << ": " << message_of(exc);
    EXPECT_EQ(got, want) << what;
}

} // namespace

// Widths and precisions count characters, not bytes: "{:>6}|" on an h followed by a two-byte
// letter is two characters, so four spaces are added. Numeric padding counts the sign and the
// separators too: "{:010,}" turns 1234567 into "1,234,567", nine characters, and one zero brings
// it to ten. "{:08.3f}" turns -1.5 into "-001.500", eight characters with the sign first.
TEST_F(Format, StrFormat) {
    struct {
        const char *fmt;
        // kw is flat, with each name followed by its value, as the format helper expects.
        std::vector<V> args, kw;
        const char *want;
    } cases[] = {
        {"{}{}", {S("a"), I(1)}, {}, "a1"},
        {"{1}{0}", {S("a"), S("b")}, {}, "ba"},
        {"{x}-{y}", {}, {S("x"), I(5), S("y"), S("z")}, "5-z"},
        {"{{}}{{", {}, {}, "{}{"},
        {"a}}b", {}, {}, "a}b"},
        {"{:>5}|", {S("ab")}, {}, "   ab|"},
        {"{:<5}|", {S("ab")}, {}, "ab   |"},
        {"{:^6}|", {S("ab")}, {}, "  ab  |"},
        {"{:*^7}", {S("abc")}, {}, "**abc**"},
        {"{:05}", {I(42)}, {}, "00042"},
        {"{:05}", {I(-42)}, {}, "-0042"},
        {"{:+d}", {I(5)}, {}, "+5"},
        {"{: d}", {I(5)}, {}, " 5"},
        {"{:-d}", {I(5)}, {}, "5"},
        {"{:x}", {I(255)}, {}, "ff"},
        {"{:#x}", {I(255)}, {}, "0xff"},
        {"{:#X}", {I(255)}, {}, "0XFF"},
        {"{:X}", {I(-255)}, {}, "-FF"},
        {"{:#o}", {I(8)}, {}, "0o10"},
        {"{:o}", {I(8)}, {}, "10"},
        {"{:#b}", {I(5)}, {}, "0b101"},
        {"{:b}", {I(-5)}, {}, "-101"},
        {"{:,}", {I(1234567)}, {}, "1,234,567"},
        {"{:,}", {I(-1234)}, {}, "-1,234"},
        {"{:_x}", {I(305419896)}, {}, "1234_5678"},
        {"{:_}", {I(1234567)}, {}, "1_234_567"},
        {"{:010,}", {I(1234567)}, {}, "01,234,567"},
        {"{:=+8}", {I(42)}, {}, "+     42"},
        {"{:=8}", {I(-42)}, {}, "-     42"},
        {"{:x<4d}", {I(7)}, {}, "7xxx"},
        {"{:5}", {I(42)}, {}, "   42"},
        {"{:<5}|", {I(42)}, {}, "42   |"},
        {"{:^5}|", {I(42)}, {}, " 42  |"},
        {"{:#010x}", {I(255)}, {}, "0x000000ff"},
        {"{:n}", {I(1234)}, {}, "1234"},
        {"{:c}", {I(65)}, {}, "A"},
        {"{:c}",
         {I(233)},
         {},
         "\xc3"
         "\xa9"
         ""},
        {"{:c}",
         {I(128512)},
         {},
         "\xf0"
         "\x9f"
         "\x98"
         "\x80"
         ""},
        {"{:3c}|", {I(65)}, {}, "  A|"},
        {"{:<3c}|", {I(65)}, {}, "A  |"},
        {"{!r}", {S("a")}, {}, "'a'"},
        {"{!r:>6}", {S("a")}, {}, "   'a'"},
        {"{!s}", {I(12)}, {}, "12"},
        {"{!r}",
         {S("\xc3"
            "\xa9"
            "\x0a"
            "")},
         {},
         "'\xc3"
         "\xa9"
         "\\n'"},
        {"{:.2}", {S("abcdef")}, {}, "ab"},
        {"{:.3s}",
         {S("h\xc3"
            "\xa9"
            "llo")},
         {},
         "h\xc3"
         "\xa9"
         "l"},
        {"{:>6}|",
         {S("h\xc3"
            "\xa9"
            "")},
         {},
         "    h\xc3"
         "\xa9"
         "|"},
        {"{:_<4}", {S("x")}, {}, "x___"},
        {"{:{}}|", {S("a"), I(3)}, {}, "a  |"},
        {"{:{}{}}", {S("a"), S(">"), I(3)}, {}, "  a"},
        {"{0:{1}}|", {S("a"), I(4)}, {}, "a   |"},
        {"{:{w}}|", {S("a")}, {S("w"), I(3)}, "a  |"},
        {"{:d}", {Bo(true)}, {}, "1"},
        {"{}", {Bo(true)}, {}, "True"},
        {"{:>5}", {Bo(true)}, {}, "    1"},
        {"{}", {N()}, {}, "None"},
        {"{:5}|",
         {S("\xc3"
            "\xa9"
            "")},
         {},
         "\xc3"
         "\xa9"
         "    |"},
        {"{:08.3f}", {F(-1.5)}, {}, "-001.500"},
        {"{:.3f}", {F(1.25)}, {}, "1.250"},
        {"{:e}", {F(1.5)}, {}, "1.500000e+00"},
        {"{:E}", {F(1.5)}, {}, "1.500000E+00"},
        {"{:%}", {F(0.25)}, {}, "25.000000%"},
        {"{:.1%}", {F(0.5)}, {}, "50.0%"},
        {"{:g}", {F(1.5)}, {}, "1.5"},
        {"{:G}", {F(0.0001)}, {}, "0.0001"},
        {"{:+.2f}", {F(0.5)}, {}, "+0.50"},
        {"{:10.2f}|", {F(2.25)}, {}, "      2.25|"},
        {"{:<10.2f}|", {F(2.25)}, {}, "2.25      |"},
        {"{:^9.1f}|", {F(-0.5)}, {}, "  -0.5   |"},
        {"{:e}", {I(5)}, {}, "5.000000e+00"},
        {"{:.2f}", {I(3)}, {}, "3.00"},
        {"{:%}", {I(1)}, {}, "100.000000%"},
        {"{:f}", {F(INFINITY)}, {}, "inf"},
        {"{:F}", {F(-INFINITY)}, {}, "-INF"},
        {"{:f}", {F(NAN)}, {}, "nan"},
        {"{:.1f}", {F(0.25)}, {}, "0.2"},
        {"x{}y{}z", {S(""), S("")}, {}, "xyz"},
        {"{:}", {S("a")}, {}, "a"},
        {"{0}{0}", {S("ab")}, {}, "abab"},
        // The system's own rules: a float without a type is 'g'.
        {"{:5}|", {F(1.5)}, {}, "  1.5|"},
        {"{:n}", {F(0.25)}, {}, "0.25"},
    };
    // The pattern doubles as the failure label, so a failing row can be found by its text.
    for (const auto &c : cases) {
        expect_ok([&] { return format(c.fmt, c.args, c.kw); }, c.want, c.fmt);
    }
}

// For integers, precision is the least number of digits and leaves out the sign, so "%.3d" turns
// -5 into "-005". It is applied before the width: "%5.3d|" makes 005 out of 5 and then pads it to
// "  005|". A width taken from the tuple by a star may be negative, which means left alignment:
// "%*d|" with (-3, 1) gives "1  |".
TEST_F(Format, Percent) {
    struct {
        const char *fmt;
        // One value per row; several arguments are wrapped in a tuple with T, and named ones in a
        // dict with D.
        V value;
        const char *want;
    } cases[] = {
        {"%s", S("a"), "a"},
        {"%d", I(5), "5"},
        {"%5d|", I(42), "   42|"},
        {"%-5d|", I(42), "42   |"},
        {"%05d", I(-42), "-0042"},
        {"%+d", I(5), "+5"},
        {"% d", I(5), " 5"},
        {"%x", I(255), "ff"},
        {"%#x", I(255), "0xff"},
        {"%#X", I(255), "0XFF"},
        {"%#o", I(8), "0o10"},
        {"%o", I(8), "10"},
        {"%X", I(255), "FF"},
        {"%c", I(65), "A"},
        {"%c",
         S("\xc3"
           "\xa9"
           ""),
         "\xc3"
         "\xa9"
         ""},
        {"%c", I(233),
         "\xc3"
         "\xa9"
         ""},
        {"%3c|", S("a"), "  a|"},
        {"%r", S("a"), "'a'"},
        {"%.2s", S("abc"), "ab"},
        {"%5s|", S("a"), "    a|"},
        {"%-5s|", S("a"), "a    |"},
        {"%%%s%%", S("x"), "%x%"},
        {"%s %s", T({I(1), I(2)}), "1 2"},
        {"%d", F(3.9), "3"},
        {"%i", F(-3.9), "-3"},
        {"%u", I(7), "7"},
        {"%(a)s-%(b)d", D({S("a"), I(1), S("b"), I(2)}), "1-2"},
        {"%s", D({}), "{}"},
        {"%*d|", T({I(5), I(1)}), "    1|"},
        {"%-*d|", T({I(3), I(1)}), "1  |"},
        {"%*d|", T({I(-3), I(1)}), "1  |"},
        {"%.*s", T({I(2), S("abc")}), "ab"},
        {"%.3d", I(5), "005"},
        {"%.3d", I(-5), "-005"},
        {"%5.3d|", I(5), "  005|"},
        {"%-6.3x|", I(255), "0ff   |"},
        {"%.50d", I(1), "00000000000000000000000000000000000000000000000001"},
        {"%.45x", I(-1), "-000000000000000000000000000000000000000000001"},
        {"%f", F(1.5), "1.500000"},
        {"%.2f", F(2.25), "2.25"},
        {"%e", F(1.5), "1.500000e+00"},
        {"%E", F(1.5), "1.500000E+00"},
        {"%g", F(0.0001), "0.0001"},
        {"%G", F(1e-10), "1E-10"},
        {"%10.3f|", F(3.25), "     3.250|"},
        {"%010.3f", F(-3.25), "-00003.250"},
        {"%-10.1f|", F(3.25), "3.3       |"}, // ties round up here (python3 rounds half to even: 3.2)
        {"%+.1f", F(0.5), "+0.5"},
        {"%s", T({S("x")}), "x"},
        {"%.3s",
         S("h\xc3"
           "\xa9"
           "llo"),
         "h\xc3"
         "\xa9"
         "l"},
        {"%5s|",
         S("\xc3"
           "\xa9"
           ""),
         "    \xc3"
         "\xa9"
         "|"},
        {"%s", B(std::string("ab", 2)), "b'ab'"},
        {"%r", B(std::string("ab", 2)), "b'ab'"},
        {"%s", N(), "None"},
        {"%s", L({I(1), S("a")}), "[1, 'a']"},
        {"%d%%", I(50), "50%"},
        {"%x", Bo(true), "1"},
    };
    for (const auto &c : cases) {
        expect_ok([&] { return percent(c.fmt, c.value); }, c.want, c.fmt);
    }
    // The bytes rows hold std::string for pattern and result, because the last row contains bytes
    // that are not valid UTF-8 and must come through unchanged. Where a length is given it must
    // equal the number of bytes in the literal: "\xff%s" is three.
    struct {
        std::string fmt;
        V value;
        std::string want;
    } bytes_cases[] = {
        {"%s", B(std::string("ab", 2)), "ab"},
        {"%d", I(5), "5"},
        {"%c", I(65), "A"},
        {"%c", B(std::string("x", 1)), "x"},
        {"%5s|", B(std::string("ab", 2)), "   ab|"},
        {"%x|%s", T({I(255), B(std::string("z", 1))}), "ff|z"},
        {"%%", T({}), "%"},
        {"%.1s", B(std::string("ab", 2)), "a"},
        {std::string("\xff%s", 3), B("\xfe"), std::string("\xff\xfe", 2)}, // bytes stay raw
    };
    for (const auto &c : bytes_cases) {
        expect_ok([&] { return bytes_percent(c.fmt, c.value); }, c.want, c.fmt);
    }
}

// Both formatting routes share one table, and the percent flag picks the route. Oversized numbers
// fail in two ways: 99999999999 is rejected while the pattern is read, with ValueError, whereas
// 2147483647 is accepted as a width and then ends in MemoryError. The index in a bad-character
// message counts characters from zero: in "ab%" followed by a two-byte letter, that letter is at
// index 3 and is reported as the code point 0xe9, not as its first byte.
TEST_F(Format, Errors) {
    struct {
        bool percent; // else str.format
        const char *fmt;
        std::vector<V> args; // for %: one value (a tuple for several)
        // Compared by address, so a row must name the exact type; an exception of a subclass would
        // not match.
        const ov_obj_type_t *type;
        const char *msg; // nullptr: not checked (MemoryError names the size)
    } cases[] = {
        {false, "{", {}, &ov_type_ValueError, "unmatched '{' in format"},
        {false, "}", {}, &ov_type_ValueError, "unmatched '}' in format"},
        {false, "a}b", {}, &ov_type_ValueError, "unmatched '}' in format"},
        {false, "{0", {I(1)}, &ov_type_ValueError, "unmatched '{' in format"},
        {false, "{:", {I(1)}, &ov_type_ValueError, "unmatched '{' in format"},
        {false, "{:{}", {I(1), I(2)}, &ov_type_ValueError, "unmatched '{' in format"},
        {false, "{}{}", {I(1)}, &ov_type_IndexError, "tuple index out of range"},
        {false, "{5}", {I(1)}, &ov_type_IndexError, "tuple index out of range"},
        {false,
         "{0}{}",
         {I(1), I(2)},
         &ov_type_ValueError,
         "can't switch from manual field specification to automatic field numbering"},
        {false,
         "{}{0}",
         {I(1), I(2)},
         &ov_type_ValueError,
         "can't switch from automatic field numbering to manual field specification"},
        {false, "{x}", {}, &ov_type_KeyError, "x"},
        {false, "{a.b}", {}, &ov_type_NotImplementedError, "attributes not supported"},
        {false, "{0[0]}", {L({I(1)})}, &ov_type_NotImplementedError, "attributes not supported"},
        {false, "{!x}", {I(1)}, &ov_type_ValueError, "bad conversion specifier"},
        {false, "{!}", {I(1)}, &ov_type_ValueError, "bad conversion specifier"},
        {false, "{!rx}", {I(1)}, &ov_type_ValueError, "expected ':' after format specifier"},
        {false, "{:zz}", {S("a")}, &ov_type_ValueError, "invalid format specifier"},
        {false, "{:5.}", {I(1)}, &ov_type_ValueError, "invalid format specifier"},
        {false, "{:,,}", {I(1)}, &ov_type_ValueError, "invalid format specifier"},
        {false, "{:+s}", {S("a")}, &ov_type_ValueError, "sign not allowed in string format specifier"},
        {false, "{:+}", {S("a")}, &ov_type_ValueError, "sign not allowed in string format specifier"},
        {false, "{:=5}", {S("a")}, &ov_type_ValueError, "'=' alignment not allowed in string format specifier"},
        {false, "{:+c}", {I(65)}, &ov_type_ValueError, "sign not allowed with integer format specifier 'c'"},
        {false, "{:s}", {I(5)}, &ov_type_ValueError, "unknown format code 's' for object of type 'int'"},
        {false, "{:d}", {S("a")}, &ov_type_ValueError, "unknown format code 'd' for object of type 'str'"},
        {false, "{:x}", {F(1.5)}, &ov_type_ValueError, "unknown format code 'x' for object of type 'float'"},
        {false, "{:c}", {I(-1)}, &ov_type_OverflowError, "%c arg not in range(0x110000)"},
        {false, "{:c}", {I(0x110000)}, &ov_type_OverflowError, "%c arg not in range(0x110000)"},
        {false, "{:.5d}", {I(1)}, &ov_type_ValueError, "Precision not allowed in integer format specifier"},
        {false, "{:99999999999}", {I(1)}, &ov_type_ValueError, "Too many decimal digits in format string"},
        {false, "{:.99999999999}", {S("a")}, &ov_type_ValueError, "Too many decimal digits in format string"},
        {false, "{99999999999}", {I(1)}, &ov_type_ValueError, "Too many decimal digits in format string"},
        {false, "{:2147483647}", {S("a")}, &ov_type_MemoryError, nullptr},
        {false, "{:2000000000d}", {I(1)}, &ov_type_MemoryError, nullptr},
        {false, "{:{}}", {S("a"), S("zz")}, &ov_type_ValueError, "invalid format specifier"},

        {true, "%d %d", {I(1)}, &ov_type_TypeError, "format string needs more arguments"},
        {true, "%d", {T({I(1), I(2)})}, &ov_type_TypeError, "format string didn't convert all arguments"},
        {true, "x", {I(1)}, &ov_type_TypeError, "format string didn't convert all arguments"},
        {true, "%y", {I(1)}, &ov_type_ValueError, "unsupported format character 'y' (0x79) at index 1"},
        {true, "ab%\xc3\xa9", {I(1)}, &ov_type_ValueError, "unsupported format character '\xc3\xa9' (0xe9) at index 3"},
        {true, "%", {I(1)}, &ov_type_ValueError, "incomplete format"},
        {true, "%-5", {I(1)}, &ov_type_ValueError, "incomplete format"},
        {true, "%.", {I(1)}, &ov_type_ValueError, "incomplete format"},
        {true, "%(a", {D({S("a"), I(1)})}, &ov_type_ValueError, "incomplete format key"},
        {true, "%(a)s", {I(1)}, &ov_type_TypeError, "format needs a dict"},
        {true, "%(x)s", {D({S("a"), I(1)})}, &ov_type_KeyError, "x"},
        {true, "%c", {I(0x110000)}, &ov_type_OverflowError, "%c arg not in range(0x110000)"},
        {true, "%c", {I(-1)}, &ov_type_OverflowError, "%c arg not in range(0x110000)"},
        {true, "%c", {S("ab")}, &ov_type_TypeError, "%c needs int or char"},
        {true, "%c", {S("")}, &ov_type_TypeError, "%c needs int or char"},
        {true, "%c", {F(1.5)}, &ov_type_TypeError, "%c needs int or char"},
        {true, "%99999999999d", {I(1)}, &ov_type_ValueError, "width too big"},
        {true, "%.99999999999d", {I(1)}, &ov_type_ValueError, "precision too big"},
        {true, "%2000000000d", {I(1)}, &ov_type_MemoryError, nullptr},
        {true, "%.2000000000d", {I(1)}, &ov_type_MemoryError, nullptr},
        {true, "%*s", {T({I(1000000000), S("a")})}, &ov_type_MemoryError, nullptr},
        {true, "%2000000000s", {S("a")}, &ov_type_MemoryError, nullptr},
        {true, "%2000000000f", {F(1.5)}, &ov_type_MemoryError, nullptr},
        {true, "%*d", {T({S("a"), I(1)})}, &ov_type_TypeError, "can't convert str to int"},
        {true, "%d", {S("a")}, &ov_type_TypeError, "can't convert str to int"},
        {true, "%x", {F(1.5)}, &ov_type_TypeError, "can't convert float to int"},
        {true, "%d", {F(NAN)}, &ov_type_ValueError, "cannot convert float NaN to integer"},
        {true, "%d", {F(1e30)}, &ov_type_OverflowError, "small int overflow"},
    };
    for (const auto &c : cases) {
        // The formatted text is dropped, since these rows care only about the exception.
        ov_obj_t exc = raised_by([&] {
            if (c.percent) {
                // Only the first value is used, so a percent row must have at least one entry in
                // args; an empty list would be indexed out of bounds.
                percent(c.fmt, c.args[0]);
            } else {
                // No keywords are ever passed here, which is what makes the "{x}" row end in
                // KeyError.
                format(c.fmt, c.args, {});
            }
        });
        // Fatal, because the next lines read the type and message of exc and need a real exception
        // object. It stands in the test body itself, so one row that fails to raise ends the whole
        // test and the later rows are not run.
        ASSERT_NE(exc, OV_NO_OBJECT) << c.fmt;
        EXPECT_EQ(ov_obj_get_type(exc), c.type) << c.fmt << ": " << ov_obj_get_type_str(exc) << " " << message_of(exc);
        if (c.msg != nullptr) {
            EXPECT_EQ(message_of(exc), c.msg) << c.fmt;
        }
    }
    // bytes: %c takes 0..255 or one byte.
    EXPECT_RAISES_MSG(ov_type_OverflowError, "%c arg not in range(256)", bytes_percent("%c", I(256)));
    // The argument is a str of one character, which a bytes pattern refuses; the one-byte argument
    // accepted in the Percent test is a bytes object.
    EXPECT_RAISES_MSG(ov_type_TypeError, "%c needs int or char", bytes_percent("%c", S("a")));
}

// The accepted values sit on both sides of each change in UTF-8 length: 0x7F takes one byte and
// 0x80 two, 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four, with 0x10FFFF as the last
// valid code point.
TEST_F(Format, CodePointsStayInRange) {
    // Every in-range code point formats to valid UTF-8 of one character;
    // the first ones out of range raise before anything is encoded.
    for (long c : {0L, 0x7FL, 0x80L, 0x7FFL, 0x800L, 0xFFFFL, 0x10000L, 0x10FFFFL}) {
        // Both routes must agree on every value, so each code point goes through the operator and
        // through the format method.
        for (bool pct : {true, false}) {
            std::string got = pct ? percent("%c", I(c)) : format("{:c}", {I(c)}, {});
            // Uses the stored size and not strlen, because code point 0 yields a string whose only
            // byte is NUL.
            EXPECT_TRUE(utf8_check((const uint8_t *)got.data(), got.size()));
            EXPECT_EQ(utf8_charlen((const uint8_t *)got.data(), got.size()), 1u) << c;
            // Decoding the output must give the number that went in; the two checks above would
            // also pass for a valid but different character.
            EXPECT_EQ(utf8_get_char((const uint8_t *)got.data()), c);
        }
    }
    // -1 and 0x110000 are the nearest values outside the range, and the small-int limits are the
    // furthest that a small int can hold. The casts give all four the type long, which the braced
    // list needs in order to have one element type.
    for (long c : {-1L, 0x110000L, (long)OV_SMALL_INT_MAX, (long)OV_SMALL_INT_MIN}) {
        const std::vector<V> args = {I(c)}; // built outside the raising call, so nothing leaks
        EXPECT_RAISES_MSG(ov_type_OverflowError, "%c arg not in range(0x110000)", percent("%c", args[0]));
        EXPECT_RAISES_MSG(ov_type_OverflowError, "%c arg not in range(0x110000)", format("{:c}", args, {}));
    }
}

TEST_F(Format, NestedSpecificationsAreBounded) {
    // A replacement field inside the format options is formatted first; deep
    // nesting is stopped by the machine-stack check, not by a crash.
    std::string deep;
    // Builds 2000 openings followed by 2000 closings, so each specification contains the next one
    // and the braces balance. An unbalanced string could raise the unmatched-brace error and pass
    // the test for the wrong reason.
    for (int i = 0; i < 2000; ++i) {
        deep += "{:";
    }
    for (int i = 0; i < 2000; ++i) {
        deep += "}";
    }
    // 64 KiB shared by 2000 levels leaves about 32 bytes for each, far less than a recursive call
    // of this kind takes, so the limit is met long before the innermost field.
    ov_stack_set_limit(64 * 1024);
    // Made before the call that is expected to raise, as with args in the test above.
    const std::vector<V> one = {I(1)};
    ov_obj_t exc = raised_by([&] { format(deep.c_str(), one, {}); });
    // Goes back to a large limit, 1 GiB, before anything else runs. raised_by returns even when
    // the call raises, so this line is reached; without it the following tests would run under the
    // 64 KiB limit.
    ov_stack_set_limit(1u << 30);
    // Accepts any exception, as the type is not checked.
    EXPECT_NE(exc, OV_NO_OBJECT);
}

// The first table covers output sent through a print callback, and the second part covers the
// fixed-size float buffer, including precisions close to INT_MAX.
TEST_F(Format, PrinterFloatsAndLongPrecisions) {
    // Each got is filled by a lambda called on the spot, so all the printing happens while the
    // table is being built and the loop below only compares strings.
    struct {
        std::string got, want;
    } cases[] = {
        {[] {
             std::string s;
             // The printer object pairs a destination with the callback that appends to it. It
             // holds a pointer to s, so s must outlive every print call made through p.
             ov_print_t p = {&s, append_to_string};
             ov_printf(&p, "%f|%d", 1.5, 3);
             return s;
         }(),
         "1.500000|3"},
        {[] {
             std::string s;
             ov_print_t p = {&s, append_to_string};
             ov_printf(&p, "%.2e", 0.5);
             return s;
         }(),
         "5.00e-01"},
        {[] {
             std::string s;
             ov_print_t p = {&s, append_to_string};
             // With FMT_FORCE_POINT a whole number still reads as a float, so 1.0 prints as "1.0"
             // and not "1". The flag adds nothing to text that has an exponent or to inf, as the
             // next values show.
             ov_print_float(&p, 1.0f, 'g', FMT_FORCE_POINT, ' ', 0, 99);
             ov_print_str(&p, "|");
             ov_print_float(&p, 1e16f, 'g', FMT_FORCE_POINT, ' ', 0, 99);
             ov_print_str(&p, "|");
             ov_print_float(&p, 0.1f, 'g', FMT_FORCE_POINT, ' ', 0, 99);
             ov_print_str(&p, "|");
             ov_print_float(&p, INFINITY, 'g', FMT_FORCE_POINT, ' ', 0, 99);
             ov_print_str(&p, "|");
             // Zeros go between the sign and the digits: "-2.50" is five characters, so a width of
             // 9 puts in four zeros and gives "-00002.50".
             ov_print_float(&p, -2.5f, 'f', FMT_PAD_INSIDE_SIGN, '0', 9, 2);
             return s;
         }(),
         "1.0|1e+16|0.1|inf|-00002.50"},
        {[] {
             std::string s;
             ov_print_t p = {&s, append_to_string};
             // Precision 56 pads the digit 7 with 55 zeros. The minus sign and 0x bring that to 59
             // characters, and the width of 60 adds one leading space.
             ov_print_ov_int(&p, ov_obj_new_small_int(-7), 16, 'a', FMT_BASE_PREFIX, ' ', 60, 56);
             return s;
         }(),
         " -0x" + std::string(55, '0') + "7"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    // A float never overruns the fixed buffer, whatever the precision; one
    // too long for the buffer lays out as the longest that fits, up to the
    // largest int (where precision + 1 would overflow).
    char buf[19];
    // Holds the reference text made at precision 40, which the larger precisions must reproduce.
    // It has the same size as buf because the cut depends on the buffer size.
    char longest[19];
    for (int prec : {-1, 0, 6, 17, 40, 1000000, INT_MAX - 40, INT_MAX - 1, INT_MAX}) {
        // The values mix very large, very small and ordinary magnitudes with both signs. In plain
        // notation -3.0e38f has 39 digits before the point, more than 19 bytes can hold at any
        // precision.
        for (float f : {1e38f, -3.0e38f, 1.5f, 1e-38f, 12345.0f}) {
            for (char style : {'e', 'f', 'g', 'F'}) {
                // The plus sign asks for a sign on positive values too, which takes one more
                // character of the buffer.
                int n = ov_format_float(f, buf, sizeof(buf), style, prec, '+');
                // Strictly less than the size, since one byte is needed for the terminating NUL:
                // at most 18 characters of text fit in 19 bytes.
                EXPECT_LT(n, (int)sizeof(buf));
                // The returned length must match the terminated text, or a caller trusting n would
                // read too much or too little.
                EXPECT_EQ(strlen(buf), (size_t)n);
                // Smaller precisions may differ from the reference, so the comparison starts at
                // 40.
                if (prec >= 40) {
                    ov_format_float(f, longest, sizeof(longest), style, 40, '+');
                    EXPECT_STREQ(buf, longest) << style << " " << prec;
                }
            }
        }
    }
    // The same limit seen from the operators: a huge precision on a float is cut down and gives
    // ordinary text, unlike the huge integer precision in the Errors table, which raises
    // MemoryError.
    EXPECT_EQ(percent("%.2147483647e", F(2.5)), percent("%.40e", F(2.5)));
    EXPECT_EQ(percent("%.2147483647f", F(-2.5)), percent("%.40f", F(-2.5)));
    EXPECT_EQ(format("{:.2147483647e}", {F(2.5)}, {}), format("{:.40e}", {F(2.5)}, {}));
    // The percent style is checked on its own because it scales the value and appends a sign, so
    // 0.25 is laid out as 25 followed by the percent sign.
    EXPECT_EQ(format("{:.2147483647%}", {F(0.25)}, {}), format("{:.40%}", {F(0.25)}, {}));
}
