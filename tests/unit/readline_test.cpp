// The line editor fed byte by byte, as a terminal sends keys: the buffer it
// leaves, what it echoes, history, automatic indent, the continuation test
// and name completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "tests/unit/vm_fixture.h"

namespace {

std::string g_out;
void capture(const char *s, size_t n) { g_out.append(s, n); }
int no_input() { return 0x04; }

class ReadlineTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 64 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        readline_init0();
        readline_io = {no_input, capture};
        g_out.clear();
        vstr_init(&line_, 16);
    }
    void TearDown() override {
        readline_io_reset();
        VmFixture::TearDown();
    }

    // Starts a line (after what the buffer holds) and feeds keys; the last result.
    int type(const std::string &keys, const char *prompt = ">>> ") {
        readline_init(&line_, prompt);
        return feed(keys);
    }
    int feed(const std::string &keys) {
        int r = READLINE_CONTINUE;
        for (char c : keys) {
            r = readline_process_char((uint8_t)c);
            check_invariant();
            if (r != READLINE_CONTINUE) {
                break;
            }
        }
        return r;
    }
    void check_invariant() {
        ASSERT_LE(rl.orig_line_len, rl.cursor_pos);
        ASSERT_LE(rl.cursor_pos, line_.len);
    }
    std::string text() const { return std::string(line_.buf, line_.len); }
    // Types a line and presses Enter, on a fresh buffer.
    void enter(const std::string &s) {
        line_.len = 0;
        ASSERT_EQ(type(s + "\r"), READLINE_ENTER);
    }

    vstr_t line_;
};

struct EditCase {
    const char *keys;
    const char *text;
};

TEST_F(ReadlineTest, KeysEditTheLine) {
    const std::vector<EditCase> cases = {
        {"abc\x1b[D\x1b[DX", "aXbc"},
        {"abc\x1b[D\x1b[C\x1b[CX", "abcX"},
        {"abc\x01X", "Xabc"},
        {"abc\x1b[HX", "Xabc"},
        {"abc\x1b[1~X", "Xabc"},
        {"abc\x1b[7~X", "Xabc"},
        {"abc\x1bOHX", "Xabc"},
        {"abc\x01\x05X", "abcX"},
        {"abc\x01\x1b[FX", "abcX"},
        {"abc\x01\x1b[4~X", "abcX"},
        {"abc\x01\x1b[8~X", "abcX"},
        {"abc\x01\x1bOFX", "abcX"},
        {"abc\x01\x1b[3~", "bc"},
        {"abc\x1b[3~", "abc"}, // Delete at the end
        {"abc\x7f", "ab"},
        {"abc\x08\x08", "a"},
        {"\x7f\x08x", "x"},       // Backspace at the start
        {"        \x7f", "    "}, // one indent level at a time
        {"   \x7f", "  "},
        {"a\xc3\xa9\x7f", "a"},                   // a whole character
        {"\xe2\x82\xac\x1b[Dx", "x\xe2\x82\xac"}, // Left over a whole character
        {"\xe2\x82\xac\x01\x1b[3~", ""},          // Delete over a whole character
        {"a\nb\x07", "ab"},                       // other control bytes are ignored
        {"a\x1b"
         "xb",
         "ab"}, // an unknown escape drops its byte
        {"a\x1b[Zb\x1b[5~c\x1b[9xd\x1bOZe", "abcde"},
        {"a\x02\x04"
         "b",
         "ab"}, // CTRL-B and CTRL-D inside a line
        // Continuation bytes with no lead byte are not text; a lead byte
        // whose character is never finished is dropped.
        {"\xa9\xa9x", "x"},
        {"\x80\x08\x08\x80y", "y"},
        {"\xc3x", "x"},
        {"\xe2\x82\x1b[Dz", "z"},
        {"q\xff\xf8r", "qr"},
    };
    for (const EditCase &c : cases) {
        line_.len = 0;
        EXPECT_EQ(type(c.keys), READLINE_CONTINUE) << c.keys;
        EXPECT_EQ(text(), c.text) << c.keys;
    }
}

TEST_F(ReadlineTest, ControlKeysReturnToTheCaller) {
    struct Case {
        const char *keys;
        int result;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"\x01", READLINE_CTRL_A, ""},  {"\x02", READLINE_CTRL_B, ""}, {"\x03", READLINE_CTRL_C, ""},
        {"\x04", READLINE_CTRL_D, ""},  {"\x05", READLINE_CTRL_E, ""}, {"ab\x03", READLINE_CTRL_C, "ab"},
        {"ab\r", READLINE_ENTER, "ab"},
    };
    for (const Case &c : cases) {
        line_.len = 0;
        EXPECT_EQ(type(c.keys), c.result) << c.keys;
        EXPECT_EQ(text(), c.text) << c.keys;
    }
}

TEST_F(ReadlineTest, EchoesWholeCharactersAndRedraws) {
    type("a");
    EXPECT_EQ(g_out, ">>> a");
    g_out.clear();
    feed("\xc3");
    EXPECT_EQ(g_out, ""); // nothing until the character is complete
    feed("\xa9");
    EXPECT_EQ(g_out, "\xc3\xa9");
    g_out.clear();
    feed("\x7f"); // one Backspace: one column back, tail erased
    EXPECT_EQ(g_out, "\x08\x1b[K");
    EXPECT_EQ(text(), "a");
    g_out.clear();
    feed("bc\x1b[D\x1b[DX"); // insert in the middle: the tail is redrawn
    EXPECT_EQ(g_out, "bc\x08\x08Xbc\x08\x08");
    g_out.clear();
    feed("\x0c");
    EXPECT_EQ(g_out, "\x1b[;H\x1b[2J>>> aXbc\x08\x08");
    g_out.clear();
    feed("\r");
    EXPECT_EQ(g_out, "\r\n");
}

TEST_F(ReadlineTest, CursorMovesBackAnyDistance) {
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {1, "\x08"},        {4, "\x08\x08\x08\x08"}, {5, "\x1b[5D"},          {99, "\x1b[99D"},
        {100, "\x1b[100D"}, {999, "\x1b[999D"},      {1000, "\x1b[999D\x08"}, {2005, "\x1b[999D\x1b[999D\x1b[7D"},
    };
    for (const auto &c : cases) {
        g_out.clear();
        ov_hal_move_cursor_back(c.first);
        EXPECT_EQ(g_out, c.second) << c.first;
    }
    // Home on a line of 150 characters.
    type(std::string(150, 'x'));
    g_out.clear();
    feed("\x01");
    EXPECT_EQ(g_out, "\x1b[150D");
}

TEST_F(ReadlineTest, HistoryKeepsEightDistinctLines) {
    line_.len = 0;
    type("\x1b[A"); // empty history: nothing happens
    EXPECT_EQ(text(), "");
    enter("one");
    enter("two");
    enter("two"); // a repeat of the newest is not stored again
    enter("");
    line_.len = 0;
    type("\x1b[A");
    EXPECT_EQ(text(), "two");
    feed("\x1b[A");
    EXPECT_EQ(text(), "one");
    feed("\x1b[A"); // no older entry
    EXPECT_EQ(text(), "one");
    feed("\x1b[B");
    EXPECT_EQ(text(), "two");
    feed("\x1b[B");
    EXPECT_EQ(text(), "");
    EXPECT_EQ(rl.cursor_pos, 0u);
    feed("\x1b[B");
    EXPECT_EQ(text(), "");

    for (int i = 0; i < 9; ++i) {
        enter("line" + std::to_string(i));
    }
    EXPECT_STREQ(readline_get_history(0), "line8");
    EXPECT_STREQ(readline_get_history(7), "line1");
    line_.len = 0;
    std::string nine_ups;
    for (int i = 0; i < 9; ++i) {
        nine_ups += "\x1b[A";
    }
    type(nine_ups);
    EXPECT_EQ(text(), "line1"); // the ninth Up stays on the oldest

    // Only this line's text goes into the history and back.
    vstr_reset(&line_);
    vstr_add_str(&line_, "if x:\n");
    readline_init(&line_, "... ");
    feed("\x1b[A");
    EXPECT_EQ(text(), "if x:\nline8");
}

TEST_F(ReadlineTest, AutomaticIndent) {
    struct Case {
        const char *before;
        const char *after;
    };
    const std::vector<Case> cases = {
        {"def f():\n", "def f():\n    "},
        {"if x:\n    if y:\n", "if x:\n    if y:\n        "},
        {"if x:\n    a\n", "if x:\n    a\n    "},
        {"if x:\n    a\n    \n", "if x:\n    a\n    \n    "},         // one blank line keeps the level
        {"if x:\n    a\n    \n    \n", "if x:\n    a\n    \n    \n"}, // a second one ends the block
        {"x = 1", "x = 1"},
    };
    for (const Case &c : cases) {
        vstr_reset(&line_);
        vstr_add_str(&line_, c.before);
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
        readline_init(&line_, "... ");
        EXPECT_EQ(text(), c.after) << c.before;
    }

    // A space right after the automatic indent leaves one space.
    vstr_reset(&line_);
    vstr_add_str(&line_, "def f():\n");
    readline_init(&line_, "... ");
    feed(" ");
    EXPECT_EQ(text(), "def f():\n ");
    EXPECT_EQ(g_out.substr(g_out.size() - 3), "\x08\x08\x08");

    // TAB accepts the indent and stops further automatic indents.
    vstr_reset(&line_);
    vstr_add_str(&line_, "def f():\n");
    rl.auto_indent_state = AUTO_INDENT_ENABLED;
    readline_init(&line_, "... ");
    feed("\tif y:");
    EXPECT_EQ(text(), "def f():\n    if y:");
    vstr_add_byte(&line_, '\n');
    readline_init(&line_, "... ");
    EXPECT_EQ(text(), "def f():\n    if y:\n");
    // TAB after white space inserts four spaces.
    feed("\t");
    EXPECT_EQ(text(), "def f():\n    if y:\n    ");
}

TEST_F(ReadlineTest, ContinuationTest) {
    const std::vector<std::pair<const char *, bool>> cases = {
        {"", false},
        {"1 + 1", false},
        {"for i in x:", true},
        {"for i in x:\n    pass\n", false},
        {"format(x)", false}, // a word, not the keyword
        {"if(x):", true},
        {"@deco", true},
        {"class A: pass", true},
        {"async def f(): pass", true},
        {"f(1,", true},
        {"[1, [2]", true},
        {"{1: (2)", true},
        {"x = 1 + \\", true},
        {"s = '''abc", true},
        {"s = \"\"\"abc", true},
        {"s = '''abc'''", false},
        {"s = '('", false}, // a bracket inside a string
        {"s = \"it's (\"", false},
        {"s = 'a\\'('", false}, // an escaped quote does not end the string
        {"s = '\\\\' + (", true},
        {"f(')'", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ov_repl_continue_with_input(c.first), c.second) << c.first;
    }
}

// Completion against names put in the REPL's globals.
class CompleteTest : public ReadlineTest {
  protected:
    void SetUp() override {
        ReadlineTest::SetUp();
        ov_obj_t g = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_main = g;
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(g);
        for (const char *name : {"zq_value", "zq_vault", "zq_other"}) {
            ov_obj_dict_store(g, ov_obj_new_qstr(qstr_from_str(name)), ov_obj_new_small_int(1));
        }
        ov_obj_dict_store(g, ov_obj_new_qstr(qstr_from_str("zq_text")), ov_obj_new_qstr(qstr_from_str("abc")));
    }
    // (result, completion text)
    std::pair<int, std::string> complete(const char *s) {
        const char *c = nullptr;
        vstr_t out;
        vstr_init(&out, 16);
        ov_print_t print = {&out, [](void *d, const char *str, size_t n) { vstr_add_strn((vstr_t *)d, str, n); }};
        int n = ov_repl_autocomplete(s, strlen(s), &print, &c);
        listed_ = std::string(out.buf, out.len);
        return {n, n > 0 ? std::string(c, (size_t)n) : std::string()};
    }
    std::string listed_;
};

TEST_F(CompleteTest, CompletesNamesAndAttributes) {
    struct Case {
        const char *text;
        int result;
        const char *completion;
    };
    const std::vector<Case> cases = {
        {"zq_valu", 1, "e"},
        {"x = zq_o", 4, "ther"},
        {"zq_v", 1, "a"}, // the common prefix of two names
        {"zq_nothing", 0, ""},
        {"imp", 4, "ort "},
        {"x = imp", 0, ""},       // only at the start of the text
        {"zq_text.upp", 2, "er"}, // an attribute of a value
        {"zq_text.zz", 0, ""},
        {"zq_unknown_name.x", 0, ""},  // no such name: nothing
        {"nosuchname_qq.x", 0, ""},    // no such interned string
        {"import coll", 7, "ections"}, // after "import ": module names
        {"import zq_v", 0, ""},        // ... and not the REPL's names
    };
    for (const Case &c : cases) {
        auto r = complete(c.text);
        EXPECT_EQ(r.first, c.result) << c.text;
        EXPECT_EQ(r.second, c.completion) << c.text;
    }
}

TEST_F(CompleteTest, ListsCandidatesInColumns) {
    auto r = complete("zq_");
    EXPECT_EQ(r.first, -1);
    EXPECT_EQ(listed_, "\nzq_value        zq_vault        zq_other        zq_text\n");

    // Through the editor: TAB completes in place, or lists and redraws.
    line_.len = 0;
    type("x = zq_valu\t");
    EXPECT_EQ(text(), "x = zq_value");
    line_.len = 0;
    type("zq_");
    g_out.clear();
    feed("\t");
    EXPECT_EQ(text(), "zq_");
    EXPECT_EQ(g_out, "\r\nzq_value        zq_vault        zq_other        zq_text\r\n>>> zq_");
}

} // namespace
