// The builtins table and the system modules from small programs, plus the
// faults that need a look below Python: the locals that __build_class__
// must give back when the class body raises, round() at powers that
// overflow or underflow, traceback limits far outside the 32-bit range,
// print's flush on a stream without a buffer, and the int-keyed errorcode
// table.
//
// Invariant of the fixture: every case runs in fresh globals of a freshly
// initialised interpreter (sys.modules, sys.path) on a heap large enough
// that no case depends on collection timing.
#include <cerrno>
#include <string>
#include <vector>

#include "py/builtin.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/ovinit.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "tests/unit/text_of.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

namespace {

class BuiltinsTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 256 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_init();
        globals_ = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_main = globals_;
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        ov_obj_dict_store(globals_, ov_obj_new_qstr(qstr_from_str("StringIO")), ov_obj_from_ptr(&ov_type_stringio));
    }

    // Runs src; the repr of `out`, or the uncaught exception as "Type: message".
    std::string run(const std::string &src) { return run_for_out(src); }

    void run_cases(const std::vector<std::pair<const char *, const char *>> &cases) {
        for (const auto &c : cases) {
            EXPECT_EQ(run(c.first), c.second) << c.first;
        }
    }

    ov_obj_t globals_ = OV_NO_OBJECT;
};

// round(x, n) keeps x when x * 10**n is not finite or is already whole, and
// gives a signed zero when 10**n underflows; never nan or inf.
TEST_F(BuiltinsTest, RoundAtExtremePowers) {
    run_cases({
        {"out = (round(1.5, 40), round(1e30, 10), round(3.0e38, 5), round(1.1, 30))", "(1.5, 1e+30, 3e+38, 1.1)"},
        {"out = (round(5.0, -50), round(-5.0, -50), round(5.0, -40), round(-1e30, -45))", "(0.0, -0.0, 0.0, -0.0)"},
        {"out = (round(2.5, 2**40), round(2.5, -2**40), round(2.5, 10**30), round(-2.5, -10**30))",
         "(2.5, 0.0, 2.5, -0.0)"},
        {"out = (round(float('inf'), 3), round(float('-inf'), -3), round(float('nan'), 2) != 0)", "(inf, -inf, True)"},
        {"out = (round(25, -1), round(35, -1), round(-25, -1), round(7, 2), round(2.5), round(3.5))",
         "(20, 40, -20, 7, 2, 4)"},
        {"out = (round(5, -2**40), round(-5, -10**20), round(10**30 + 5 * 10**28, -29))",
         "(0, 0, 1000000000000000000000000000000)"},
        {"out = round(float('inf'))", "OverflowError: can't convert inf to int"},
    });
}

// A class body that raises leaves the caller's locals in place: the next
// name store of the enclosing block lands where it belongs.
TEST_F(BuiltinsTest, BuildClassRestoresLocalsWhenTheBodyRaises) {
    EXPECT_EQ(run("class Outer:\n"
                  "  before = 1\n"
                  "  try:\n"
                  "    class Bad:\n"
                  "      inner = 1\n"
                  "      raise KeyError\n"
                  "  except KeyError:\n"
                  "    pass\n"
                  "  after = 2\n"
                  "out = (sorted(k for k in Outer.__dict__ if not k.startswith('__')), 'after' in globals())\n"),
              "(['after', 'before'], False)");

    // The same from C: a native body that raises.
    static const ov_obj_fun_builtin_fixed_t raising_body = {{&ov_type_fun_builtin_0},
                                                            {._0 = []() -> ov_obj_t { ov_raise_ValueError("body"); }}};
    ov_obj_dict_t *before = ov_state_ctx.roots.dict_locals;
    ov_obj_t args[2] = {ov_obj_from_ptr(&raising_body), ov_obj_new_qstr(qstr_from_str("C"))};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_call_function_n_kw(ov_obj_from_ptr(&ov_builtin___build_class___obj), 2, 0, args);
        nlr_pop();
        ADD_FAILURE() << "the class body's exception was lost";
    } else {
        EXPECT_EQ(describe_exception(nlr.ret_val), "ValueError: body");
    }
    EXPECT_EQ(ov_state_ctx.roots.dict_locals, before);
}

TEST_F(BuiltinsTest, ClassCreation) {
    run_cases({
        {"class A:\n  def f(self): return 'A'\nclass B(A):\n  def f(self): return 'B' + super().f()\nout = B().f()",
         "'BA'"},
        {"class A: pass\nclass B(A): pass\nout = (type(B) is type, B.__bases__ == (A,), isinstance(B(), A))",
         "(True, True, True)"},
        {"out = issubclass(bool, (str, int)), isinstance(1, (str, bytes))", "(True, False)"},
    });
}

TEST_F(BuiltinsTest, MinMaxSortedSum) {
    run_cases({
        {"out = (max([1, 1.0]), min([1.0, 1]), max(3, 1, default=0), min([], default=5))", "(1, 1.0, 3, 5)"},
        {"out = (max('abc', 'xy', key=len), min([3, -4, 2], key=abs), max([2], key=None))", "('abc', 2, 2)"},
        {"out = min([])", "ValueError: arg is an empty sequence"},
        {"out = max(1, 2, colour=3)", "TypeError: unexpected keyword argument 'colour'"},
        {"out = sorted([1], len)", "TypeError: must use keyword argument for key function"},
        {"out = (sorted('cab', reverse=True), sum(['a', 'b'], ''), sum([0.5, 0.25], 1))",
         "(['c', 'b', 'a'], 'ab', 1.75)"},
    });
}

TEST_F(BuiltinsTest, CharactersAndNumbersAsText) {
    run_cases({
        {"out = (chr(0x10FFFF).encode(), ord(b'\\xff'), ord('\\u00e9'), ord(chr(0x1F600)))",
         "(b'\\xf4\\x8f\\xbf\\xbf', 255, 233, 128512)"},
        {"out = chr(-1)", "ValueError: chr() arg not in range(0x110000)"},
        {"out = chr(0x110000)", "ValueError: chr() arg not in range(0x110000)"},
        {"out = ord('ab')", "TypeError: ord() expected a character, but string of length 2 found"},
        {"out = ord(b'')", "TypeError: ord() expected a character, but string of length 0 found"},
        {"out = (bin(5), bin(-5), hex(255), oct(8), hex(2**40), bin(-(2**33)), oct(True))",
         "('0b101', '-0b101', '0xff', '0o10', '0x10000000000', '-0b1000000000000000000000000000000000', '0o1')"},
        {"out = hex(1.5)", "TypeError: can't convert float to int"},
        {"out = (pow(2, 3, 5), pow(2, -1, 7))", "(3, 4)"},
        {"out = (id(5), id(None), repr('q'), divmod(-7, 2), abs(-3))", "(11, 14, \"'q'\", (-4, 1), 3)"},
    });
}

TEST_F(BuiltinsTest, AttributeFunctions) {
    run_cases({
        {"class P:\n  @property\n  def boom(self): raise ValueError('prop')\nout = hasattr(P(), 'boom')",
         "ValueError: prop"},
        {"class P:\n  @property\n  def gone(self): raise AttributeError\n"
         "out = (hasattr(P(), 'gone'), getattr(P(), 'gone', 7), getattr(P(), 'x', None))",
         "(False, 7, None)"},
        {"class P:\n  def m(self): return self\np = P()\nout = getattr(p, 'm')() is p", "True"},
        {"out = getattr(1, 2)", "TypeError: can't convert 'int' object to str implicitly"},
        {"class P: pass\np = P()\nsetattr(p, 'a', 1)\nb = hasattr(p, 'a')\ndelattr(p, 'a')\nout = (b, hasattr(p, 'a'))",
         "(True, False)"},
    });
}

// dir(): the locals' keys in table order; dir(o) by probing every interned
// name (so it sees instance, class and inherited names); a __dir__ method
// answers instead.
TEST_F(BuiltinsTest, Dir) {
    run_cases({
        {"zz_a = 1\nzz_b = 2\nout = [k for k in dir() if k.startswith('zz')]", "['zz_a', 'zz_b']"},
        {"class A:\n  def inherited(self): pass\nclass B(A):\n  cls_attr = 1\nb = B()\nb.inst_attr = 2\n"
         "d = dir(b)\nout = [n in d for n in ('inherited', 'cls_attr', 'inst_attr', 'no_such_name_zz')]",
         "[True, True, True, False]"},
        {"class D:\n  def __dir__(self): return ['only']\nout = dir(D())", "['only']"},
        // Names come in id order (first mention), whichever namespace holds
        // them; a __getattr__ or a property keeps every name in reach.
        {"order = ('zz3', 'zz1', 'zz4', 'zz2')\nclass A:\n  zz2 = 1\nclass C:\n  zz4 = 1\n"
         "class B(A, C):\n  def zz1(self): pass\nb = B()\nb.zz3 = 1\nout = [n for n in dir(b) if n in order]",
         "['zz3', 'zz1', 'zz4', 'zz2']"},
        {"zz_global = 0\nclass G:\n  def __getattr__(self, n): return 1\nclass P:\n  @property\n  def zz_p(self): return 1\n"
         "out = 'zz_global' in dir(G()), 'zz_p' in dir(P()), 'zz_global' in dir(P())",
         "(True, True, False)"},
        {"out = 'append' in dir([]), 'keys' in dir({})", "(True, True)"},
    });
}

// print: separators and ends as raw text, onto any writable stream;
// refusals for non-streams, closed streams and non-text separators.
TEST_F(BuiltinsTest, PrintToStreams) {
    run_cases({
        {"s = StringIO()\nprint(file=s)\nprint(1, 2, sep='', file=s)\nprint('a', 'b', sep=b'+', end=b'!', file=s)\n"
         "print(end='', file=s)\nout = s.getvalue()",
         "'\\n12\\na+b!'"},
        {"print('x', file=1)", "OSError: stream operation not supported"},
        {"s = StringIO()\ns.close()\nprint('x', file=s)", "ValueError: I/O operation on closed file"},
        {"s = StringIO()\nprint('x', 'y', sep=None, end=None, file=s)\nout = s.getvalue()", "'x y\\n'"},
        {"print('x', end=5)", "TypeError: can't convert 'int' object to str implicitly"},
        {"print('x', colour=1)", "TypeError: unexpected keyword argument 'colour'"},
        {"s = StringIO()\nprint('f', file=s, flush=True)\nout = s.getvalue()", "'f\\n'"},
    });
}

// A stream that can be written but answers every control request with
// EINVAL (no buffer, like the console) or with EIO.
int g_flush_errno = EINVAL;
ov_uint_t nobuf_write(ov_obj_t, const void *, ov_uint_t size, int *) { return size; }
ov_uint_t nobuf_ioctl(ov_obj_t, ov_uint_t, uintptr_t, int *errcode) {
    *errcode = g_flush_errno;
    return OV_STREAM_FAILED;
}
const ov_stream_p_t nobuf_p = {0, nullptr, nobuf_write, nobuf_ioctl, 1, 0, 0, 0};
OV_DEFINE_CONST_OBJ_TYPE(nobuf_type, OV_QSTR_object, 0, protocol, &nobuf_p);
const ov_obj_base_t nobuf_obj = {&nobuf_type};

TEST_F(BuiltinsTest, PrintFlushOnAStreamWithoutBuffer) {
    ov_obj_dict_store(globals_, ov_obj_new_qstr(qstr_from_str("nobuf")), ov_obj_from_ptr(&nobuf_obj));
    g_flush_errno = EINVAL;
    EXPECT_EQ(run("print('x', file=nobuf, flush=True)\nout = 1"), "1");
    g_flush_errno = EIO;
    EXPECT_EQ(run("try:\n  print('x', file=nobuf, flush=True)\nexcept OSError as e:\n  out = e.args"), "(5,)");
    // The console's input stream refuses writes (EPERM).
    EXPECT_EQ(run("import sys\ntry:\n  print('x', file=sys.stdin)\nexcept OSError as e:\n  out = e.args"), "(1,)");
}

TEST_F(BuiltinsTest, OverrideDictionary) {
    run_cases({
        {"import builtins\nbuiltins.len = lambda x: 99\nout = len([1])", "99"},
        {"import builtins\nout = (builtins.len is not None, 'len' in globals())", "(True, False)"},
        {"import builtins\ndel builtins.not_there_zz", "KeyError: not_there_zz"},
    });
    // The table itself is untouched: with the override gone, len is back.
    ov_state_ctx.roots.ov_module_builtins_override_dict = OV_NO_OBJECT;
    EXPECT_EQ(run("out = len([1])"), "1");

    // __repl_print__ stores the shown value as builtins._ and skips None.
    ov_call_function_1(ov_obj_from_ptr(&ov_builtin___repl_print___obj), ov_obj_new_small_int(5));
    ov_call_function_1(ov_obj_from_ptr(&ov_builtin___repl_print___obj), ov_const_none);
    EXPECT_EQ(run("out = _"), "5");
}

TEST_F(BuiltinsTest, SysAttributes) {
    run_cases({
        {"import sys\nsys.path = ['/x']\nout = sys.path", "['/x']"},
        {"import sys\nsys.foo = 1", "AttributeError: can't set attribute 'foo'"},
        {"import sys\nsys.argv = []", "AttributeError: can't set attribute 'argv'"},
        {"import sys\nout = (sys.maxsize, sys.maxsize + 1 > sys.maxsize, sys.version_info, sys.platform)",
         "(2147483647, True, (3, 4, 0), 'Zephyr')"},
        {"import sys\nout = (sys.implementation.name, sys.implementation._ovy, sys.implementation.version[3])",
         "('tarnwick', 774, '')"},
        {"import sys\nout = sys.argv is sys.argv, type(sys.modules) is dict, sys.modules is sys.modules",
         "(True, True, True)"},
        {"import sys\nsys.exit()", "SystemExit"},
        {"import sys\nsys.exit(3)", "SystemExit"},
    });
    EXPECT_EQ(run("import usys, sys\nout = usys is sys"), "True");
    EXPECT_EQ(run("import sys\np = sys.path\ndel sys.path\nout = hasattr(sys, 'path')\nsys.path = p"), "False");
}

TEST_F(BuiltinsTest, ErrnoTables) {
    run_cases({
        {"import errno\nout = (errno.EPERM, errno.ENOTCONN, errno.ETIMEDOUT, errno.EINPROGRESS, len(errno.errorcode))",
         "(1, 128, 116, 119, 24)"},
        {"import errno\nout = [errno.errorcode[n] for n in (1, 2, 22, 128, 119)]",
         "['EPERM', 'ENOENT', 'EINVAL', 'ENOTCONN', 'EINPROGRESS']"},
        {"import errno\nout = list(errno.errorcode)[:3], 3 in errno.errorcode", "([1, 2, 5], False)"},
        {"import orvane, __future__\nout = (orvane.const(7), __future__.__name__)", "(7, '__future__')"},
    });
    EXPECT_EQ(ov_errno_name(128), qstr_from_str("ENOTCONN"));
    EXPECT_EQ(ov_errno_name(3), 0u);
}

// Traceback limits: every int is accepted, the ones beyond 32 bits as "all
// of that side", and the exception's own state is put back afterwards.
TEST_F(BuiltinsTest, TracebackFormatting) {
    const char *prelude =
        "import traceback\n"
        "def f(n):\n"
        "  if n == 0:\n"
        "    raise ValueError('deep')\n"
        "  f(n - 1)\n"
        "try:\n"
        "  f(2)\n"
        "except ValueError as e:\n"
        "  caught = e\n"
        "def lines(**kw):\n"
        "  return [l.strip() for l in traceback.format_exception(caught, **kw)[0].splitlines()]\n";
    auto with = [&](const char *tail) { return run(std::string(prelude) + tail); };
    EXPECT_EQ(with("out = lines(limit=-2**31)[1:]"),
              "['File \"<stdin>\", line 4, in f', 'File \"<stdin>\", line 5, in f', 'File \"<stdin>\", line 5, in f', "
              "'File \"<stdin>\", line 7, in <module>', 'ValueError: deep']");
    EXPECT_EQ(with("out = (lines(limit=-2**31) == lines(limit=-2**64), lines(limit=2**64) == lines())"),
              "(True, True)");
    EXPECT_EQ(with("out = (lines(limit=1)[1], lines(limit=-1)[1], len(lines(limit=2)))"),
              "('File \"<stdin>\", line 7, in <module>', 'File \"<stdin>\", line 4, in f', 4)");
    EXPECT_EQ(with("out = (lines(tb=None), lines(chain=False) == lines())"), "(['ValueError: deep'], True)");
    EXPECT_EQ(
        with("c = ValueError('c')\ncaught.__cause__ = c\nlines(chain=False)\n"
             "out = (caught.__cause__ is c, len(lines()) > len(lines(chain=False)), len(lines()) == len(lines()))"),
        "(True, True, True)");
    EXPECT_EQ(with("out = traceback.format_exception(caught, file=None)"),
              "TypeError: unexpected keyword argument 'file'");
    EXPECT_EQ(with("traceback.print_exception(caught, tb=5)"), "TypeError: tb must be of type traceback, not int");
    EXPECT_EQ(with("traceback.print_exception(5)"), "TypeError: invalid exception");
    EXPECT_EQ(with("s = StringIO()\ntraceback.print_exception(caught, file=s)\n"
                   "out = s.getvalue() == traceback.format_exception(caught)[0]"),
              "True");
    EXPECT_EQ(with("traceback.print_exception(caught, file=5)"), "OSError: stream operation not supported");
}

TEST_F(BuiltinsTest, Warnings) {
    run_cases({
        {"import warnings\nwarnings.simplefilter('error')\nwarnings.warn('w')", "Warning: w"},
        {"import warnings\nwarnings.simplefilter('error')\nwarnings.warn('f', FutureWarning)", "FutureWarning: f"},
        {"import warnings\nclass Mine(Warning): pass\nwarnings.simplefilter('error')\n"
         "try:\n  warnings.warn('m', category=Mine)\nexcept Mine as e:\n  out = e.args",
         "('m',)"},
        {"import warnings\nwarnings.simplefilter('ignore')\nwarnings.warn('quiet')\nout = 1", "1"},
        {"import warnings\nwarnings.warn('x', int)", "TypeError: category must be a subclass of Warning"},
        {"import warnings\nwarnings.warn('x', 5)", "TypeError: category must be a subclass of Warning"},
        {"import warnings\nwarnings.simplefilter('default')", "ValueError"},
    });
}

// help("modules") columns: rows = ceil(n / 4), filled top to bottom; a
// name of 18 or more characters pushes the next column to the next
// multiple of 18, with at least one space.
TEST_F(BuiltinsTest, HelpModuleColumns) {
    struct Case {
        std::vector<std::string> names;
        std::string text;
    };
    const std::string n17(17, 'a'), n18(18, 'b'), n36(36, 'c');
    std::vector<Case> cases = {
        {{}, ""},
        {{"x"}, "x\n"},
        {{"a", "b", "c", "d", "e"}, "a                 c                 e\nb                 d\n"},
        {{n17, "z"}, n17 + " z\n"},
        {{n18, "z"}, n18 + std::string(18, ' ') + "z\n"},
        {{n36, "z"}, n36 + std::string(18, ' ') + "z\n"},
    };
    for (const Case &c : cases) {
        ov_obj_t list = ov_obj_new_list(0, nullptr);
        for (const std::string &n : c.names) {
            ov_obj_list_append(list, ov_obj_new_str(n.data(), n.size()));
        }
        std::string out;
        ov_print_t print = {&out, string_print_strn};
        ov_help_print_columns(&print, list);
        EXPECT_EQ(out, c.text) << c.names.size() << " names";
    }
}

} // namespace
