// Running code and the two console modes, driven through a fake console:
// result codes and the result record, the raw REPL's exact framing and
// raw-paste flow control, the friendly REPL's prompts, continuation lines
// and paste mode, and recovery from a buffer that outgrows the heap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/state.h"
#include "py/vstr.h"
#include "py/version.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "tests/unit/vm_fixture.h"

using namespace std::string_literals;

namespace {

std::string g_in;
size_t g_in_pos;
size_t g_reads_past_end;
std::string g_out;

// Past the end of the input every read is CTRL-D, which ends any mode.
int fake_rx() {
    if (g_in_pos < g_in.size()) {
        return (uint8_t)g_in[g_in_pos++];
    }
    // A mode that ignores CTRL-D would spin here for ever.
    if (++g_reads_past_end > 1000) {
        fprintf(stderr, "pyexec_test: input exhausted\n");
        abort();
    }
    return 0x04;
}
void fake_tx(const char *s, size_t n) { g_out.append(s, n); }

class PyexecTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 64 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        readline_init0();
        readline_io = {fake_rx, fake_tx};
        g_in.clear();
        g_in_pos = 0;
        g_reads_past_end = 0;
        g_out.clear();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    }
    void TearDown() override {
        readline_io_reset();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        VmFixture::TearDown();
    }
    void input(const std::string &s) {
        g_in = s;
        g_in_pos = 0;
        g_reads_past_end = 0;
    }
    int exec(const std::string &src, int flags = EXEC_FLAG_SOURCE_IS_VSTR, pyexec_result_t *result = nullptr) {
        vstr_t v;
        vstr_init(&v, src.size() + 1);
        vstr_add_strn(&v, src.data(), src.size());
        return parse_compile_execute(&v, OV_PARSE_FILE_INPUT, flags, result);
    }
    // The REPL's global name, or OV_NO_OBJECT.
    ov_obj_t global(const char *name) {
        if (ov_state_ctx.roots.dict_main == OV_NO_OBJECT) {
            return OV_NO_OBJECT;
        }
        ov_map_elem_t *e = ov_map_lookup(ov_obj_dict_get_map(ov_state_ctx.roots.dict_main),
                                         ov_obj_new_qstr(qstr_from_str(name)), OV_MAP_LOOKUP);
        return e == nullptr ? OV_NO_OBJECT : e->value;
    }
};

TEST_F(PyexecTest, ResultCodes) {
    struct Case {
        const char *src;
        int code;
        const char *output; // what the error report must contain ("" for nothing at all)
    };
    const std::vector<Case> cases = {
        {"x = 1\n", 0, ""},
        {"raise ValueError('bad')\n", PYEXEC_EXCEPTION, "ValueError: bad"},
        {"x = (\n", PYEXEC_EXCEPTION, "SyntaxError"},
        {"undefined_name_q\n", PYEXEC_EXCEPTION, "NameError"},
        {"raise KeyboardInterrupt\n", PYEXEC_KEYBOARD_INTERRUPT, "KeyboardInterrupt"},
        {"class K(KeyboardInterrupt): pass\nraise K\n", PYEXEC_KEYBOARD_INTERRUPT, "K"},
        {"raise SystemExit\n", 0x100, ""},
        {"raise SystemExit(None)\n", 0x100, ""},
        {"raise SystemExit(3)\n", 0x103, ""},
        {"raise SystemExit(True)\n", 0x101, ""},
        // Only the low byte of the status: 2048 must not look like a reload.
        {"raise SystemExit(2048)\n", 0x100, ""},
        {"raise SystemExit(0x1234)\n", 0x134, ""},
        {"raise SystemExit(-1)\n", 0x1FF, ""},
        {"raise SystemExit(2**40 + 5)\n", 0x105, ""},
        {"raise SystemExit('bye')\n", 0x101, "bye\r\n"},
        // Texts that raise while the report is printed: a fixed text stands in.
        {"class E(Exception):\n    def __repr__(self): raise ValueError\nraise E\n", PYEXEC_EXCEPTION,
         "E: <exception str() failed>\r\n"},
        {"class X:\n    def __str__(self): raise ValueError\nraise KeyError(X())\n", PYEXEC_EXCEPTION,
         "KeyError: <exception str() failed>\r\n"},
        {"class X:\n    def __str__(self): raise ValueError\nraise SystemExit(X())\n", 0x101,
         "<exception str() failed>\r\n"},
    };
    for (const Case &c : cases) {
        g_out.clear();
        int code = exec(c.src);
        EXPECT_EQ(code, c.code) << c.src;
        if (c.output[0] == '\0') {
            EXPECT_EQ(g_out, "") << c.src;
        } else {
            EXPECT_NE(g_out.find(c.output), std::string::npos) << c.src << " printed " << g_out;
        }
        EXPECT_EQ(code & PYEXEC_RELOAD, 0) << c.src;
    }
}

TEST_F(PyexecTest, ReloadAndTheResultRecord) {
    // A reload request pending while the code runs: 0x800, nothing printed.
    ov_state_ctx.roots.ov_pending_exception = ov_state_ctx.roots.ov_reload_exception;
    pyexec_result_t r;
    EXPECT_EQ(exec("x = 1\n", EXEC_FLAG_SOURCE_IS_VSTR, &r), PYEXEC_RELOAD);
    EXPECT_EQ(g_out, "");
    EXPECT_EQ(r.return_code, PYEXEC_RELOAD);

    EXPECT_EQ(exec("x = 1\n\ndef f():\n    raise ValueError\nf()\n", EXEC_FLAG_SOURCE_IS_VSTR, &r), 1);
    EXPECT_EQ(r.return_code, 1);
    EXPECT_EQ(r.exception_line, 4); // where it was raised, not where it was called
    EXPECT_STREQ(r.exception_filename, "<stdin>");
    EXPECT_TRUE(ov_obj_exception_match(r.exception, ov_obj_from_ptr(&ov_type_ValueError)));

    r = {7, OV_NO_OBJECT, 0, ""};
    EXPECT_EQ(exec("y = 2\n", EXEC_FLAG_SOURCE_IS_VSTR, &r), 0);
    EXPECT_EQ(r.return_code, 0);
    EXPECT_EQ(r.exception, OV_NO_OBJECT);
    EXPECT_EQ(r.exception_line, 0);
    EXPECT_EQ(global("y"), ov_obj_new_small_int(2));
    EXPECT_EQ(global("__file__"), ov_obj_new_qstr(OV_QSTR__lt_stdin_gt_));

    // A file that cannot be opened is an error like any other.
    EXPECT_EQ(pyexec_file("no_such_file_q.py", &r), 1);
    EXPECT_EQ(r.exception_line, -1);
}

TEST_F(PyexecTest, FramingWithEndMarkers) {
    EXPECT_EQ(exec("x = 1\n", EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_PRINT_EOF), 0);
    EXPECT_EQ(g_out, "\x04\x04");
    g_out.clear();
    EXPECT_EQ(exec("raise ValueError\n", EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_PRINT_EOF), 1);
    ASSERT_GE(g_out.size(), 2u);
    EXPECT_EQ(g_out[0], '\x04');
    EXPECT_EQ(g_out.back(), '\x04');
    EXPECT_NE(g_out.find("Traceback (most recent call last):\r\n"), std::string::npos);
    EXPECT_NE(g_out.find("ValueError"), std::string::npos);
}

const char kRawBanner[] = "raw REPL; CTRL-B to exit\r\n";

TEST_F(PyexecTest, RawReplExchanges) {
    struct Case {
        std::string in;
        std::string out; // exact, after the banner
        int code;
    };
    const std::vector<Case> cases = {
        {"x = 1\x04\x02", ">OK\x04\x04>\r\n", 0},
        {"\x04", ">OK\r\n", PYEXEC_FORCED_EXIT},          // soft reboot
        {"junk\x03x = 2\x04\x02", ">OK\x04\x04>\r\n", 0}, // CTRL-C empties the buffer
        {"\x05"
         "B\x01\x02",
         ">R\x00>\r\n"s, 0},                                         // raw paste refused
        {"abc\x01\x02", std::string(">") + kRawBanner + ">\r\n", 0}, // CTRL-A: banner again
        {"raise SystemExit(7)\x04", ">OK\x04\x04", 0x107},
    };
    for (const Case &c : cases) {
        input(c.in);
        g_out.clear();
        EXPECT_EQ(pyexec_raw_repl(), c.code);
        EXPECT_EQ(g_out, std::string(kRawBanner) + c.out);
    }
    EXPECT_EQ(global("x"), ov_obj_new_small_int(2));
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_FRIENDLY_REPL);
}

TEST_F(PyexecTest, RawPasteFlowControl) {
    std::string body;
    while (body.size() < 300) {
        body += "x = 1\n";
    }
    body += "y = 3\n";
    body.resize(300); // a whole number of lines: 50 of them
    ASSERT_EQ(body.back(), '\n');
    input(
        "\x05"
        "A\x01" +
        body + "\x04\x02");
    EXPECT_EQ(pyexec_raw_repl(), 0);
    // Accepted, window 128, ready; a new window after bytes 128 and 256;
    // the end acknowledged; the run framed; the prompt.
    EXPECT_EQ(g_out, std::string(kRawBanner) + ">R\x01\x80\x00\x01"s + "\x01\x01" + "\x04" + "\x04\x04" + ">" + "\r\n");
    EXPECT_EQ(global("x"), ov_obj_new_small_int(1));
}

TEST_F(PyexecTest, RawPasteErrors) {
    // A syntax error in the middle: the rest of the transfer is drained, so
    // none of it runs as raw REPL input.
    input(
        "\x05"
        "A\x01"
        ")\nz = 5\n\x04"
        "\x02");
    EXPECT_EQ(pyexec_raw_repl(), 0);
    std::string head = std::string(kRawBanner) + ">R\x01\x80\x00\x01"s + "\x04" + "\x04";
    ASSERT_EQ(g_out.substr(0, head.size()), head);
    EXPECT_NE(g_out.find("SyntaxError"), std::string::npos);
    EXPECT_EQ(g_out.substr(g_out.size() - 4), "\x04>\r\n");
    EXPECT_EQ(global("z"), OV_NO_OBJECT);

    // CTRL-C in the middle: acknowledged, then a KeyboardInterrupt report.
    g_out.clear();
    input(
        "\x05"
        "A\x01"
        "w = 1\n\x03"
        "\x02");
    EXPECT_EQ(pyexec_raw_repl(), 0);
    ASSERT_EQ(g_out.substr(0, head.size()), head);
    EXPECT_NE(g_out.find("KeyboardInterrupt"), std::string::npos);
    EXPECT_EQ(g_out.substr(g_out.size() - 4), "\x04>\r\n");
    EXPECT_EQ(global("w"), OV_NO_OBJECT);
}

TEST_F(PyexecTest, RawInputLargerThanTheHeap) {
    std::string big(2 * 1024 * 1024, 'a');
    input(big + "\x04" + "q = 9\x04\x02");
    EXPECT_EQ(pyexec_raw_repl(), 0);
    std::string expect_head = std::string(kRawBanner) + ">OK\x04";
    ASSERT_EQ(g_out.substr(0, expect_head.size()), expect_head);
    EXPECT_NE(g_out.find("MemoryError"), std::string::npos);
    // After the report the next body runs normally.
    EXPECT_EQ(g_out.substr(g_out.size() - 9), "\x04>OK\x04\x04>\r\n");
    EXPECT_EQ(global("q"), ov_obj_new_small_int(9));
    EXPECT_EQ(g_reads_past_end, 0u);
}

TEST_F(PyexecTest, FriendlyReplModes) {
    std::string banner = std::string("\r\n") + ov_tarnwick_identification() + "\r\n";
    struct Case {
        std::string in;
        int code;
        std::string out; // exact
    };
    const std::vector<Case> cases = {
        {"\x04", PYEXEC_FORCED_EXIT, banner + ">>> \r\n"},
        {"\x01", 0, banner + ">>> \r\n"},
        {"\x02\x04", PYEXEC_FORCED_EXIT, banner + ">>> \r\n" + banner + ">>> \r\n"},
        {"ab\x03\x04", PYEXEC_FORCED_EXIT, banner + ">>> ab\r\n>>> \r\n"},
        {"\r\x04", PYEXEC_FORCED_EXIT, banner + ">>> \r\n>>> \r\n"},
        {"v = 4\r\x04", PYEXEC_FORCED_EXIT, banner + ">>> v = 4\r\n>>> \r\n"},
        {"raise SystemExit(2048)\r", PYEXEC_FORCED_EXIT, banner + ">>> raise SystemExit(2048)\r\n"},
        // One blank line keeps the indent; the second ends the block.
        {"if 1:\rw = 6\r\r\r\r\x04", PYEXEC_FORCED_EXIT,
         banner + ">>> if 1:\r\n...     w = 6\r\n...     \r\n...     \r\n... \r\n>>> \r\n"},
        {"f(1,\r\x03\x04", PYEXEC_FORCED_EXIT, banner + ">>> f(1,\r\n... \r\n>>> \r\n"},
        {"\x05"
         "a = 1\rb = a + 1\r\x04\x04",
         PYEXEC_FORCED_EXIT,
         banner +
             ">>> \r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== a = 1\r\n=== b = a + 1\r\n=== \r\n>>> \r\n"},
        {"\x05"
         "c = 1\x03\x04",
         PYEXEC_FORCED_EXIT,
         banner + ">>> \r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== c = 1\r\n>>> \r\n"},
    };
    for (const Case &c : cases) {
        input(c.in);
        g_out.clear();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        EXPECT_EQ(pyexec_friendly_repl(), c.code) << c.in;
        EXPECT_EQ(g_out, c.out) << c.in;
        EXPECT_EQ(g_reads_past_end, 0u) << c.in;
    }
    EXPECT_EQ(global("v"), ov_obj_new_small_int(4));
    EXPECT_EQ(global("w"), ov_obj_new_small_int(6));
    EXPECT_EQ(global("b"), ov_obj_new_small_int(2));
    EXPECT_EQ(global("c"), OV_NO_OBJECT);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_FRIENDLY_REPL);
    input("\x01");
    EXPECT_EQ(pyexec_friendly_repl(), 0);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_RAW_REPL);
}

size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(PyexecTest, FriendlyReplSurvivesHeapTrouble) {
    std::string huge(1024 * 1024, '1');
    // A continuation line that outgrows the heap is reported and the
    // prompt comes back (the rest of the typing lands on new lines).
    input("x = (\r" + huge + "\x03" + "p = 8\r\x04");
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_FORCED_EXIT);
    EXPECT_GE(count(g_out, "MemoryError"), 1u);
    EXPECT_EQ(global("p"), ov_obj_new_small_int(8));
    EXPECT_EQ(g_reads_past_end, 0u);

    // A paste that outgrows the heap: one report, and the rest of the paste
    // is dropped up to its CTRL-D instead of being taken for typed lines.
    g_out.clear();
    input("\x05" + huge + "\x04" + "r = 9\r\x04");
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_FORCED_EXIT);
    EXPECT_EQ(count(g_out, "MemoryError"), 1u);
    EXPECT_EQ(global("r"), ov_obj_new_small_int(9));

    // A heap left locked by a program is unlocked at the prompt.
    g_out.clear();
    ov_state_ctx.thread.gc_lock_depth = 2;
    input("s = [1] * 3\r\x04");
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_FORCED_EXIT);
    EXPECT_NE(global("s"), OV_NO_OBJECT);
    EXPECT_EQ(count(g_out, "Error"), 0u);
}

} // namespace
