// Generators, coroutines and closures where this system goes its own way
// or where the interesting part is below Python: pend_throw, the printed
// forms, frames kept alive across collections, the generic resume against
// objects with close/throw, and closure calls on both argument paths.
//
// Invariant of the fixture: every case runs as a module in fresh globals
// holding the gc module's collect; `out` is compared by its repr, or the
// uncaught exception as "Type: message".
#include <regex>
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/modgc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/text_of.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

namespace {

class GeneratorTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 128 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        globals_ = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        ov_obj_dict_store(globals_, ov_obj_new_qstr(qstr_from_str("collect")), ov_obj_from_ptr(&gc_collect_obj));
    }

    std::string run(const std::string &src) { return run_for_out(src); }

    struct Case {
        const char *src;
        const char *expect;
    };
    void run_cases(const char *prelude, const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            EXPECT_EQ(run(std::string(prelude) + c.src), c.expect) << c.src;
        }
    }

    ov_obj_t globals_ = OV_NO_OBJECT;
};

// A generator that records what reaches it.
const char *kRecorder =
    "log = []\n"
    "def rec():\n"
    "  n = 0\n"
    "  while True:\n"
    "    try:\n"
    "      n += 1\n"
    "      yield n\n"
    "    except Exception as e:\n"
    "      log.append(type(e).__name__)\n";

TEST_F(GeneratorTest, PendThrow) {
    run_cases(kRecorder,
              {
                  // Queued for the next resume; the generator handles it and goes on.
                  {"g = rec()\nnext(g)\nprev = g.pend_throw(ValueError)\nout = (prev, next(g), log)",
                   "(None, 2, ['ValueError'])"},
                  // The previous pending value comes back; None cancels.
                  {"g = rec()\nnext(g)\ng.pend_throw(KeyError)\nout = (g.pend_throw(None) is KeyError, next(g), log)",
                   "(True, 2, [])"},
                  // On a fresh generator it is raised before the body runs.
                  {"g = rec()\ng.pend_throw(ValueError('early'))\nnext(g)", "ValueError: early"},
                  // A finished generator keeps its pending value unused.
                  {"def one():\n  yield 1\ng = one()\nlist(g)\ng.pend_throw(ValueError)\nout = list(g)", "[]"},
                  {"g = rec()\nnext(g)\ng.pend_throw(5)",
                   "TypeError: exceptions must be classes or instances "
                   "deriving from BaseException, not int"},
                  {"def me():\n  yield g.pend_throw(ValueError)\ng = me()\nnext(g)",
                   "ValueError: generator already executing"},
                  // send into a fresh generator is allowed when an exception is queued.
                  {"g = rec()\ng.pend_throw(KeyError('q'))\ng.send(1)", "KeyError: q"},
              });
}

TEST_F(GeneratorTest, PrintedForms) {
    std::string out =
        run("def gen():\n  yield 1\nasync def co():\n  pass\n"
            "c = co()\nout = [str(gen), str(gen()), str(co), str(c)]\nc.close()\n");
    std::regex want(R"(\['<function gen at 0x[0-9a-f]+>', "<generator object 'gen' at 0x[0-9a-f]+>", )"
                    R"('<function co at 0x[0-9a-f]+>', "<coroutine object 'co' at 0x[0-9a-f]+>"\])");
    EXPECT_TRUE(std::regex_match(out, want)) << out;
    EXPECT_EQ(run("def gen():\n  yield 1\nout = (gen.__name__, gen.__globals__ is globals())"), "('gen', True)");
}

TEST_F(GeneratorTest, FramesSurviveCollections) {
    // Heap values held only by suspended frames, a collection at every step.
    run_cases("", {
                      {"def gen(n):\n  items = [str(i) * 3 for i in range(n)]\n  for s in items:\n"
                       "    collect()\n    yield s + '!'\n"
                       "g = gen(4)\nout = []\nfor v in g:\n  collect()\n  out.append(v)\n",
                       "['000!', '111!', '222!', '333!']"},
                      {"def inner():\n  x = yield [1, 2]\n  collect()\n  return x * 2\n"
                       "def outer():\n  r = yield from inner()\n  yield r\n"
                       "g = outer()\na = next(g)\ncollect()\nout = (a, g.send('ab'))",
                       "([1, 2], 'abab')"},
                  });
}

TEST_F(GeneratorTest, DelegationToPlainObjects) {
    const char *delegate =
        "log = []\n"
        "class D:\n"
        "  def __iter__(self):\n    return self\n"
        "  def __next__(self):\n    return 'n'\n"
        "  def send(self, v):\n    return ('s', v)\n"
        "  def throw(self, e):\n    log.append('throw')\n    raise StopIteration('stopped')\n"
        "  def close(self):\n    log.append('close')\n"
        "def outer():\n  r = yield from D()\n  log.append(('after', r))\n  yield r\n";
    run_cases(delegate, {
                            // A StopIteration out of the delegate's throw ends the delegation with its value.
                            {"g = outer()\nout = (next(g), g.send(1), g.throw(ValueError), log)",
                             "('n', ('s', 1), 'stopped', ['throw', ('after', 'stopped')])"},
                            // close reaches the delegate's close and then still ends the outer generator.
                            {"g = outer()\nnext(g)\nout = (g.close(), log, list(g))", "(None, ['close'], [])"},
                            // No send method: AttributeError inside the generator.
                            {"def o2():\n  yield from iter([1, 2])\ng = o2()\nnext(g)\ng.send(5)",
                             "AttributeError: 'iterator' object has no attribute 'send'"},
                            // Throwing into a delegate without throw raises it in the outer generator.
                            {"def o3():\n  try:\n    yield from iter([1, 2])\n  except KeyError:\n    yield 'caught'\n"
                             "g = o3()\nnext(g)\nout = g.throw(KeyError)",
                             "'caught'"},
                        });
}

TEST_F(GeneratorTest, ClosureCallsOnBothArgumentPaths) {
    const char *maker =
        "def make(a, b, c):\n"
        "  def f(x, y=0, z=0, w=0):\n"
        "    if x == 'raise':\n      raise ValueError(str(a + b + c))\n"
        "    return (a, b, c, x, y, z, w)\n"
        "  return f\n"
        "f = make(1, 2, 3)\n";
    run_cases(maker, {
                         {"out = f(4, 5)", "(1, 2, 3, 4, 5, 0, 0)"},             // cells + positionals fit the buffer
                         {"out = f(4, y=5, z=6, w=7)", "(1, 2, 3, 4, 5, 6, 7)"}, // keywords need a heap block
                         {"f('raise', y=1, z=2)", "ValueError: 6"},
                         {"out = [f(i, z=i) for i in range(3)][-1]", "(1, 2, 3, 2, 0, 2, 0)"},
                         {"f(1, q=2)", "TypeError: unexpected keyword argument 'q'"},
                     });
}

} // namespace
