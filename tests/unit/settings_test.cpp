// The settings reader over a real FAT volume: the scanner's line rules and
// escapes, the fixed-buffer length rule, the typed readers and their
// console report, all with no interpreter alive (as at boot); then the
// typed objects with one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "py/objstr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/supervisor.h"
#include "tests/unit/settings_volume.h"
#include "tests/unit/text_of.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Console output of the readers, caught through the boot-output capture.
struct Console {
    // Each Console starts with an empty capture, so tests build a new one per case to see only
    // that case's output. The object owns the bytes, and boot_output points into it for as long as
    // it lives.
    char buf[1024];
    Console() {
        boot_output = buf;
        boot_output_len = 0;
    }
    // The pointer is set to null, not put back to an earlier buffer, so two Consoles must not
    // overlap: the end of one would stop the capture of the other.
    ~Console() { boot_output = nullptr; }
    std::string text() const { return std::string(buf, boot_output_len); }
};

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        // This has to come before install(), which stores the mount record inside ov_state_ctx;
        // clearing afterwards would wipe the root mount.
        memset(&ov_state_ctx, 0, sizeof ov_state_ctx); // no interpreter
        ASSERT_TRUE(vol_.install());
    }
    // uninstall() only nulls the two mount pointers, so it does no harm that one test has already
    // called it.
    void TearDown() override { vol_.uninstall(); }
    // The scanner's answer for key in content: "code" or "code:value" for OK,
    // with a leading q when quoted.
    std::string scan(const std::string &content, const char *key) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_TRUE(vol_.put(content));
        char buf[400];
        bool quoted = false;
        settings_err_t r = settings_get_buf_terminated(key, buf, sizeof buf, &quoted);
        if (r != SETTINGS_OK) return std::to_string(r);
        // buf is appended as a C string and so ends at its first NUL. A value with a NUL inside
        // cannot be checked through this helper.
        return std::string(quoted ? "q:" : ":") + buf;
    }
    SettingsVolume vol_;
};

TEST_F(Settings, LineRulesAndEscapes) {
    struct Case {
        const char *content;
        const char *key;
        const char *want;
    };
    // The explicit length of 8 keeps the bytes after the NUL, where a plain literal would be cut
    // to "N = a". The table below holds const char pointers, so this content cannot be one of its
    // rows.
    const std::string nul_value = std::string("N = a\0b\n", 8);
    // A bare number in the last column is the settings_err_t value that scan() prints: 2 for a bad
    // unicode escape, 4 for a key not found, 5 for a bad value. A leading colon means an unquoted
    // value and "q:" a quoted one, so ":" alone is a successful empty value, unlike "5".
    const Case cases[] = {
        // keys: exact, prefix of another, indented, spaces around =, first wins, after a table
        {"AB = 2\nA = 1\n", "A", ":1"},
        {"AB = 2\nA = 1\n", "AB", ":2"},
        {"ABC = 2\n", "AB", "4"},
        {"  \tA\t=  7  \n", "A", ":7"},
        {"A = 1\nA = 2\n", "A", ":1"},
        {"B = 1\n[t]\nA = 2\n", "A", "4"},
        {"  [t]\nA = 2\n", "A", "4"},
        {"# A = 1\nA = 2", "A", ":2"}, // no final newline
        {"A\nA = 3\n", "A", ":3"},
        {"A = 1\r\nB = x y \t\r\n", "B", ":x y"},
        // unquoted values end at # and lose trailing blanks; an empty one is empty
        {"A = a#b\n", "A", ":a"},
        {"A = # nothing\n", "A", ":"},
        {"A =\n", "A", "5"},
        {"A =  ", "A", "5"},
        // quoted values
        {"A = \"x # y\" # c\n", "A", "q:x # y"},
        {"A = \"a\\\"b\\\\c\\q\"\n", "A", "q:a\"b\\cq"},
        {"A = \"\\b\\f\\n\\r\\t\\v\"\n", "A", "q:\b\f\n\r\t\v"},
        {"A = \"\\u00e9\\U0001F600\"\n", "A", "q:\xc3\xa9\xf0\x9f\x98\x80"},
        {"A = \"\"\n", "A", "q:"},
        {"A = \"x\" y\n", "A", "5"},
        {"A = \"open\nB = 1\n", "A", "5"},
        {"A = \"open", "A", "5"},
        {"A = \"a\\\n", "A", "5"},
        {"A = \"a\\", "A", "5"},
        {"A = \"\\u12\"\n", "A", "5"},
        {"A = \"\\u12", "A", "5"},
        {"A = \"\\uZZZZ\"\n", "A", "5"},
        {"A = \"\\U00110000\"\n", "A", "2"},
        {"A = \"\\uD800\"\n", "A", "2"},
        {"A = \"\\U0010FFFF\"\n", "A", "q:\xf4\x8f\xbf\xbf"},
        {"Z = 1\n", "A", "4"},
        {"", "A", "4"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scan(c.content, c.key), c.want) << c.content;
    }
    // Keys longer than any buffer, and a NUL byte inside a key's name.
    const std::string long_key(300, 'k');
    // The first line's key begins with all 300 bytes of the wanted one and then has an x, so a
    // match on the prefix alone would answer 1 instead of 2.
    EXPECT_EQ(scan(long_key + "x = 1\n" + long_key + " = 2\n", long_key.c_str()), ":2");
    // The reverse case: the wanted key is one byte longer than the one in the file, so running out
    // of file key must not count as a match.
    EXPECT_EQ(scan(long_key + " = 2\n", (long_key + "k").c_str()), "4");
    // The first key is A followed by a NUL. Comparing as C strings would take it for "A" and
    // answer 1; the reader must pass over it to the second line.
    EXPECT_EQ(scan(std::string("A\0 = 1\nA = 2\n", 14), "A"), ":2");
    // A NUL byte is a value byte like any other.
    ASSERT_TRUE(vol_.put(nul_value));
    char buf[8];
    bool quoted;
    ASSERT_EQ(settings_get_buf_terminated("N", buf, sizeof buf, &quoted), SETTINGS_OK);
    // Compared over three fixed bytes, since a C string comparison would stop after the a.
    EXPECT_EQ(std::string(buf, 3), std::string("a\0b", 3));
}

TEST_F(Settings, NoVolumeNoFileOrADirectoryIsOpenError) {
    char buf[8];
    bool quoted;
    EXPECT_EQ(settings_get_buf_terminated("A", buf, sizeof buf, &quoted), SETTINGS_ERR_OPEN); // never written
    ASSERT_TRUE(vol_.put_directory());
    EXPECT_EQ(settings_get_buf_terminated("A", buf, sizeof buf, &quoted), SETTINGS_ERR_OPEN);
    // Now there is no root mount at all, which must give the same error as a missing file or a
    // directory in its place.
    vol_.uninstall();
    int32_t i;
    EXPECT_EQ(settings_get_int("A", &i), SETTINGS_ERR_OPEN);
}

TEST_F(Settings, FixedBufferHoldsValueAndNulOrReportsLength) {
    ASSERT_TRUE(vol_.put("A = abcd   \nB = \"abcde\"\n"));
    // Five bytes hold exactly "abcd" and its NUL. The value of B needs six, so it is one byte too
    // long.
    char buf[5];
    bool quoted;
    EXPECT_EQ(settings_get_buf_terminated("A", buf, sizeof buf, &quoted),
              SETTINGS_OK); // the trailing blanks do not count
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(settings_get_buf_terminated("B", buf, sizeof buf, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_STREQ(buf, "abcd"); // cut, and still terminated
    // With size 0 there is no room even for the NUL, so the answer is a length error again.
    EXPECT_EQ(settings_get_buf_terminated("B", buf, 0, &quoted), SETTINGS_ERR_LENGTH);
    // A heap-less growable buffer cannot grow: the same answer, nothing allocated.
    vstr_t v = {0, 0, nullptr, false};
    EXPECT_EQ(settings_get_vstr("A", &v, &quoted), SETTINGS_ERR_LENGTH);
    ov_obj_t o;
    EXPECT_EQ(settings_get_obj("A", &o), SETTINGS_ERR_LENGTH);
}

TEST_F(Settings, IntegersReadAsStrtolWithBaseZero) {
    struct Case {
        const char *text;
        settings_err_t want;
        int32_t value;
    };
    // Base zero lets the prefix choose the base: 010 is octal and gives 8, while 08 fails because
    // 8 is no octal digit. A number must use up the whole text, so "0x" fails with its x left
    // over. The limits are those of int32_t: 2147483647 passes and 2147483648 is refused.
    const Case cases[] = {
        {"0x10000", SETTINGS_OK, 65536},
        {"010", SETTINGS_OK, 8},
        {"-12", SETTINGS_OK, -12},
        {"+7", SETTINGS_OK, 7},
        {"0", SETTINGS_OK, 0},
        {"2147483647", SETTINGS_OK, INT32_MAX},
        {"-2147483648", SETTINGS_OK, INT32_MIN},
        {"0X7fffffff", SETTINGS_OK, INT32_MAX},
        {"2147483648", SETTINGS_ERR_BAD_VALUE, 0},
        {"-0x80000001", SETTINGS_ERR_BAD_VALUE, 0},
        {"12abc", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x", SETTINGS_ERR_BAD_VALUE, 0},
        {"08", SETTINGS_ERR_BAD_VALUE, 0},
        {"1_000", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.5", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"5\"", SETTINGS_ERR_BAD_VALUE, 0},
        {"", SETTINGS_ERR_BAD_VALUE, 0},
        {"000000000000001", SETTINGS_OK, 1},          // 15 bytes: fits with its NUL
        {"0000000000000001", SETTINGS_ERR_LENGTH, 0}, // 16 bytes: does not
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(vol_.put(std::string("K = ") + c.text + "\n"));
        // No row expects -99, so a reader that returns OK without storing a value fails the check
        // below.
        int32_t v = -99;
        Console out;
        EXPECT_EQ(settings_get_int("K", &v), c.want) << c.text;
        if (c.want == SETTINGS_OK) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(out.text(), "") << c.text;
        } else {
            EXPECT_NE(out.text(), "") << c.text; // a bad value is reported
        }
    }
}

TEST_F(Settings, ReportTexts) {
    struct Case {
        const char *content;
        const char *report;
    };
    // One row for each report text. The 20-digit number is reported as an internal error and not
    // as a bad format because it overruns the reader's 16-byte buffer before it is parsed as a
    // number.
    const Case cases[] = {
        {"K = \"5\"\n", "An error occurred while retrieving 'K':\r\nInvalid format\r\n"},
        {"K = \"\\U00110000\"\n", "An error occurred while retrieving 'K':\r\nInvalid unicode escape\r\n"},
        {"K = 12345678901234567890\n", "An error occurred while retrieving 'K':\r\nInternal error\r\n"},
        {"J = x\n", ""}, // a missing key is silent
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(vol_.put(c.content));
        int32_t v;
        Console out;
        settings_get_int("K", &v);
        EXPECT_EQ(out.text(), c.report) << c.content;
    }
    // The silent readers.
    ASSERT_TRUE(vol_.put("K = \"x\"\n"));
    // This one capture spans all the calls below, so the final comparison also proves that only
    // the last of them printed anything.
    Console out;
    bool b;
    EXPECT_EQ(settings_get_bool("K", &b), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(out.text(), "");
    char buf[4];
    EXPECT_EQ(settings_get_str("K", buf, sizeof buf), SETTINGS_OK);
    EXPECT_STREQ(buf, "x");
    ASSERT_TRUE(vol_.put("K = x\n"));
    // settings_get_str accepts quoted values only, the opposite of the integer reader, which
    // refuses "5" in quotes.
    EXPECT_EQ(settings_get_str("K", buf, sizeof buf), SETTINGS_ERR_BAD_VALUE); // unquoted
    EXPECT_EQ(out.text(), "An error occurred while retrieving 'K':\r\nInvalid format\r\n");
}

TEST_F(Settings, FloatsBoolsAndTheBootDuration) {
    struct Case {
        const char *text;
        bool ok;
        float value;
        uint64_t ms; // settings_get_seconds_as_ms with a default of 1000
    };
    // The ms column is the value times 1000, or the default of 1000 where the text does not parse
    // or the number is negative, infinite or too large. Zero is a real duration and gives 0, not
    // the default. The row 4294967296 gives a result that needs more than 32 bits, while 1e10 is
    // already refused.
    const Case cases[] = {
        {"1.5", true, 1.5f, 1500},
        {"-0.25", true, -0.25f, 1000},
        {"0", true, 0.0f, 0},
        {"2e-3", true, 0.002f, 2},
        {"inf", true, INFINITY, 1000},
        {"-inf", true, -INFINITY, 1000},
        {"4294967296", true, 4294967296.0f, 4294967296000ull},
        {"1e10", true, 1e10f, 1000},
        {"1.5x", false, 0, 1000},
        {"", false, 0, 1000},
        {"\"1.5\"", false, 0, 1000},
        {"e5", false, 0, 1000},
        {"1e", false, 0, 1000},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(vol_.put(std::string("F = ") + c.text + "\n"));
        Console out;
        ov_float_t f = 42;
        // The table records only success or failure, so the kind of error is not checked here.
        EXPECT_EQ(settings_get_float("F", &f) == SETTINGS_OK, c.ok) << c.text;
        if (c.ok) {
            // Exact equality with no tolerance: parsing 2e-3 must give the same float as the
            // literal 0.002f.
            EXPECT_EQ(f, c.value) << c.text;
        }
        EXPECT_EQ(settings_get_seconds_as_ms("F", 1000), c.ms) << c.text;
    }
    // NaN never compares equal to itself, so it cannot be a row of the table and is checked with
    // isnan.
    ASSERT_TRUE(vol_.put("F = nan\n"));
    ov_float_t f;
    ASSERT_EQ(settings_get_float("F", &f), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(settings_get_seconds_as_ms("F", 1000), 1000u);
    // A default other than 1000 shows that the caller's own number comes back for a missing key.
    EXPECT_EQ(settings_get_seconds_as_ms("MISSING", 777), 777u);

    struct BoolCase {
        const char *text;
        settings_err_t want;
        bool value;
    };
    const BoolCase bools[] = {{"true", SETTINGS_OK, true},
                              {"false  # c", SETTINGS_OK, false},
                              {"True", SETTINGS_ERR_BAD_VALUE, 0},
                              {"\"true\"", SETTINGS_ERR_BAD_VALUE, 0},
                              {"1", SETTINGS_ERR_BAD_VALUE, 0}};
    for (const BoolCase &c : bools) {
        ASSERT_TRUE(vol_.put(std::string("B = ") + c.text + "\n"));
        // Starts as the opposite of the expected value, so success without a store is caught.
        bool b = !c.value;
        EXPECT_EQ(settings_get_bool("B", &b), c.want) << c.text;
        if (c.want == SETTINGS_OK) {
            EXPECT_EQ(b, c.value) << c.text;
        }
    }
}

// ---- with an interpreter ---------------------------------------------------------------

class SettingsObjects : public VmFixture {
  protected:
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        // Installed after the interpreter is set up, because the mount record goes into
        // ov_state_ctx and must not be overwritten by that set-up.
        ASSERT_TRUE(vol_.install());
    }
    void TearDown() override {
        // The mount is taken out first, in the reverse order of SetUp, while the interpreter state
        // still stands.
        vol_.uninstall();
        VmFixture::TearDown();
    }
    SettingsVolume vol_;
};

TEST_F(SettingsObjects, TypedValuesAndValidStr) {
    const std::string long_text(300, 'L');
    // BADQ is quoted, so only its bytes can make it fail: \xc3 opens a two-byte UTF-8 sequence
    // that never ends. SURR holds the encoded form of the surrogate U+D800, which is not valid
    // UTF-8.
    ASSERT_TRUE(
        vol_.put("S = \"h\\u00e9\"\nT = true\nF = false\nI = 0x10\nN = -5\nX = 1.5\nBIG = 3000000000\n"
                 "W = word\nBAD = \xff\xfe\nBADQ = \"\xc3\"\nSURR = \xed\xa0\x80\nLONG = \"" +
                 long_text + "\"\nLONGU = " + long_text + "\nE = \"\\U00110000\"\n"));
    struct Case {
        const char *key;
        settings_err_t want;
        const char *repr;
    };
    // BIG is above the int32_t limit of 2147483647 and comes back as a float, hence the ".0".
    // LONGU is unquoted and neither a number nor a bool, so it is a bad value like W, not a length
    // error.
    const Case cases[] = {
        {"S", SETTINGS_OK, "'h\xc3\xa9'"},
        {"T", SETTINGS_OK, "True"},
        {"F", SETTINGS_OK, "False"},
        {"I", SETTINGS_OK, "16"},
        {"N", SETTINGS_OK, "-5"},
        {"X", SETTINGS_OK, "1.5"},
        {"BIG", SETTINGS_OK, "3000000000.0"},
        {"W", SETTINGS_ERR_BAD_VALUE, ""},
        {"BAD", SETTINGS_ERR_BAD_VALUE, ""},
        {"BADQ", SETTINGS_ERR_BAD_VALUE, ""},
        {"SURR", SETTINGS_ERR_BAD_VALUE, ""},
        {"LONGU", SETTINGS_ERR_BAD_VALUE, ""},
        {"E", SETTINGS_ERR_UNICODE, ""},
        {"MISSING", SETTINGS_ERR_NOT_FOUND, ""},
    };
    for (const Case &c : cases) {
        ov_obj_t o = OV_NO_OBJECT;
        EXPECT_EQ(settings_get_obj(c.key, &o), c.want) << c.key;
        if (c.want == SETTINGS_OK) {
            // repr shows the type as well as the value: a string has quotes, and 16 differs from
            // 16.0.
            EXPECT_EQ(repr(o), c.repr) << c.key;
        }
    }
    ov_obj_t o;
    ASSERT_EQ(settings_get_obj("LONG", &o), SETTINGS_OK);
    size_t len;
    const char *data = (const char *)ov_obj_str_get_data(o, &len);
    EXPECT_EQ(std::string(data, len), long_text);
    // The raw reader gives any value as text, and refuses what is not UTF-8.
    ASSERT_EQ(settings_get_raw_obj("LONGU", &o), SETTINGS_OK);
    EXPECT_EQ(ov_obj_str_get_len(o), 300u);
    ASSERT_EQ(settings_get_raw_obj("W", &o), SETTINGS_OK);
    EXPECT_EQ(repr(o), "'word'");
    EXPECT_EQ(settings_get_raw_obj("BAD", &o), SETTINGS_ERR_BAD_VALUE);
}

} // namespace
