// The parser against small programs: each case parses a snippet and
// compares the tree dump (the form ov_parse_node_print writes), or the
// exception it raises as "Type: message @line".  Plus the number
// conversions shared with int() and float(), and the parser's behaviour on
// a nearly full heap.
//
// Invariant of the fixture: every parse frees its lexer (ov_parse does) and
// its tree (the helper clears it), so a case never leaks into the next.
#include <cmath>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

class ParseTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 128 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
    }
};

void string_print_strn(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// "Type: message @line" of an exception (no "@" without a traceback entry).
std::string describe_exception(ov_obj_t exc) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    std::string out = qstr_str(e->base.type->name);
    if (e->args->len > 0 && ov_obj_is_str(e->args->items[0])) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(e->args->items[0], &len);
        out += ": " + std::string((const char *)data, len);
    }
    size_t n;
    size_t *tb;
    ov_obj_exception_get_traceback(exc, &n, &tb);
    if (n >= 3) {
        out += " @" + std::to_string(tb[1]);
    }
    return out;
}

// The dump of src's tree, or the exception it raised.  *chunk_bytes, when
// given, receives the usable bytes of all the tree's chunks.
std::string parse(const std::string &src, ov_parse_input_kind_t kind = OV_PARSE_FILE_INPUT,
                  size_t *chunk_bytes = nullptr) {
    std::string out;
    ov_print_t print = {&out, string_print_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        ov_parse_tree_t tree = ov_parse(lex, kind);
        ov_parse_node_print(&print, tree.root, 0);
        if (chunk_bytes != nullptr) {
            *chunk_bytes = 0;
            for (ov_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
                *chunk_bytes += c->alloc;
            }
        }
        ov_parse_tree_clear(&tree);
        nlr_pop();
        return out;
    }
    return describe_exception(nlr.ret_val);
}

// The dump of the value assigned by "x = <expr>", without the statement.
std::string rhs(const std::string &expr) {
    std::string tree = parse("x = " + expr + "\n");
    const std::string head = "expr_stmt @1\n  id x\n";
    if (tree.compare(0, head.size(), head) != 0) {
        return "unexpected: " + tree;
    }
    // Strip the two levels of indentation the statement adds.
    std::string out;
    size_t pos = head.size();
    while (pos < tree.size()) {
        size_t end = tree.find('\n', pos);
        out += tree.substr(pos + 2, end - pos - 2) + "\n";
        pos = end + 1;
    }
    return out;
}

struct TreeCase {
    const char *src;
    const char *tree;
};

void check_trees(const std::vector<TreeCase> &cases, ov_parse_input_kind_t kind = OV_PARSE_FILE_INPUT) {
    for (const TreeCase &c : cases) {
        EXPECT_EQ(parse(c.src, kind), c.tree) << "source: " << c.src;
    }
}

// --- tree shaping ---------------------------------------------------------------------

TEST_F(ParseTest, ParenthesesAndTuples) {
    const std::vector<TreeCase> cases = {
        // (expr) is the expression itself.
        {"(1)", "int 1\n"},
        {"((y))", "id y\n"},
        // () keeps its node: the empty tuple.
        {"()", "atom_paren @1\n  null\n"},
        // Constant tuples are prebuilt, whatever the number of items.
        {"(1,)", "const_object @1\n  tuple 1\n    int 1\n"},
        {"(1, 2)", "const_object @1\n  tuple 2\n    int 1\n    int 2\n"},
        {"(1, 'a', (), (2,))",
         "const_object @1\n  tuple 4\n    int 1\n    str 'a'\n    tuple 0\n    tuple 1\n      int 2\n"},
        {"1, 2", "const_object @1\n  tuple 2\n    int 1\n    int 2\n"},
        {"1,", "const_object @1\n  tuple 1\n    int 1\n"},
        // One item that is not constant: the tuple is built at run time.
        {"(1, y)", "atom_paren @1\n  testlist_comp @1\n    int 1\n    id y\n"},
        {"(y,)", "atom_paren @1\n  testlist_comp @1\n    id y\n"},
        {"(1, y, 3)", "atom_paren @1\n  testlist_comp @1\n    int 1\n    id y\n    int 3\n"},
        {"1, y", "testlist_star_expr @1\n  int 1\n  id y\n"},
        // Lists are never prebuilt.
        {"[1, 2]", "atom_bracket @1\n  testlist_comp @1\n    int 1\n    int 2\n"},
        {"[1]", "atom_bracket @1\n  int 1\n"},
        {"(a for a in b)",
         "atom_paren @1\n  testlist_comp @1\n    id a\n    comp_for @1\n      id a\n      id b\n      null\n      null\n"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(rhs(c.src), c.tree) << "expression: " << c.src;
    }
}

TEST_F(ParseTest, SubscriptTuplesAndReturn) {
    check_trees({
        {"a[1, 2]\n",
         "expr_stmt @1\n  atom_expr_normal @1\n    id a\n    trailer_bracket @1\n      const_object @1\n        tuple 2\n"
         "          int 1\n          int 2\n  null\n"},
        {"def f():\n    return 1, 2\n",
         "funcdef @1\n  id f\n  null\n  null\n  return_stmt @2\n    const_object @2\n      tuple 2\n        int 1\n"
         "        int 2\n  null\n"},
    });
}

TEST_F(ParseTest, SingleAndBlankFlags) {
    check_trees({
        // One statement: the file's list and the statement rules collapse.
        {"x = 1\n", "expr_stmt @1\n  id x\n  int 1\n"},
        {"x = 1\ny\n", "file_input_2 @1\n  expr_stmt @1\n    id x\n    int 1\n  expr_stmt @2\n    id y\n    null\n"},
        // An empty file keeps the file rule with its one null child.
        // An empty file is one NEWLINE token.
        {"", "tok NEWLINE\n"},
        // funcdef, lambdef, classdef and comp_for get the compiler's extra slot.
        {"def f(a, b=1): pass\n",
         "funcdef @1\n  id f\n  typedargslist @1\n    id a\n    typedargslist_name @1\n      id b\n      null\n"
         "      int 1\n  null\n  pass_stmt @1\n  null\n"},
        {"class C(B): pass\n", "classdef @1\n  id C\n  id B\n  pass_stmt @1\n  null\n"},
        {"f = lambda: 0\n", "expr_stmt @1\n  id f\n  lambdef @1\n    null\n    int 0\n    null\n"},
        // Only NAME tokens are children; other matched tokens vanish.
        {"a.b\n", "expr_stmt @1\n  atom_expr_normal @1\n    id a\n    trailer_period @1\n      id b\n  null\n"},
        // Operators kept as token leaves between the operands.
        {"a < b != c\n",
         "expr_stmt @1\n  comparison @1\n    id a\n    tok OP_LESS\n    id b\n    tok OP_NOT_EQUAL\n    id c\n  null\n"},
        {"a not in b is not c\n",
         "expr_stmt @1\n  comparison @1\n    id a\n    comp_op_not_in @1\n    id b\n    comp_op_is @1\n"
         "      comp_op_is_not @1\n    id c\n  null\n"},
        // Source lines: each node carries the line where its rule started.
        {"if a:\n    b = 1\nelse:\n    c = 2\n",
         "if_stmt @1\n  id a\n  expr_stmt @2\n    id b\n    int 1\n  null\n  expr_stmt @4\n    id c\n    int 2\n"},
    });
}

TEST_F(ParseTest, InputKinds) {
    check_trees(
        {{"1 + y", "eval_input @1\n  arith_expr @1\n    int 1\n    tok OP_PLUS\n    id y\n  eval_input_2 @1\n"}},
        OV_PARSE_EVAL_INPUT);
    // At the prompt a lone constant is kept: its value is printed.
    check_trees({{"'doc'\n", "expr_stmt @1\n  str 'doc'\n  null\n"},
                 {"if x:\n  y\n\n", "if_stmt @1\n  id x\n  expr_stmt @2\n    id y\n    null\n  null\n  null\n"}},
                OV_PARSE_SINGLE_INPUT);
}

TEST_F(ParseTest, LeafKinds) {
    const std::vector<TreeCase> cases = {
        {"'short'", "str 'short'\n"},
        // Long strings are not interned: they become str objects.
        {"'a long string'", "const_object @1\n  str 'a long string'\n"},
        {"b'\\x00b'", "const_object @1\n  bytes b'\\x00b'\n"},
        {"1.5", "const_object @1\n  float 1.5\n"},
        {"None", "tok KW_NONE\n"},
        {"...", "tok ELLIPSIS\n"},
        {"0x10, 0b101, 0o17, 00, 1_000",
         "const_object @1\n  tuple 5\n    int 16\n    int 5\n    int 15\n    int 0\n    int 1000\n"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(rhs(c.src), c.tree) << "expression: " << c.src;
    }
}

// --- folding ------------------------------------------------------------------------------

TEST_F(ParseTest, ConstantFolding) {
    const std::vector<TreeCase> cases = {
        {"1 + 2 * 3", "int 7\n"},
        {"-2 ** 2", "int -4\n"},
        {"2 ** 3 ** 2", "int 512\n"},
        {"(1 + 2) * 3 - 10 // 4 % 3", "int 7\n"},
        {"7 // -2", "int -4\n"},
        {"-7 % 3", "int 2\n"},
        {"7 % -3", "int -2\n"},
        {"~5 | 1 ^ 3 & 6", "int -5\n"},
        {"1 << 29", "int 536870912\n"},
        {"-1 >> 100", "int -1\n"},
        {"0 ** 0", "int 1\n"},
        {"-(1 << 29) * 2", "int -1073741824\n"},
        {"-1.5", "const_object @0\n  float -1.5\n"},
        // Division by zero and negative shifts raise at run time instead.
        {"1 // 0", "term @1\n  int 1\n  tok OP_DBL_SLASH\n  int 0\n"},
        {"1 % 0", "term @1\n  int 1\n  tok OP_PERCENT\n  int 0\n"},
        {"1 << -1", "shift_expr @1\n  int 1\n  tok OP_DBL_LESS\n  int -1\n"},
        // No partial folding.
        {"x + 1 + 2", "arith_expr @1\n  id x\n  tok OP_PLUS\n  int 1\n  tok OP_PLUS\n  int 2\n"},
        {"1 + x", "arith_expr @1\n  int 1\n  tok OP_PLUS\n  id x\n"},
        // Results beyond the small-int range fold to big integers.
        {"2 ** 30", "const_object @0\n  int 1073741824\n"},
        {"(1 << 29) * 2", "const_object @0\n  int 1073741824\n"},
        {"2 ** 100 // 3", "const_object @0\n  int 422550200076076467165567735125\n"},
        {"~'a'", "factor_2 @1\n  tok OP_TILDE\n  str 'a'\n"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(rhs(c.src), c.tree) << "expression: " << c.src;
    }
}

TEST_F(ParseTest, LogicalFolding) {
    const std::vector<TreeCase> cases = {
        {"True or f()", "tok KW_TRUE\n"},
        {"False or f()", "atom_expr_normal @1\n  id f\n  trailer_paren @1\n    null\n"},
        {"0 or a or 0 or 2 or b", "or_test @1\n  id a\n  int 2\n"},
        {"a and 1 and b", "and_test @1\n  id a\n  id b\n"},
        {"a and 0 and b", "and_test @1\n  id a\n  int 0\n"},
        {"None and f()", "tok KW_NONE\n"},
        {"'' or y", "id y\n"},
        {"0 or 0", "int 0\n"},
        {"not True", "tok KW_FALSE\n"},
        {"not 0", "tok KW_TRUE\n"},
        {"not not a", "not_test_2 @1\n  not_test_2 @1\n    id a\n"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(rhs(c.src), c.tree) << "expression: " << c.src;
    }
}

TEST_F(ParseTest, ConstDeclarations) {
    check_trees({
        // The name's later uses become the value; the assignment stays.
        {"X = const(5)\ny = X\n",
         "file_input_2 @1\n  expr_stmt @1\n    id X\n    int 5\n  expr_stmt @2\n    id y\n    int 5\n"},
        // A private name makes no variable at all.
        {"_X = const(1 + 2)\ny = _X\n", "file_input_2 @1\n  pass_stmt @1\n  expr_stmt @2\n    id y\n    int 3\n"},
        {"X = const((1, 2))\ny = X\n",
         "file_input_2 @1\n  expr_stmt @1\n    id X\n    const_object @1\n      tuple 2\n        int 1\n        int 2\n"
         "  expr_stmt @2\n    id y\n    const_object @2\n      tuple 2\n        int 1\n        int 2\n"},
        {"X = const(1,)\n", "expr_stmt @1\n  id X\n  int 1\n"},
        // Only a name as the target of one call with one argument counts.
        {"a.b = const(1)\n",
         "expr_stmt @1\n  atom_expr_normal @1\n    id a\n    trailer_period @1\n      id b\n  atom_expr_normal @1\n"
         "    id const\n    trailer_paren @1\n      int 1\n"},
        {"X = const(1, 2)\n",
         "expr_stmt @1\n  id X\n  atom_expr_normal @1\n    id const\n    trailer_paren @1\n      arglist @1\n"
         "        int 1\n        int 2\n"},
        // Attribute access is not substituted, only the bare name.
        {"X = const(1)\na.X\n",
         "file_input_2 @1\n  expr_stmt @1\n    id X\n    int 1\n  expr_stmt @2\n    atom_expr_normal @2\n"
         "      id a\n      trailer_period @2\n        id X\n    null\n"},
        {"X = const(y)\n", "SyntaxError: not a constant @1"},
        {"a = 1\nX = const(\n  f())\n", "SyntaxError: not a constant @2"},
        {"X = const(k=1)\n", "SyntaxError: not a constant @1"},
    });
}

TEST_F(ParseTest, ErrnoConstants) {
    const std::vector<TreeCase> cases = {
        {"errno.ENOENT", "int 2\n"},
        {"errno.EINPROGRESS", "int 119\n"},
        {"errno.EFOO", "atom_expr_normal @1\n  id errno\n  trailer_period @1\n    id EFOO\n"},
        {"os.ENOENT", "atom_expr_normal @1\n  id os\n  trailer_period @1\n    id ENOENT\n"},
        {"errno.EIO + 1", "int 6\n"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(rhs(c.src), c.tree) << "expression: " << c.src;
    }
}

TEST_F(ParseTest, DocStringsAreDropped) {
    check_trees({
        {"'doc'\n", "pass_stmt @1\n"},
        {"'''a long doc string'''\n", "pass_stmt @1\n"},
        {"def f():\n    'doc'\n    return\n",
         "funcdef @1\n  id f\n  null\n  null\n  suite_block_stmts @2\n    pass_stmt @2\n    return_stmt @3\n      null\n"
         "  null\n"},
        // Other lone constants go too; names and calls stay.
        {"1\n...\nx\nf()\n",
         "file_input_2 @1\n  pass_stmt @1\n  pass_stmt @2\n  expr_stmt @3\n    id x\n    null\n  expr_stmt @4\n"
         "    atom_expr_normal @4\n      id f\n      trailer_paren @4\n        null\n    null\n"},
    });
}

// Constant nodes folded into a tuple hand their space back to the chunk:
// three floats, the tuple node and the statement take 12 + 16 bytes, not
// 3 * 12 + 12 + 16.
TEST_F(ParseTest, TupleReclaimsChunkSpace) {
    size_t bytes = 0;
    EXPECT_EQ(
        parse("x = (1.5, 2.5, 3.5)\n", OV_PARSE_FILE_INPUT, &bytes),
        "expr_stmt @1\n  id x\n  const_object @1\n    tuple 3\n      float 1.5\n      float 2.5\n      float 3.5\n");
    EXPECT_EQ(bytes, 12u + 16u);
}

// --- errors -----------------------------------------------------------------------------

TEST_F(ParseTest, SyntaxErrors) {
    check_trees({
        {"x = = 1\n", "SyntaxError: invalid syntax @1"},
        {"x = 1\ny = (1,\n 2\n", "SyntaxError: invalid syntax @4"},
        {"x = 1 )\n", "SyntaxError: invalid syntax @1"},
        {"def f(:\n", "SyntaxError: invalid syntax @1"},
        {"a\nif x\n", "SyntaxError: invalid syntax @2"},
        {"f(a for a in b, c)\nx $ 1\n", "SyntaxError: invalid syntax @2"},
        {"x = 'abc\n", "SyntaxError: invalid syntax @1"},
        {"b'a' 'b'\n", "SyntaxError: invalid syntax @1"},
        // Lexical errors arrive as error tokens and are reported at them.
        {"x = 1\ny = f'{x", "SyntaxError: invalid syntax @2"},
        {"s = '\xe9t\xe9'\n", "SyntaxError: invalid syntax @1"},
        {"  x = 1\n", "IndentationError: unexpected indent @1"},
        {"if x:\n    a\n        b\n", "IndentationError: unexpected indent @3"},
        {"if x:\n    a\n  b\n", "IndentationError: unindent doesn't match any outer indent level @2"},
        {"x = 012\n", "SyntaxError: invalid syntax for integer with base 0 @1"},
        {"\nx = 0x\n", "SyntaxError: invalid syntax for integer with base 16 @2"},
        {"x = 12abc\n", "SyntaxError: invalid syntax for integer with base 10 @1"},
        {"x = 1.5e\n", "SyntaxError: invalid syntax for number @1"},
        {"x = 1.2.3\n", "SyntaxError: invalid syntax for number @1"},
        {std::string(256, 'n').c_str(), "SyntaxError: name too long @1"},
    });
    EXPECT_EQ(parse("", OV_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");
    EXPECT_EQ(parse("x = 1\n", OV_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");
}

// The parser owns the lexer it is given: the lexer (and with it the source
// buffer it was handed) is freed after a good parse and after an error.
TEST_F(ParseTest, LexerIsFreedEitherWay) {
    for (const char *src : {"x = 1\n", "x = = 1\n", "x = 012\n", "X = const(y)\n"}) {
        size_t len = strlen(src);
        char *buf = (char *)m_malloc(len);
        memcpy(buf, src, len);
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, buf, len, len);
            ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
            ov_parse_tree_clear(&tree);
            nlr_pop();
        }
        EXPECT_EQ(gc_nbytes(buf), 0u) << "source: " << src;
    }
}

// --- number conversion ------------------------------------------------------------------

// The value of int(text, base) or the exception, as text.
std::string int_of(const std::string &text, int base) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t o = ov_parse_num_integer(text.data(), text.size(), base, nullptr);
        nlr_pop();
        if (ov_obj_is_small_int(o)) {
            return std::to_string(ov_obj_small_int_value(o));
        }
        std::string out; // a big integer: its digits
        ov_print_t print = {&out, string_print_strn};
        ov_obj_print_helper(&print, o, PRINT_REPR);
        return out;
    }
    return describe_exception(nlr.ret_val);
}

TEST_F(ParseTest, IntegerText) {
    struct Case {
        const char *text;
        int base;
        const char *want;
    } cases[] = {
        {"0x1F", 0, "31"},
        {"0X1f", 16, "31"},
        {"1f", 16, "31"},
        {"0b101", 0, "5"},
        {"0o17", 0, "15"},
        {"0o17", 8, "15"},
        {"00", 0, "0"},
        {"0", 0, "0"},
        {" -0_0 ", 0, "0"},
        {"  +12\t\n", 10, "12"},
        {"-1_0_0", 10, "-100"},
        {"zz", 36, "1295"},
        {"0b1", 16, "177"},
        {"1073741823", 0, "1073741823"},
        {"-1073741824", 0, "-1073741824"},
        {"012", 0, "ValueError: invalid syntax for integer with base 0"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16"},
        {"0o8", 0, "ValueError: invalid syntax for integer with base 8"},
        {"0x1", 10, "ValueError: invalid syntax for integer with base 10"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"-", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
        {"12", 1, "ValueError: base must be 2-36"},
        {"12", 37, "ValueError: base must be 2-36"},
        // Just past the small range: big integers.
        {"1073741824", 0, "1073741824"},
        {"-1073741825", 0, "-1073741825"},
        {"0x1_0000_0000_0000_0000", 0, "18446744073709551616"},
        // ... but bad text is still bad text.
        {"99999999999x", 0, "ValueError: invalid syntax for integer with base 10"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(int_of(c.text, c.base), c.want) << "text: '" << c.text << "' base " << c.base;
    }
}

// The float of float(text), or the exception as text.
bool float_of(const std::string &text, float *out, std::string *err) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t o = ov_parse_num_decimal(text.data(), text.size(), false, false, nullptr);
        nlr_pop();
        *out = ov_obj_float_value(o);
        return true;
    }
    *err = describe_exception(nlr.ret_val);
    return false;
}

// The value as the value word holds it (the two lowest mantissa bits go).
float boxed(float f) { return ov_obj_float_value(ov_obj_new_float(f)); }

TEST_F(ParseTest, DecimalText) {
    struct Case {
        const char *text;
        float want;
    } cases[] = {
        {"1000.0", 1000.0f},
        {"100", 100.0f},
        {"1000000", 1e6f},
        {"10.5", 10.5f},
        {"0.1", 0.1f},
        {"1.500", 1.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e3", 1000.0f},
        {"1E-3", 0.001f},
        {"1_000.000_1", 1000.0001f},
        {"  -2.5  ", -2.5f},
        {"0.000001", 1e-6f},
        {"123456789012", 123456789012.0f},
        {"3.4028235e38", 3.4028235e38f},
        // Beyond the range: saturate like ldexpf, keep the sign.
        {"1e39", INFINITY},
        {"-1e39", -INFINITY},
        {"1e-50", 0.0f},
        {"-1e-50", -0.0f},
        {"1e999999999999", INFINITY},
        {"0e999999", 0.0f},
        {"1e-45", 1e-45f},
        {"inf", INFINITY},
        {"-Infinity", -INFINITY},
        {"+INF", INFINITY},
    };
    for (const Case &c : cases) {
        float got;
        std::string err;
        ASSERT_TRUE(float_of(c.text, &got, &err)) << c.text << ": " << err;
        EXPECT_EQ(got, boxed(c.want)) << "text: '" << c.text << "'";
        EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << "text: '" << c.text << "'";
    }
    float got;
    std::string err;
    ASSERT_TRUE(float_of("nan", &got, &err));
    EXPECT_TRUE(std::isnan(got));
    for (const char *bad : {"", ".", "e5", "1e", "1e+", "1.2.3", "1x", "infx", "- 1", "1j"}) {
        EXPECT_FALSE(float_of(bad, &got, &err)) << "text: '" << bad << "'";
        EXPECT_EQ(err, "ValueError: invalid syntax for number") << "text: '" << bad << "'";
    }
}

// --- memory ------------------------------------------------------------------------------

class ParseSmallHeapTest : public ParseTest {
  protected:
    size_t heap_bytes() const override { return 8 * 1024; }
};

// Fills the heap with a chain of 16-byte blocks (each holds the previous,
// so the collector keeps them all) and returns the newest.
void **fill_heap() {
    void **head = nullptr;
    for (;;) {
        void **b = (void **)m_malloc_maybe(16);
        if (b == nullptr) {
            return head;
        }
        b[0] = head;
        head = b;
    }
}

TEST_F(ParseSmallHeapTest, FullHeapCannotInitParser) {
    nlr_buf_t nlr;
    void **volatile chain = nullptr;
    if (nlr_push(&nlr) == 0) {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, "x = 1\n", 6, 0);
        chain = fill_heap();
        ov_parse(lex, OV_PARSE_FILE_INPUT);
        nlr_pop();
        FAIL() << "parsed with a full heap";
    } else {
        EXPECT_EQ(describe_exception(nlr.ret_val), "MemoryError: Unable to init parser");
    }
    EXPECT_NE(chain, nullptr);
}

// Two single free blocks, apart: the stacks shrink to 2 entries each and
// the parser starts; it then fails growing them, with the heap's own error.
TEST_F(ParseSmallHeapTest, TinyStacksStartTheParser) {
    nlr_buf_t nlr;
    void **volatile chain = nullptr;
    std::string out;
    if (nlr_push(&nlr) == 0) {
        const char *src = "x = 1\n";
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src, strlen(src), 0);
        chain = fill_heap();
        void **b0 = chain;
        void **b1 = (void **)b0[0];
        void **b2 = (void **)b1[0];
        b1[0] = b2[0];
        m_free((void *)b2);
        m_free((void *)b0);
        chain = b1;
        ov_parse(lex, OV_PARSE_FILE_INPUT);
        nlr_pop();
        out = "parsed";
    } else {
        out = describe_exception(nlr.ret_val);
    }
    EXPECT_EQ(out.rfind("MemoryError: memory allocation failed", 0), 0u) << out;
    EXPECT_NE(chain, nullptr);
}

// A small heap is enough for a real program: the stacks and chunks grow
// as needed.
TEST_F(ParseSmallHeapTest, SmallHeapParsesAProgram) {
    std::string src;
    for (int i = 0; i < 20; ++i) {
        src += "def f" + std::to_string(i) + "(a, b=2):\n    if a:\n        return [a, b, (a, b)]\n";
    }
    std::string tree = parse(src);
    EXPECT_EQ(tree.rfind("file_input_2 @1\n  funcdef @1\n", 0), 0u) << tree.substr(0, 200);
}

} // namespace
