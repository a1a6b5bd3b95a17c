// The printer and the byte buffer: ov_printf conversions, flags, widths and
// precisions, padding and integer output, the counting printer, and vstr
// growth, editing, UTF-8 encoding and the fixed-buffer form.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Checks formatted printing and the byte buffer by comparing exact output with literal text. The
// helpers fmt, strn and pint each give the printer a fresh std::string, with append_to_string as
// its sink, so chunks collect in the order they are emitted. Each helper also compares the
// printer's returned count with the collected length, so a wrong count fails even when the text is
// right. The buffer tests work on a vstr directly or through a printer attached to it, and read it
// back with text(). Cases where a raise is expected catch it with an nlr_push block and then
// inspect the exception.
void append_to_string(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// The text and the returned count must agree.
std::string fmt(const char *format, ...) {
    std::string out;
    // The printer is a pair: a data pointer handed back on each call, and the function that
    // receives the chunks. It points at out, so it must not outlive this call.
    ov_print_t print = {&out, append_to_string};
    va_list ap;
    va_start(ap, format);
    int n = ov_vprintf(&print, format, ap);
    va_end(ap);
    EXPECT_EQ((size_t)n, out.size()) << format;
    return out;
}

TEST(Printf, Conversions) {
    struct Case {
        std::string got;
        const char *want;
    };
    // The fmt calls run while this array is being built, so a count mismatch is reported from
    // inside fmt, before the loop compares any text.
    const Case cases[] = {
        {fmt("plain text"), "plain text"},
        {fmt("%d|%i", 0, -42), "0|-42"},
        {fmt("%d", INT_MIN), "-2147483648"},
        {fmt("%u", 4294967295u), "4294967295"},
        {fmt("%x %X", 0xbeefu, 0xABCu), "beef ABC"},
        {fmt("%ld %lu %lx", -7L, 7UL, 255UL), "-7 7 ff"},
        {fmt("%c%c", 'o', 'k'), "ok"},
        {fmt("[%s]", "abc"), "[abc]"},
        {fmt("%s", (const char *)nullptr), "(null)"},
        {fmt("%.2s|%.*s|%.0s", "abc", 3, "abcdef", "gone"), "ab|abc|"},
        {fmt("%q", (qstr)OV_QSTR_BaseException), "BaseException"},
        {fmt("%.4q", (qstr)OV_QSTR_BaseException), "Base"},
        {fmt("%S!", OV_ERROR_TEXT("compressed")), "compressed!"},
        {fmt("[%-6.4S]", OV_ERROR_TEXT("compressed")), "[comp  ]"},
        {fmt("[%S]", ov_rom_error_text_t(nullptr)), "[]"},
        {fmt("%b %b", 1, 0), "true false"},
        {fmt("%p %P", (void *)0x1234abcd, (void *)0xabc), "0x1234abcd 0xABC"},
        {fmt("100%%"), "100%"},
        {fmt("%f|%d", 1.5, 3), "1.500000|3"},
        {fmt("end %"), "end "}, // a format cut short stops cleanly
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Printf, FlagsWidthsAndPadding) {
    struct Case {
        std::string got;
        const char *want;
    };
    // The width covers the whole field, sign and prefix included: -42 under %05d has three
    // characters, so two zeros go in after the sign, giving -0042.
    const Case cases[] = {
        {fmt("[%5d]", 42), "[   42]"},
        {fmt("[%-5d]", 42), "[42   ]"},
        {fmt("[%05d]", -42), "[-0042]"},
        {fmt("[%-05d]", 42), "[42   ]"}, // left alignment never pads with zeros
        {fmt("[%+d|%+d]", 5, -5), "[+5|-5]"},
        {fmt("[% d|% d]", 5, -5), "[ 5|-5]"},
        {fmt("[%+05d]", 5), "[+0005]"},
        {fmt("[%08x]", 0xbeefu), "[0000beef]"},
        {fmt("[%2d]", 12345), "[12345]"}, // a width never cuts
        {fmt("[%*d|%-*d]", 4, 7, 3, 8), "[   7|8  ]"},
        {fmt("[%*d]", -4, 7), "[7   ]"}, // a negative '*' width left-aligns
        {fmt("[%5s|%-5s]", "ab", "cd"), "[   ab|cd   ]"},
        {fmt("[%6.2s]", "abcdef"), "[    ab]"},
        {fmt("[%3c]", 'x'), "[  x]"},
        {fmt("[%12p]", (void *)0x10), "[        0x10]"},
        {fmt("[%40d]", 1), "[                                       1]"}, // more than one pad chunk
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

// Returns s as padded by ov_print_strn. The length passed excludes the terminator, while the count
// checked below includes the fill characters.
std::string strn(const char *s, unsigned flags, char fill, int width) {
    std::string out;
    ov_print_t print = {&out, append_to_string};
    int n = ov_print_strn(&print, s, strlen(s), flags, fill, width);
    EXPECT_EQ((size_t)n, out.size());
    return out;
}

// Centring splits the padding in half, rounding down on the left: width 7 less two characters
// leaves 5, so 2 go left and 3 right. Text already wider than the field comes out whole.
TEST(Printf, StringAlignment) {
    EXPECT_EQ(strn("ab", 0, '*', 5), "***ab");
    EXPECT_EQ(strn("ab", FMT_ALIGN_LEFT, '*', 5), "ab***");
    EXPECT_EQ(strn("ab", FMT_ALIGN_CENTER, '*', 7), "**ab***"); // the odd pad goes right
    EXPECT_EQ(strn("ab", FMT_ALIGN_CENTER, '-', 6), "--ab--");
    EXPECT_EQ(strn("abcdef", FMT_ALIGN_CENTER, '*', 3), "abcdef");
    EXPECT_EQ(strn("", 0, '.', 20), std::string(20, '.'));
}

class IntPrint : public VmFixture {};

// Prints x through ov_print_ov_int and returns the text. base_char sets the letter case of both
// digits and prefix (0xff or 0XFF), and a prec of -1 asks for no minimum digit count, whereas 5
// turns 42 into 00042.
std::string pint(ov_obj_t x, int base, int base_char, unsigned flags, char fill, int width, int prec = -1) {
    std::string out;
    ov_print_t print = {&out, append_to_string};
    int n = ov_print_ov_int(&print, x, base, base_char, flags, fill, width, prec);
    EXPECT_EQ((size_t)n, out.size());
    return out;
}

// Packs the grouping character into the upper part of the flags word, so it can be combined with
// the FMT_ bits in one argument.
constexpr unsigned sep(char c) { return (unsigned)c << FMT_SEPARATOR_SHIFT; }

TEST_F(IntPrint, BasesPrefixesGroupingAndPadding) {
    struct Case {
        ov_int_t v;
        int base;
        int base_char;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *want;
    };
    // Groups are three digits in base 10 and four in base 16. Zero fill counts separators towards
    // the width: 1234 at width 10 becomes 00,001,234, exactly ten characters. At width 8 the
    // padding would have to start with a comma, so one more zero is added and the result is nine
    // characters long.
    const Case cases[] = {
        {0, 10, 'a', 0, ' ', 0, -1, "0"},
        {-1073741824, 10, 'a', 0, ' ', 0, -1, "-1073741824"},
        {255, 16, 'a', FMT_BASE_PREFIX, ' ', 0, -1, "0xff"},
        {255, 16, 'A', FMT_BASE_PREFIX, ' ', 0, -1, "0XFF"},
        {-255, 16, 'a', FMT_BASE_PREFIX, ' ', 0, -1, "-0xff"},
        {5, 2, 'a', FMT_BASE_PREFIX, ' ', 0, -1, "0b101"},
        {8, 8, 'a', FMT_BASE_PREFIX | FMT_OCTAL_LETTER, ' ', 0, -1, "0o10"},
        {8, 8, 'a', FMT_BASE_PREFIX, ' ', 0, -1, "010"},
        {8, 8, 'a', 0, ' ', 0, -1, "10"},
        {1234567, 10, 'a', sep(','), ' ', 0, -1, "1,234,567"},
        {-123456, 10, 'a', sep('_'), ' ', 0, -1, "-123_456"},
        {0x1234567, 16, 'a', sep('_'), ' ', 0, -1, "123_4567"},
        {42, 10, 'a', FMT_PLUS_SIGN, ' ', 5, -1, "  +42"},
        {42, 10, 'a', FMT_SPACE_SIGN, ' ', 0, -1, " 42"},
        {42, 10, 'a', FMT_ALIGN_LEFT, '*', 6, -1, "42****"},
        {42, 10, 'a', FMT_ALIGN_CENTER, '*', 6, -1, "**42**"},
        {-42, 10, 'a', 0, '0', 6, -1, "-00042"},                 // zero fill goes after the sign
        {255, 16, 'a', FMT_BASE_PREFIX, '0', 8, -1, "0x0000ff"}, // ... and after the prefix
        {-42, 10, 'a', FMT_PAD_INSIDE_SIGN, '*', 6, -1, "-***42"},
        {1234, 10, 'a', sep(','), '0', 10, -1, "00,001,234"}, // zeros keep the grouping
        {1234, 10, 'a', sep(','), '0', 8, -1, "0,001,234"},   // never a leading separator
        {0x1234, 16, 'a', sep('_'), '0', 8, -1, "000_1234"},
        {42, 10, 'a', 0, ' ', 0, 5, "00042"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pint(ov_obj_new_small_int(c.v), c.base, c.base_char, c.flags, c.fill, c.width, c.prec), c.want);
    }
    // A bool is accepted as an integer and prints as its numeric value, not as True.
    EXPECT_EQ(pint(ov_const_true, 10, 'a', 0, ' ', 0), "1");
}

TEST_F(IntPrint, NonIntegerRaisesTypeError) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass. A raise inside the block comes back here with a
    // nonzero result and the exception in nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        std::string out;
        ov_print_t print = {&out, append_to_string};
        ov_print_ov_int(&print, ov_const_none, 10, 'a', 0, ' ', 0, -1);
        // Reached only when nothing was raised. The pop must come before FAIL, which returns from
        // the test and would leave the handler chain pointing at a dead stack frame.
        nlr_pop();
        FAIL() << "no raise";
    }
    EXPECT_EQ(ov_obj_get_type(nlr.ret_val), &ov_type_TypeError);
}

TEST(Printf, CountingPrinterMeasures) {
    size_t count = 0;
    ov_print_t counter = ov_print_counter(&count);
    // The expected 12 is 3 + 1 + 2 + 1 + 5: tuple already fills its width of 5, so no padding is
    // added.
    int n = ov_printf(&counter, "%d-%s-%5q", 123, "ab", (qstr)OV_QSTR_tuple);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(n, 12);
}

// --- vstr -------------------------------------------------------------------------------

class Vstr : public VmFixture {
  protected:
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
    }
};

// Copies by length instead of stopping at a NUL, so it neither needs a terminator nor cuts text
// containing zero bytes.
std::string text(vstr_t *v) { return std::string(vstr_str(v), vstr_len(v)); }

TEST_F(Vstr, GrowsAsBytesArrive) {
    vstr_t v;
    vstr_init(&v, 8);
    EXPECT_EQ(v.alloc, 8u);
    vstr_add_strn(&v, "12345678", 8);
    EXPECT_EQ(v.alloc, 8u); // exactly full needs no growth
    vstr_add_byte(&v, '9');
    // The ninth byte forces growth: the needed size rounds down to a multiple of 8 and gains 24,
    // so 9 gives 8 + 24 = 32.
    EXPECT_EQ(v.alloc, (9u & ~7u) + 24);
    std::string want = "123456789";
    for (int i = 0; i < 300; ++i) {
        char c = (char)('a' + i % 26);
        vstr_add_byte(&v, (uint8_t)c);
        want += c;
        ASSERT_LE(v.len, v.alloc);
        if (i % 50 == 0) {
            gc_collect(); // the buffer is reachable only through v on this stack
        }
    }
    EXPECT_EQ(text(&v), want);
    EXPECT_STREQ(vstr_null_terminated_str(&v), want.c_str());
    EXPECT_EQ(vstr_len(&v), want.size()); // the NUL is not counted

    size_t before = v.alloc;
    // vstr_extend adds exactly the requested bytes and returns the start of the new space, which
    // is the old end of the allocation, not the end of the text. The check uses v.buf as it stands
    // after the call, so it holds even if the buffer moved.
    char *p = vstr_extend(&v, 5);
    EXPECT_EQ(v.alloc, before + 5);
    EXPECT_EQ(p, v.buf + before);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);

    vstr_t z;
    vstr_init(&z, 0); // at least one byte
    EXPECT_EQ(z.alloc, 1u);
    EXPECT_NE(z.buf, nullptr);
    vstr_init_len(&z, 4);
    EXPECT_EQ(z.len, 4u);
    // One byte more than the length is allocated, which leaves room for a terminator.
    EXPECT_EQ(z.alloc, 5u);
}

TEST_F(Vstr, Utf8Encoding) {
    struct Case {
        unichar c;
        const char *bytes;
    };
    // Values sit on both sides of each change in encoded length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case &c : cases) {
        vstr_t v;
        // Starting with one byte makes the longer encodings grow the buffer.
        vstr_init(&v, 1);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(text(&v), c.bytes) << std::hex << c.c;
    }
    vstr_t v;
    vstr_init(&v, 4);
    // Checked by length, since a C string in the table could not tell one NUL from empty text.
    vstr_add_char(&v, 0); // NUL is a character like any other
    EXPECT_EQ(v.len, 1u);
}

TEST_F(Vstr, InsertAndCut) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "hello world");
    vstr_ins_byte(&v, 0, '>');
    EXPECT_EQ(text(&v), ">hello world");
    // Offsets count bytes. With the leading > in place, index 6 is the space after hello, and the
    // new character takes bytes 6 and 7, the two cut out again below.
    vstr_ins_char(&v, 6, 0xE9);
    EXPECT_EQ(text(&v), ">hello\xC3\xA9 world");
    vstr_ins_byte(&v, 1000, '<'); // past the end appends
    EXPECT_EQ(text(&v), ">hello\xC3\xA9 world<");
    vstr_cut_out_bytes(&v, 6, 2);
    EXPECT_EQ(text(&v), ">hello world<");
    vstr_cut_head_bytes(&v, 1);
    vstr_cut_tail_bytes(&v, 1);
    EXPECT_EQ(text(&v), "hello world");
    vstr_cut_out_bytes(&v, 5, 100); // a cut past the end stops at the end
    EXPECT_EQ(text(&v), "hello");
    vstr_cut_out_bytes(&v, 9, 1); // beyond the text: nothing
    vstr_cut_tail_bytes(&v, 50);
    EXPECT_EQ(text(&v), "");
    // A buffer cut down to nothing is still usable, and printing appends to it.
    vstr_printf(&v, "%d-%q", 7, (qstr)OV_QSTR_tuple);
    EXPECT_EQ(text(&v), "7-tuple");
}

TEST_F(Vstr, PrinterAppends) {
    vstr_t v;
    ov_print_t print;
    // The 16 bytes printed below outgrow the initial capacity of 2, so growth also has to work
    // when bytes arrive through the printer.
    vstr_init_print(&v, 2, &print);
    ov_printf(&print, "%s=%05d", "key", 42);
    ov_obj_print_helper(&print, ov_obj_new_qstr(OV_QSTR_value), PRINT_REPR);
    EXPECT_EQ(text(&v), "key=00042'value'");
}

TEST_F(Vstr, FixedBufferNeverGrows) {
    static char buf[8];
    static vstr_t v;
    memset(buf, '.', sizeof(buf));
    // Only 6 of the 8 bytes are handed over. The other two keep their dots and show any write
    // beyond the limit.
    vstr_init_fixed_buf(&v, 6, buf);
    vstr_add_str(&v, "abcd");
    EXPECT_EQ(v.buf, buf);
    // Asked for while two bytes are still free: once all six hold text, there is no room for the
    // terminator.
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abcd");
    vstr_add_strn(&v, "ef", 2);
    EXPECT_EQ(std::string(buf, 6), "abcdef");

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(&v, 'g');
        nlr_pop();
        FAIL() << "a full fixed buffer grew";
    }
    EXPECT_EQ(ov_obj_get_type(nlr.ret_val), &ov_type_RuntimeError);
    EXPECT_EQ(ov_obj_exception_get_native(nlr.ret_val)->args->len, 0u); // no message
    // The failed append leaves length and contents as they were.
    EXPECT_EQ(v.len, 6u);
    EXPECT_EQ(v.buf, buf);
    EXPECT_EQ(buf[6], '.'); // nothing written past the buffer
    vstr_clear(&v);         // the caller's buffer is not freed
    EXPECT_EQ(buf[0], 'a');
}

} // namespace
