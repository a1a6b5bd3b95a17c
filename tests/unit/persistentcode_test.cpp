// Compiled modules: source written by the .ovy writer and read back by the
// loader runs exactly as the source does, and hostile files (bad headers,
// truncations, out-of-range operands) end in ValueError before any code runs.
//
// Invariant of the fixture: every case compiles or loads in fresh globals,
// so one case's names never leak into another's.
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/text_of.h"
#include "tests/unit/vm_fixture.h"
#include "tools/ovy_write.h"

using namespace std::string_literals;

namespace {

class PersistentCodeTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 256 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
    }

    ov_obj_t fresh_globals() {
        ov_obj_t g = ov_obj_new_dict(8);
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(g);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(g);
        return g;
    }

    static std::string out_of(ov_obj_t g) {
        ov_map_elem_t *e = ov_map_lookup(ov_obj_dict_get_map(g), ov_obj_new_qstr(qstr_from_str("out")), OV_MAP_LOOKUP);
        return e == nullptr ? "<no out>" : repr(e->value);
    }

    // The .ovy bytes of src, or "" when compiling or writing failed.
    std::string compile_to_file(const std::string &src) {
        std::string file, error;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qstr name = qstr_from_str("mod.py");
            ov_lexer_t *lex = ov_lexer_new_from_str_len(name, src.data(), src.size(), 0);
            ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
            ov_module_context_t *context = ov_module_context_new(nullptr);
            ov_raw_code_t *rc = ov_compile_to_raw_code(&tree, name, false, context, nullptr);
            EXPECT_TRUE(ovy_write_module(context, rc, &file, &error)) << error;
            nlr_pop();
        } else {
            ADD_FAILURE() << describe_exception(nlr.ret_val);
        }
        return file;
    }

    // Runs src as source: `out`, or "Type: message".
    std::string run_source(const std::string &src) {
        ov_obj_t g = fresh_globals();
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ov_lexer_t *lex = ov_lexer_new_from_str_len(qstr_from_str("mod.py"), src.data(), src.size(), 0);
            ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
            ov_call_function_0(ov_compile(&tree, qstr_from_str("mod.py"), false));
            nlr_pop();
            return out_of(g);
        }
        return describe_exception(nlr.ret_val);
    }

    // Loads file and runs it: `out`, or "Type: message".
    std::string run_file(const std::string &file) {
        ov_obj_t g = fresh_globals();
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ov_compiled_module_t cm = {ov_module_context_new(ov_obj_to_ptr<ov_obj_dict_t>(g)), nullptr};
            ov_raw_code_load_mem((const uint8_t *)file.data(), file.size(), &cm);
            ov_call_function_0(ov_make_function_from_proto_fun(cm.rc, cm.context, nullptr));
            nlr_pop();
            return out_of(g);
        }
        return describe_exception(nlr.ret_val);
    }
};

TEST_F(PersistentCodeTest, CompiledModulesRunAsTheirSource) {
    const char *modules[] = {
        // every constant kind, strings either side of 10 bytes, nested tuples
        "out = (None, True, False, ..., 'short', 'a string longer than ten', b'', b'\\x00\\xff',\n"
        "       12345678901234567890123456789, -7, 1.5, -0.0, 0.1, 1e30, 1e-30, 2e999, 3j, 2.5e-3j,\n"
        "       (1, ('x', (2.0, None)), b'y'))",
        // static and new names, closures, defaults, keyword-only and star parameters
        "def f(a, b=2, *args, k=3, **kw):\n  def g(c):\n    return a + b + c + k\n  return g(len(args) + len(kw))\n"
        "out = (f(1), f(1, 2, 3, k=4, z=5), f.__name__)",
        // classes, generators, comprehensions, exceptions, with, loops with jumps back
        "class C:\n  def m(self):\n    try:\n      raise KeyError('k')\n    except KeyError as e:\n"
        "      return [i * i for i in range(4) if i != 2], {i: str(i) for i in range(2)}\n"
        "def gen():\n  for i in range(3):\n    yield i\n  yield from (9, 8)\n"
        "total = 0\nwhile total < 100:\n  total += 7\n  if total % 2:\n    continue\n"
        "out = (C().m(), list(gen()), total)",
        // a traceback line from the compiled line table
        "def bad():\n  x = 1\n  return x / 0\ntry:\n  bad()\nexcept ZeroDivisionError as e:\n  out = repr(e)",
    };
    for (const char *src : modules) {
        std::string file = compile_to_file(src);
        ASSERT_FALSE(file.empty()) << src;
        EXPECT_EQ(run_file(file), run_source(src)) << src;
    }
}

TEST_F(PersistentCodeTest, FloatsAreWrittenAsTheShortestExactText) {
    struct {
        float value;
        const char *text;
    } cases[] = {{1.5f, "1.5"}, {0.1f, "0.1"}, {-0.0f, "-0"}, {1e30f, "1e+30"}, {100.0f, "1e+02"}};
    for (auto &c : cases) {
        EXPECT_EQ(ovy_float_text(c.value), c.text);
    }
}

// A minimal module: one static name, no objects, a top-level code block whose
// bytecode is `code` (after a prelude for state size `state`).
std::string module_with_code(const std::string &code, uint8_t state = 1, std::string objs = "", uint8_t n_obj = 0) {
    std::string block;
    block += (char)(((state - 1) & 0xF) << 3); // signature: S, nothing else
    block += (char)0x02;                       // sizes: 1 byte of code info, no cells
    block += (char)0x00;                       // the name: qstr-table entry 0
    block += code;
    std::string f = std::string("\x54\x06\x00\x1f", 4);
    f += (char)1; // one qstr
    f += (char)n_obj;
    f += std::string("\x02m\x00", 3); // "m" by text
    f += objs;
    f += (char)(block.size() << 3); // bytecode, no children
    f += block;
    return f;
}

TEST_F(PersistentCodeTest, BadFilesAreRefusedBeforeAnythingRuns) {
    const std::string ret_none = "\x51\x63";
    ASSERT_EQ(run_file(module_with_code("\x52\x16\x00"s + ret_none, 1)), "<no out>"); // the fixture is sound
    struct {
        std::string file;
        const char *error;
    } cases[] = {
        {std::string("\x4f\x06\x00\x1f\x01\x00", 6), "ValueError: Orvane .ovy file; use Tarnwick ovy-cross"},
        {std::string("\x54\x05\x00\x1f\x01\x00", 6), "ValueError: incompatible .ovy file"},
        {std::string("\x54\x06\x07\x1f\x01\x00", 6), "ValueError: native code in .ovy unsupported"},
        {std::string("\x54\x06\x44\x1f\x01\x00", 6), "ValueError: incompatible .ovy file"}, // arch, sub-version 0
        {std::string("\x54\x06\x40\x1f\x01\x00", 6), "ValueError: incompatible .ovy file"}, // bit 6
        {std::string("\x54\x06\x00\x20\x01\x00", 6), "ValueError: incompatible .ovy file"}, // 32-bit small ints
        {std::string("\x54\x06", 2), "ValueError: incompatible .ovy file"},
        {std::string("\x54\x06\x00\x1f\xff\xff\xff\xff\xff\xff\x7f", 11),
         "ValueError: malformed .ovy file: number too large"},
        {std::string("\x54\x06\x00\x1f\x01\x00\xff\x7f", 8),
         "ValueError: malformed .ovy file: static string number out of range"},
        {std::string("\x54\x06\x00\x1f\x01\x01\x03\x63", 8), "ValueError: malformed .ovy file: unknown constant kind"},
        {std::string("\x54\x06\x00\x1f\x01\x01\x03\x00", 8), "ValueError: malformed .ovy file: unknown constant kind"},
        {module_with_code("\x23\x00"s + ret_none), "ValueError: malformed .ovy file: constant index out of range"},
        {module_with_code("\x11\x01" + ret_none), "ValueError: malformed .ovy file: string index out of range"},
        {module_with_code("\x32\x00"s + ret_none), "ValueError: malformed .ovy file: function index out of range"},
        {module_with_code("\x24\x05" + ret_none, 2), "ValueError: malformed .ovy file: local index out of range"},
        {module_with_code("\xb3" + ret_none, 2), "ValueError: malformed .ovy file: local index out of range"},
        {module_with_code("\x42\x50" + ret_none), "ValueError: malformed .ovy file: jump target out of range"},
        {module_with_code("\x42\x3d" + ret_none), "ValueError: malformed .ovy file: jump target out of range"},
        {module_with_code("\x42\x3f" + ret_none), "ValueError: malformed .ovy file: jump into an instruction"},
        {module_with_code("\x4b\xff"), "ValueError: malformed .ovy file: code block ends early"},
        {module_with_code("\x51"), "ValueError: malformed .ovy file: code runs past its end"},
        {module_with_code("\x01" + ret_none), "ValueError: malformed .ovy file: invalid opcode"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(run_file(c.file), c.error) << testing::PrintToString(c.file);
    }
}

TEST_F(PersistentCodeTest, EveryTruncationIsAnOrderlyError) {
    std::string file = compile_to_file("def f(x=(1, 'two', 3.0)):\n  return x\nout = f()\n");
    ASSERT_EQ(run_file(file), "(1, 'two', 3.0)");
    for (size_t n = 0; n < file.size(); ++n) {
        std::string got = run_file(file.substr(0, n));
        EXPECT_EQ(got.rfind("ValueError: ", 0), 0u) << n << ": " << got;
    }
}

} // namespace
