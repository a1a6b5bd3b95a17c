// Import and dynamic execution below the filesystem: modules injected into
// sys.modules, the built-in module tables, the dotted walk and fromlist
// rule, relative-import resolution and its errors, the module attribute
// rules, `from m import *`, and compile/exec/eval with their dictionaries.
//
// Invariant of the fixture: every case runs as __main__ in fresh globals
// that hold the dynamic-execution built-ins, with sys.modules empty and
// sys.path at its start value; no case touches a filesystem.
#include <string>
#include <vector>

#include "py/builtinimport.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/text_of.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

namespace {

ov_obj_t Q(const char *s) { return ov_obj_new_qstr(qstr_from_str(s)); }

class ImportTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 256 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        ov_state_ctx.roots.ov_loaded_modules_dict = ov_obj_new_dict(3);
        const ov_obj_t path[3] = {Q(""), Q("/"), Q("/lib")};
        ov_state_ctx.roots.ov_sys_path = ov_obj_new_list(3, path);
        globals_ = ov_obj_new_dict(8);
        ov_state_ctx.roots.dict_main = globals_;
        set_globals(globals_);
        put(globals_, "__name__", Q("__main__"));
        put(globals_, "exec", ov_obj_from_ptr(&ov_builtin_exec_obj));
        put(globals_, "eval", ov_obj_from_ptr(&ov_builtin_eval_obj));
        put(globals_, "compile", ov_obj_from_ptr(&ov_builtin_compile_obj));
        put(globals_, "__import__", ov_obj_from_ptr(&ov_builtin___import___obj));
    }

    static void set_globals(ov_obj_t g) {
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(g);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(g);
    }
    static void put(ov_obj_t dict, const char *key, ov_obj_t value) { ov_obj_dict_store(dict, Q(key), value); }

    // A module registered under name with the given globals entries.
    ov_obj_t inject(const char *name, std::vector<std::pair<const char *, ov_obj_t>> entries = {}) {
        ov_obj_t m = ov_obj_new_module(qstr_from_str(name));
        for (auto &e : entries) {
            put(ov_obj_from_ptr(ov_obj_module_get_globals(m)), e.first, e.second);
        }
        return m;
    }

    // Runs src in the current globals; the repr of `out`, or "Type: message".
    std::string run(const std::string &src) { return run_for_out(src, &last_exc_); }

    struct Case {
        const char *src;
        const char *expect;
    };
    void run_cases(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            EXPECT_EQ(run(c.src), c.expect) << c.src;
        }
    }

    ov_obj_t globals_ = OV_NO_OBJECT;
    ov_obj_t last_exc_ = OV_NO_OBJECT;
};

TEST_F(ImportTest, InjectedModulesAndTheDottedWalk) {
    ov_obj_t one = ov_obj_new_small_int(1);
    ov_obj_t pkg = inject("pkg", {{"a", one}, {"__path__", Q("/lib/pkg")}});
    ov_obj_t sub = inject("pkg.sub", {{"b", ov_obj_new_small_int(2)}, {"_hidden", one}});
    put(ov_obj_from_ptr(ov_obj_module_get_globals(pkg)), "sub", sub);
    inject("pkg.later", {{"c", ov_obj_new_small_int(3)}}); // in sys.modules only
    run_cases({
        {"import pkg\nout = pkg.a", "1"},
        {"import pkg.sub\nout = pkg.sub.b", "2"}, // binds the top-level name
        {"import pkg.sub as s\nout = s.b", "2"},
        {"from pkg.sub import b\nout = b", "2"},
        {"from pkg import later\nout = later.c", "3"}, // a submodule found through the registry
        {"out = (__import__('pkg.sub').a, __import__('pkg.sub', None, None, ('b',)).b)", "(1, 2)"},
        {"out = __import__('pkg.sub', None, None, ()).a", "1"}, // an empty fromlist gives the top
        {"from pkg import nothing", "ImportError: no module named 'pkg.nothing'"},
        {"from pkg.sub import nothing", "ImportError: can't import name nothing"},
        {"import pkg.nothing", "ImportError: no module named 'pkg.nothing'"},
        {"import nothing_here", "ImportError: no module named 'nothing_here'"},
        {"from pkg.sub import *\nout = (b, '_hidden' in globals())", "(2, False)"},
        {"__import__('')", "ValueError: empty module name"},
        {"__import__('pkg..sub')", "ValueError: empty module name"},
        {"__import__(5)", "TypeError: module name must be a string"},
    });
}

TEST_F(ImportTest, BuiltinTablesAndTheRegistry) {
    run_cases({
        {"import math\nout = math.sqrt(16.0)", "4.0"},
        {"import gc\nout = gc.isenabled()", "True"},
        {"import io\nout = io.__name__", "'io'"}, // extensible: no file of that name exists
        {"import math.sqrt", "ImportError: no module named 'math.sqrt'"},
        {"import __main__\nout = __main__.__name__", "'__main__'"},
    });
    // A registered module wins over the table while sys.path has entries;
    // an empty sys.path ignores the registry.
    inject("math", {{"fake", ov_const_true}});
    EXPECT_EQ(run("import math\nout = math.fake"), "True");
    ov_state_ctx.roots.ov_sys_path = ov_obj_new_list(0, nullptr);
    EXPECT_EQ(run("import math\nout = hasattr(math, 'fake'), math.floor(2.5)"), "(False, 2)");
    EXPECT_EQ(run("import io\nout = io.__name__"), "'io'");
}

TEST_F(ImportTest, RelativeImports) {
    ov_obj_t pkg = inject("pkg", {{"__path__", Q("/lib/pkg")}, {"top", ov_obj_new_small_int(7)}});
    ov_obj_t x = inject("pkg.x", {{"v", ov_obj_new_small_int(8)}});
    put(ov_obj_from_ptr(ov_obj_module_get_globals(pkg)), "x", x);
    inject("pkg.inner", {{"__path__", Q("/lib/pkg/inner")}});
    inject("pkg.inner.y", {{"w", ov_obj_new_small_int(9)}});

    // At top level there is no package to be relative to.
    EXPECT_EQ(run("from . import x"), "ImportError: can't perform relative import");

    // A plain module inside pkg, then the package's own __init__ (it has __path__).
    struct Where {
        const char *name;
        bool is_package;
        std::vector<Case> cases;
    };
    std::vector<Where> wheres = {
        {"pkg.mod",
         false,
         {{"from . import x\nout = x.v", "8"},
          {"from .x import v\nout = v", "8"},
          {"from . import top\nout = top", "7"},
          {"from .inner import y\nout = y.w", "9"},
          {"from .. import x", "ImportError: can't perform relative import"}}},
        {"pkg", true, {{"from . import x\nout = x.v", "8"}, {"from .inner.y import w\nout = w", "9"}}},
        {"pkg.inner.z", false, {{"from .. import x\nout = x.v", "8"}, {"from ..inner import y\nout = y.w", "9"}}},
    };
    for (const Where &w : wheres) {
        ov_obj_t g = ov_obj_new_dict(4);
        put(g, "__name__", Q(w.name));
        if (w.is_package) {
            put(g, "__path__", Q("/lib/pkg"));
        }
        set_globals(g);
        for (const Case &c : w.cases) {
            EXPECT_EQ(run(c.src), c.expect) << w.name << ": " << c.src;
        }
    }
    set_globals(globals_);
    run_cases({
        {"__import__('x', None, None, None, -1)", "ValueError: level must be >= 0"},
        {"__import__('x', 5, None, None, 1)", "TypeError: globals must be a dict"},
        {"out = __import__('x', {'__name__': 'pkg.m'}, None, ('v',), 1).v", "8"},
        {"__import__('x', {}, None, None, 1)", "ImportError: can't perform relative import"},
    });
}

TEST_F(ImportTest, ModuleAttributes) {
    ov_obj_t m = inject("mod", {{"value", ov_obj_new_small_int(1)}});
    EXPECT_EQ(repr(m), "<module 'mod'>");
    put(ov_obj_from_ptr(ov_obj_module_get_globals(m)), "__file__", Q("/lib/mod.py"));
    EXPECT_EQ(repr(m), "<module 'mod' from '/lib/mod.py'>");
    run_cases({
        {"import mod\nmod.extra = 2\nout = mod.extra + mod.value", "3"},
        {"import mod\ndel mod.extra\nout = hasattr(mod, 'extra')", "False"},
        {"import mod\ndel mod.extra", "AttributeError: can't set attribute 'extra'"},
        {"import mod\nout = mod.__dict__['value']", "1"},
        {"import mod\nmod.missing", "AttributeError: 'module' object has no attribute 'missing'"},
        {"import mod\nmod.__getattr__ = lambda name: name + '!'\nout = mod.anything", "'anything!'"},
        {"import math\nmath.pi = 3", "AttributeError: can't set attribute 'pi'"},
        {"import math\ndel math.pi", "AttributeError: can't set attribute 'pi'"},
    });
    // ov_obj_new_module gives back the registered module of that name.
    EXPECT_EQ(ov_obj_new_module(qstr_from_str("mod")), m);
}

TEST_F(ImportTest, ImportThroughAReplacedDunderImport) {
    // The override dictionary is what `builtins.__import__ = f` fills.
    ov_obj_t override = ov_obj_new_dict(1);
    ov_state_ctx.roots.ov_module_builtins_override_dict = override;
    run("def fake(name, g, l, fromlist, level):\n  return (name, fromlist, level)\nout = fake");
    ov_map_elem_t *elem = ov_map_lookup(ov_obj_dict_get_map(globals_), Q("out"), OV_MAP_LOOKUP);
    ASSERT_NE(elem, nullptr);
    put(override, "__import__", elem->value);
    EXPECT_EQ(run("import abc as out"), "('abc', None, 0)");
    EXPECT_EQ(run("from .q import r\nout = r"), "ImportError: can't import name r");
}

TEST_F(ImportTest, ExecEvalCompile) {
    run_cases({
        {"d = {}\nexec('x = 1', d)\nout = d['x']", "1"},
        {"d = {'x': 1}\nout = eval('x + 1', d)", "2"},
        {"g = {'x': 5}\nl = {}\nexec('y = x * 2', g, l)\nout = (l, 'y' in g)", "({'y': 10}, False)"},
        {"x = 3\nout = eval('x * x')", "9"}, // the current globals by default
        {"exec(b'z = 4')\nout = z", "4"},
        {"c = compile('q = 6', 'f', 'exec')\nd = {}\nexec(c, d)\nout = (d['q'], 'q' in globals())", "(6, False)"},
        {"c = compile('k * 2', 'f', 'eval')\nout = (eval(c, {'k': 1}), eval(c, {'k': 'ab'}))", "(2, 'abab')"},
        {"out = exec('1')", "None"},
        {"compile('1', 'f', 'bogus')", "ValueError: bad compile mode"},
        {"compile(5, 'f', 'exec')", "TypeError: source must be str or bytes, not int"},
        {"exec('x = 1', 5)", "TypeError: globals must be a dict, not int"},
        {"exec('x = 1', {}, [])", "TypeError: locals must be a dict, not list"},
        {"eval('1 +')", "SyntaxError: invalid syntax"},
        // An exception inside leaves the caller's globals in place.
        {"w = 1\ntry:\n  exec('raise KeyError(3)', {})\nexcept KeyError:\n  out = w", "1"},
        {"def f():\n  return eval('a + b', {'a': 1}, {'b': 2})\nout = f()", "3"},
    });
    // A compile error names the file it was given.
    EXPECT_EQ(run("compile('1+', 'myfile', 'exec')"), "SyntaxError: invalid syntax");
    ASSERT_NE(last_exc_, OV_NO_OBJECT);
    std::string text;
    ov_print_t print = {&text, string_print_strn};
    ov_obj_print_exception(&print, last_exc_);
    EXPECT_NE(text.find("myfile"), std::string::npos) << text;
}

// The filesystem side, on a FAT volume over a RAM block device mounted at
// the root (the drive's layout: modules in /lib).
const char *kRamDrive =
    "import storage, sys, os\n"
    "class RAMBlockDev:\n"
    "  def __init__(self, n):\n    self.data = bytearray(n * 512)\n    self.n = n\n"
    "  def readblocks(self, block, buf):\n    buf[:] = self.data[block * 512:block * 512 + len(buf)]\n"
    "  def writeblocks(self, block, buf):\n    self.data[block * 512:block * 512 + len(buf)] = buf\n"
    "  def ioctl(self, op, arg):\n    return self.n if op == 4 else 512 if op == 5 else 0\n"
    "bd = RAMBlockDev(160)\n"
    "storage.VfsFat.mkfs(bd)\n"
    "storage.mount(storage.VfsFat(bd), '/')\n"
    "def write(path, text):\n"
    "  parts = path.split('/')\n"
    "  for i in range(2, len(parts)):\n"
    "    try:\n      os.mkdir('/'.join(parts[:i]))\n    except OSError:\n      pass\n"
    "  with open(path, 'w') as f:\n    f.write(text)\n";

TEST_F(ImportTest, ModulesFromTheDrive) {
    ASSERT_EQ(run(kRamDrive + std::string("out = 1")), "1");
    run_cases({
        // Source wins over a compiled file of the same name.
        {"write('/lib/both.py', 'v = \\'source\\'')\nwrite('/lib/both.ovy', 'not a compiled module')\n"
         "import both\nout = (both.v, both.__file__)",
         "('source', '/lib/both.py')"},
        {"write('/lib/onlyc.ovy', 'junk')\nimport onlyc", "ValueError: incompatible .ovy file"},
        {"import onlyc", "ValueError: incompatible .ovy file"}, // not left registered
        // A file next to a directory without __init__ wins; without it the
        // directory is a namespace package.
        {"write('/lib/dual/inner.py', 'w = 1')\nwrite('/lib/dual.py', 'kind = \\'file\\'')\nimport dual\n"
         "out = dual.kind",
         "'file'"},
        {"write('/lib/ns/sub/leaf.py', 'z = 3')\nimport ns.sub.leaf\n"
         "out = (ns.sub.leaf.z, ns.__path__, ns.sub.__path__, hasattr(ns, '__file__'))",
         "(3, '/lib/ns', '/lib/ns/sub', False)"},
        // A package: __init__ runs, relative imports inside it, submodules become attributes.
        {"write('/lib/pkg/__init__.py', 'from . import x\\nfrom .x import val\\n')\n"
         "write('/lib/pkg/x.py', 'val = 42')\nimport pkg\n"
         "out = (pkg.val, pkg.x.val, pkg.__file__, pkg.__path__, 'pkg.x' in sys.modules)",
         "(42, 42, '/lib/pkg/__init__.py', '/lib/pkg', True)"},
        // Fixed built-ins never look at the drive; extensible ones do.
        {"write('/lib/math.py', 'fake = 1')\nimport math\nout = hasattr(math, 'fake')", "False"},
        {"write('/lib/io.py', 'fake = 1')\nimport io\nout = io.fake", "1"},
        // The search order: the current directory, /, then /lib.
        {"write('/order.py', 'where = \\'root\\'')\nwrite('/lib/order.py', 'where = \\'lib\\'')\n"
         "import order\nout = order.where",
         "'root'"},
        // A failed load leaves no trace in sys.modules, so the next import retries.
        {"write('/lib/flaky.py', 'raise ValueError(\\'first\\')')\nimport flaky", "ValueError: first"},
        {"out = 'flaky' in sys.modules", "False"},
        {"write('/lib/flaky.py', 'ok = True')\nimport flaky\nout = flaky.ok", "True"},
        {"write('/lib/broken.py', 'def (')\nimport broken", "SyntaxError: invalid syntax"},
        {"out = 'broken' in sys.modules", "False"},
        // Circular imports see the partial module.
        {"write('/lib/ca.py', 'first = 1\\nimport cb\\nlast = cb.seen')\n"
         "write('/lib/cb.py', 'import ca\\nseen = ca.first')\nimport ca\nout = ca.last",
         "1"},
        // Loaded once: a second import takes the registered module.
        {"write('/lib/once.py', 'x = []')\nimport once\nonce.x.append(1)\nimport once as again\n"
         "out = (once is again, again.x)",
         "(True, [1])"},
        // A tuple path works too; entries that are not text are skipped.
        {"write('/lib/tp.py', 't = 1')\nsys.path = (5, '/lib')\nimport tp\nout = tp.t", "1"},
    });
    EXPECT_EQ(run("import " + std::string(120, 'n')), "ImportError: module path too long");
}

} // namespace
