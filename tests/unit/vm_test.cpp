// The virtual machine and bytecode calls against small compiled programs:
// each case runs a snippet as a module and compares the repr of its global
// `out`, or the uncaught exception as "Type: message".  Covered: control
// flow, the order of finally/with/except under break, continue, return and
// raise, argument binding and its exact errors, exception chaining and
// traceback entries, the check points (pending exception at a back jump),
// undefined opcodes and deep recursion.
//
// Invariant of the fixture: every case runs in fresh globals on a heap
// large enough that no case depends on collection timing.
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun_bc.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vmstate.h"
#include "tests/unit/text_of.h"
#include "tests/unit/vm_fixture.h"

namespace {

class VmTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 256 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        globals_ = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
    }

    // The module function of src.
    ov_obj_t compile(const std::string &src) {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
        return ov_compile(&tree, OV_QSTR__lt_stdin_gt_, false);
    }

    // Runs src; the repr of `out`, or the uncaught exception.
    std::string run(const std::string &src) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ov_call_function_0(compile(src));
            nlr_pop();
        } else {
            last_exc_ = nlr.ret_val;
            return describe_exception(nlr.ret_val);
        }
        ov_map_elem_t *elem =
            ov_map_lookup(ov_obj_dict_get_map(globals_), ov_obj_new_qstr(qstr_from_str("out")), OV_MAP_LOOKUP);
        return elem == nullptr ? "<no out>" : repr(elem->value);
    }

    ov_obj_t globals_ = OV_NO_OBJECT;
    ov_obj_t last_exc_ = OV_NO_OBJECT;
};

struct Case {
    const char *src;
    const char *expect;
};

class VmCases : public VmTest {
  protected:
    void run_cases(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            EXPECT_EQ(run(c.src), c.expect) << c.src;
        }
    }
};

TEST_F(VmCases, ControlFlow) {
    run_cases({
        {"out = []\nfor i in range(6):\n  if i == 4: break\n  if i % 2: continue\n  out.append(i)\n"
         "else:\n  out.append('else')\n",
         "[0, 2]"},
        {"out = 0\ni = 0\nwhile i < 100:\n  i += 1\n  out += i\n", "5050"},
        {"out = [x for x in range(3)]\nfor x in []:\n  out = 'no'\nelse:\n  out.append('e')\n", "[0, 1, 2, 'e']"},
        {"out = (1 and 2, 0 and 1, 0 or 3, None or 0, 1 < 2 < 3, 3 < 2 < 1)\n", "(2, 0, 3, 0, True, False)"},
        {"def f(n):\n  return 1 if n < 2 else n * f(n - 1)\nout = f(12)\n", "479001600"},
        {"a, *b, c = range(5)\nout = (a, b, c)\n", "(0, [1, 2, 3], 4)"},
        {"x = [0, 1, 2, 3, 4]\nx[1:3] = ['a']\ndel x[0:1]\nout = (x, x[::-1], x[1:])\n",
         "(['a', 3, 4], [4, 3, 'a'], [3, 4])"},
        {"def c():\n  n = 0\n  def inc():\n    nonlocal n\n    n += 1\n    return n\n  return inc\n"
         "i = c()\ni()\nout = i()\n",
         "2"},
        {"def f(a):\n  def g():\n    return a\n  a += 1\n  return g\nout = f(1)()\n", "2"},
    });
}

// Each snippet logs the order in which its blocks run.
TEST_F(VmCases, UnwindingOrder) {
    const char *cm =
        "log = []\n"
        "class CM:\n"
        "  def __init__(s, n, sw=False):\n    s.n = n\n    s.sw = sw\n"
        "  def __enter__(s):\n    log.append('enter ' + s.n)\n    return s.n\n"
        "  def __exit__(s, t, v, tb):\n    log.append('exit ' + s.n + ' ' + str(t is None))\n    return s.sw\n";
    std::vector<Case> cases = {
        {"def f():\n  try:\n    return 'a'\n  finally:\n    log.append('fin')\nout = (f(), log)\n", "('a', ['fin'])"},
        {"def f():\n  try:\n    return 1\n  finally:\n    return 2\nout = f()\n", "2"},
        {"def f():\n  for i in range(3):\n    with CM(str(i)):\n      if i == 1:\n        break\n  return i\n"
         "out = (f(), log)\n",
         "(1, ['enter 0', 'exit 0 True', 'enter 1', 'exit 1 True'])"},
        {"for i in range(3):\n  try:\n    try:\n      if i == 1:\n        continue\n      log.append(i)\n"
         "    finally:\n      log.append('in' + str(i))\n  finally:\n    log.append('out' + str(i))\nout = log\n",
         "[0, 'in0', 'out0', 'in1', 'out1', 2, 'in2', 'out2']"},
        {"def f():\n  for i in range(3):\n    for j in range(3):\n      try:\n        with CM('w'):\n"
         "          if j == 1:\n            return (i, j)\n      finally:\n        log.append('f')\n"
         "out = (f(), log)\n",
         "((0, 1), ['enter w', 'exit w True', 'f', 'enter w', 'exit w True', 'f'])"},
        {"def f():\n  for i in range(3):\n    try:\n      raise ValueError\n    finally:\n      break\n"
         "  return 'broke'\nout = f()\n",
         "'broke'"},
        {"def f():\n  with CM('s', True):\n    raise KeyError\n  return 'after'\nout = (f(), log)\n",
         "('after', ['enter s', 'exit s False'])"},
        {"try:\n  with CM('r'):\n    raise KeyError\nexcept KeyError:\n  log.append('caught')\nout = log\n",
         "['enter r', 'exit r False', 'caught']"},
        {"def f():\n  try:\n    try:\n      raise ValueError\n    finally:\n      log.append('f1')\n"
         "  except ValueError:\n    log.append('h')\n  else:\n    log.append('else')\n  finally:\n"
         "    log.append('f2')\nf()\nout = log\n",
         "['f1', 'h', 'f2']"},
        {"def f():\n  while True:\n    try:\n      try:\n        break\n      finally:\n        log.append(1)\n"
         "    finally:\n      log.append(2)\n  return log\nout = f()\n",
         "[1, 2]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(std::string(cm) + c.src), c.expect) << c.src;
    }
}

TEST_F(VmCases, ArgumentBinding) {
    const char *f = "def f(a, b=2, *c, d, e=5, **g):\n  return (a, b, c, d, e, g)\n";
    std::vector<Case> cases = {
        {"out = f(1, d=4)\n", "(1, 2, (), 4, 5, {})"},
        {"out = f(1, 2, 3, d=4, x=9)\n", "(1, 2, (3,), 4, 5, {'x': 9})"},
        {"out = f(*range(3), **{'d': 1})\n", "(0, 1, (2,), 1, 5, {})"},
        {"out = f(d=0, a=1, e=2)\n", "(1, 2, (), 0, 2, {})"},
        {"f(1)\n", "TypeError: function missing required keyword argument 'd'"},
        {"f(1, a=1, d=4)\n", "TypeError: function got multiple values for argument 'a'"},
        {"f(b=1, d=1)\n", "TypeError: function missing required positional argument #0"},
        {"f(1, d=1, **{'x': 1, 'y': 2})\nout = 1\n", "1"},
        {"f(1, d=1, **{1: 2})\n", "TypeError: keywords must be strings"},
        {"def h(a, b):\n  pass\nh(1)\n", "TypeError: function takes 2 positional arguments but 1 were given"},
        {"def h(a, b):\n  pass\nh(1, 2, 3)\n", "TypeError: function takes 2 positional arguments but 3 were given"},
        {"def h(a, b):\n  pass\nh(b=1)\n", "TypeError: function missing required positional argument #0"},
        {"def h(a, b):\n  pass\nh(1, c=1)\n", "TypeError: unexpected keyword argument 'c'"},
        {"def h(a, b=1):\n  pass\nh()\n", "TypeError: function takes 1 positional arguments but 0 were given"},
        {"def h(*, k):\n  pass\nh()\n", "TypeError: function missing keyword-only argument"},
        {"def h(*, k=3):\n  return k\nout = (h(), h(k=4))\n", "(3, 4)"},
        {"def h(a, *, k):\n  return k\nh(1, a=2)\n", "TypeError: function got multiple values for argument 'a'"},
        {"def h(**kw):\n  return kw\nout = h(x=1)\n", "{'x': 1}"},
        {"def h(a, b=[]):\n  b.append(a)\n  return b\nh(1)\nout = h(2)\n", "[1, 2]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(std::string(f) + c.src), c.expect) << c.src;
    }
}

TEST_F(VmCases, ExceptionsAndChaining) {
    run_cases({
        {"try:\n  raise KeyError\nexcept KeyError:\n  try:\n    raise ValueError\n"
         "  except ValueError as e:\n    out = type(e.__context__).__name__\n",
         "'KeyError'"},
        {"try:\n  try:\n    1 // 0\n  except ZeroDivisionError as z:\n    raise TypeError from z\n"
         "except TypeError as e:\n  out = (type(e.__cause__).__name__, e.__context__ is e.__cause__)\n",
         "('ZeroDivisionError', True)"},
        {"try:\n  raise ValueError from None\nexcept ValueError as e:\n  out = e.__cause__\n", "None"},
        {"raise\n", "RuntimeError: no active exception to reraise"},
        {"def f():\n  x = 1\n  del x\n  return x\nf()\n", "NameError: local variable referenced before assignment"},
        {"def f():\n  def g():\n    return v\n  g()\n  v = 1\nf()\n",
         "NameError: local variable referenced before assignment"},
        {"raise 5\n", "TypeError: exceptions must derive from BaseException"},
        {"try:\n  [][0]\nexcept (KeyError, IndexError):\n  out = 'tuple'\n", "'tuple'"},
    });
}

// Types that promise not to keep a slice get one built on the machine
// stack for a direct subscript; loads and stores both see it, and a loaded
// slice is a copy that outlives the temporary.
TEST_F(VmTest, TemporarySlices) {
    ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR_bytearray), ov_obj_from_ptr(&ov_type_bytearray));
    EXPECT_EQ(run("b = bytearray(b'abcdefgh')\nb[2:4] = b'XY'\nt = b[1:3]\nb[1:2] = b'-'\n"
                  "out = (bytes(b), bytes(t), bytes(b[-2:]), bytes(b[:1]))\n"),
              "(b'a-XYefgh', b'bX', b'gh', b'a')");
}

// Traceback entries: one per frame the exception leaves, innermost first;
// a bare re-raise adds none.
TEST_F(VmTest, TracebackEntries) {
    EXPECT_EQ(run("def inner():\n  raise ValueError('x')\n"
                  "def outer():\n  try:\n    inner()\n  except ValueError:\n    raise\nouter()\n"),
              "ValueError: x");
    size_t n;
    size_t *tb;
    ov_obj_exception_get_traceback(last_exc_, &n, &tb);
    ASSERT_EQ(n, 9u);
    EXPECT_STREQ(qstr_str(tb[2]), "inner");
    EXPECT_EQ(tb[1], 2u);
    EXPECT_STREQ(qstr_str(tb[5]), "outer");
    EXPECT_EQ(tb[4], 5u);
    EXPECT_STREQ(qstr_str(tb[8]), "<module>");
    EXPECT_EQ(tb[7], 8u);
}

// Deep recursion is an exception from one of the two guards, never a crash;
// the interpreter runs normally afterwards.
TEST_F(VmTest, DeepRecursion) {
    const char *progs[] = {
        "def f(n):\n  return f(n + 1)\nf(0)\n",
        "def f(*a):\n  return f(*a, 1)\nf()\n",
        "def f(n, **k):\n  return f(n, **k)\nf(0, x=1)\n",
        "def f(n):\n  try:\n    raise ValueError\n  except ValueError:\n    return f(n)\nf(0)\n",
    };
    for (const char *p : progs) {
        std::string r = run(p);
        EXPECT_TRUE(r == "RuntimeError: maximum recursion depth exceeded" || r == "RuntimeError: pystack exhausted")
            << p << " -> " << r;
    }
    EXPECT_EQ(run("out = sum = 0\nfor i in range(10):\n  out += i\n"), "45");
}

// A pending exception is raised at the next jump, so a tight loop stops;
// a handler in the loop's frame can catch it.
TEST_F(VmTest, PendingExceptionAtBackJump) {
    ov_state_ctx.roots.ov_pending_exception = ov_obj_new_exception_msg(&ov_type_ValueError, "interrupt");
    EXPECT_EQ(run("try:\n  while True:\n    pass\nexcept ValueError as e:\n  out = e.args\n"), "('interrupt',)");
    EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, OV_NO_OBJECT);
}

// An undefined opcode leaves the frame with NotImplementedError "opcode"
// without passing through the program's handlers.
TEST_F(VmTest, UndefinedOpcodeBypassesHandlers) {
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0);
    ov_obj_t fun = compile("try:\n  x = 7\nexcept:\n  out = 'handled'\n");
    nlr_pop();
    ov_obj_fun_bc_t *f = ov_obj_to_ptr<ov_obj_fun_bc_t>(fun);
    ov_bc_prelude_t prelude;
    ov_bc_decode_prelude(f->bytecode, &prelude);
    // The one-byte load of 7 inside the try body becomes byte 0x00.
    uint8_t *op = (uint8_t *)prelude.code;
    uint8_t *end = (uint8_t *)prelude.code + 64;
    while (op < end && *op != OV_BC_SMALL_INT_MULTI_EXCESS + 7) {
        ++op;
    }
    ASSERT_LT(op, end);
    *op = 0x00;
    if (nlr_push(&nlr) == 0) {
        ov_call_function_0(fun);
        nlr_pop();
        FAIL() << "the call returned";
    } else {
        EXPECT_EQ(describe_exception(nlr.ret_val), "NotImplementedError: opcode");
    }
    EXPECT_EQ(ov_map_lookup(ov_obj_dict_get_map(globals_), ov_obj_new_qstr(qstr_from_str("out")), OV_MAP_LOOKUP),
              nullptr);
}

// Counts in operands are checked against the frame: a corrupt count is an
// exception, never a read below the value stack.
TEST_F(VmTest, CorruptCountStaysInTheFrame) {
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0);
    ov_obj_t fun = compile("a = 1\nout = (a, a)\n");
    nlr_pop();
    ov_bc_prelude_t prelude;
    ov_bc_decode_prelude(ov_obj_to_ptr<ov_obj_fun_bc_t>(fun)->bytecode, &prelude);
    uint8_t *op = (uint8_t *)prelude.code;
    uint8_t *end = op + 16;
    while (op < end && *op != OV_BC_BUILD_TUPLE) {
        ++op;
    }
    ASSERT_LT(op, end);
    ASSERT_EQ(op[1], 2);
    op[1] = 100;
    if (nlr_push(&nlr) == 0) {
        ov_call_function_0(fun);
        nlr_pop();
        FAIL() << "the call returned";
    } else {
        EXPECT_EQ(describe_exception(nlr.ret_val), "RuntimeError: bytecode operand out of frame");
    }
}

} // namespace
