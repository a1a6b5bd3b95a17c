// Exceptions: raising and catching through nested handlers, the class tree,
// message formatting, the allocation-free fallbacks on a full or locked
// heap, tracebacks and the uncaught-exception text, attributes, and the
// argument-count errors of native functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Sink for the printers below. data is the std::string they hand over as context, and the explicit
// length means a chunk needs no terminating zero and may contain one.
void append_to_string(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// Pairs a local string with the sink, so the printed pieces collect in out in the order the
// printer emits them. The kind selects the form: PRINT_STR for the message, PRINT_REPR for class
// and arguments, PRINT_EXC for class, colon and message.
std::string printed(ov_obj_t o, ov_print_kind_t kind) {
    std::string out;
    ov_print_t print = {&out, append_to_string};
    ov_obj_print_helper(&print, o, kind);
    return out;
}

// Works like printed(), but goes through the uncaught-exception printer, which adds chained
// exceptions, the traceback and a final newline. A limit of 0 selects the full traceback.
std::string uncaught_text(ov_obj_t exc, ov_int_t limit = 0) {
    std::string out;
    ov_print_t print = {&out, append_to_string};
    ov_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

// Runs f under a handler; the raised object, or OV_NO_OBJECT when f returned.
template <typename F>
ov_obj_t raised_by(F f) {
    nlr_buf_t nlr;
    // nlr_push returns twice: with 0 when the handler is set up, and with a nonzero value when
    // something raised while f ran. The pop belongs to the normal path alone, because a jump has
    // already unlinked the handler by the time control arrives back here.
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return OV_NO_OBJECT;
    }
    // The jump left the raised object in the handler's own buffer, so it has to be read before
    // this frame goes away.
    return nlr.ret_val;
}

const ov_obj_type_t *type_of(ov_obj_t o) { return ov_obj_get_type(o); }
// Gives a static type in the object form that the matching functions take for a class.
ov_obj_t cls(const ov_obj_type_t &t) { return ov_obj_from_ptr(&t); }

// Gives the tests a small heap with the exception machinery initialised on it. The tests on a full
// heap depend on both: the size bounds how much there is to use up, and the reserved objects have
// to exist before nothing more can be allocated.
class Except : public VmFixture {
  protected:
    // heap_filler has 4096 slots to record what it takes. A much larger heap could use them up
    // before running out of memory, which would fail its closing assertion.
    size_t heap_bytes() const override { return 16384; }
    void SetUp() override {
        // The base set-up has to come first: ov_exceptions_init places its reserved objects on the
        // heap, as ReservedObjectsAreReadyAfterInit checks.
        VmFixture::SetUp();
        ov_exceptions_init();
    }
};

// --- raising and catching ------------------------------------------------------------

struct counting_node {
    // Has to stay the first member. The callback is registered with the address of this node, and
    // count_run casts the pointer it gets back to the enclosing struct.
    nlr_jump_callback_node_t node;
    int *runs;
};
void count_run(void *ctx) { ++*((counting_node *)ctx)->runs; }

// Registers a callback whose node lives in this stack frame, then raises. That works because the
// jump runs the callback before control leaves for the handler, while the frame is still intact.
// Keeping the function out of line gives the node a frame of its own below the handler's.
[[noreturn]] __attribute__((noinline)) void raise_with_callback(int *runs) {
    counting_node node;
    node.runs = runs;
    nlr_push_jump_callback(&node.node, count_run);
    ov_raise_ValueError_varg("bad value %d", 5);
}

// Catches, checks, and raises the same object again to the outer handler.
[[noreturn]] __attribute__((noinline)) void catch_and_reraise(int *runs, nlr_buf_t *outer) {
    nlr_buf_t inner;
    // The branch does not return: raise_with_callback raises, so the code after it runs just once,
    // on the second return of nlr_push.
    if (nlr_push(&inner) == 0) {
        raise_with_callback(runs);
    }
    // By now the first jump has run the callback and taken inner off the handler stack, leaving
    // outer on top. Hence no nlr_pop here; it would remove outer, and the jump below would have
    // nowhere to go.
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(ov_state_ctx.roots.nlr_top, outer);
    // Passes on the same object, so outer sees the class and message that were raised two frames
    // further down.
    nlr_jump(inner.ret_val);
}

TEST_F(Except, RaiseTravelsThroughNestedHandlersAndCallbacks) {
    static int runs; // not a local: its value must survive the jump back here
    runs = 0;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        catch_and_reraise(&runs, &outer);
    }
    // Reached only through the second jump, since catch_and_reraise has no normal return. Both the
    // handler stack and the callback stack must be empty again, otherwise a later raise would use
    // entries of dead frames.
    ov_obj_t exc = outer.ret_val;
    EXPECT_EQ(ov_state_ctx.roots.nlr_top, nullptr);
    EXPECT_EQ(ov_state_ctx.roots.nlr_jump_callback_top, nullptr);
    EXPECT_EQ(runs, 1); // the callback ran once, on the first jump
    ASSERT_TRUE(ov_obj_is_native_exception_instance(exc));
    EXPECT_EQ(type_of(exc), &ov_type_ValueError);
    EXPECT_EQ(printed(exc, PRINT_STR), "bad value 5");
}

TEST_F(Except, RaisingFunctionsGiveTheirClassAndArguments) {
    // One row per raising function. The lambdas capture nothing, which is what lets them convert
    // to the plain function pointer in raise.
    struct Case {
        void (*raise)();
        const ov_obj_type_t *type;
        const char *repr;
    };
    // The repr shows class and argument tuple together, so one string checks both. A single
    // argument prints with the tuple's trailing comma, as in KeyError(3,), while a null message or
    // OV_NO_OBJECT gives an empty tuple. The "100%d" row shows that ov_raise_msg_str takes its
    // text literally instead of formatting it.
    const Case cases[] = {
        {[] { ov_raise_ZeroDivisionError(); }, &ov_type_ZeroDivisionError, "ZeroDivisionError('division by zero',)"},
        {[] { ov_raise_recursion_depth(); }, &ov_type_RuntimeError,
         "RuntimeError('maximum recursion depth exceeded',)"},
        {[] { ov_raise_TypeError_int_conversion(ov_const_none); }, &ov_type_TypeError,
         "TypeError(\"can't convert NoneType to int\",)"},
        {[] { ov_raise_msg(&ov_type_KeyError, nullptr); }, &ov_type_KeyError, "KeyError()"},
        {[] { ov_raise_msg_str(&ov_type_ValueError, "100%d"); }, &ov_type_ValueError, "ValueError('100%d',)"},
        {[] { ov_raise_type_arg(&ov_type_KeyError, ov_obj_new_small_int(3)); }, &ov_type_KeyError, "KeyError(3,)"},
        {[] { ov_raise_OSError(22); }, &ov_type_OSError, "OSError(22,)"},
        {[] { ov_raise_OSError_errno_str(2, ov_obj_new_qstr(OV_QSTR_args)); }, &ov_type_OSError, "OSError(2, 'args')"},
        {[] { ov_raise_StopIteration(OV_NO_OBJECT); }, &ov_type_StopIteration, "StopIteration()"},
        {[] { ov_raise_StopIteration(ov_obj_new_small_int(7)); }, &ov_type_StopIteration, "StopIteration(7,)"},
        {[] { ov_raise_NotImplementedError_varg("%q", (qstr)OV_QSTR_tuple); }, &ov_type_NotImplementedError,
         "NotImplementedError('tuple',)"},
        {[] { ov_raise_ConnectionError("gone"); }, &ov_type_ConnectionError, "ConnectionError('gone',)"},
    };
    for (const Case &c : cases) {
        ov_obj_t exc = raised_by(c.raise);
        // A function that returned instead of raising leaves no object to inspect, so the test
        // stops here before type_of is applied to it.
        ASSERT_NE(exc, OV_NO_OBJECT);
        EXPECT_EQ(type_of(exc), c.type) << c.repr;
        EXPECT_EQ(printed(exc, PRINT_REPR), c.repr);
    }
}

// --- the class tree ------------------------------------------------------------------

TEST_F(Except, ClassTreeAndMatching) {
    // A class with its direct parent. Checking direct links is enough to pin the shape of the
    // tree, and the match against BaseException in the loop covers the longer paths, such as
    // BrokenPipeError over ConnectionError, OSError and Exception.
    struct Edge {
        const ov_obj_type_t *cls;
        const ov_obj_type_t *parent;
    };
    const Edge tree[] = {
        {&ov_type_SystemExit, &ov_type_BaseException},
        {&ov_type_KeyboardInterrupt, &ov_type_BaseException},
        {&ov_type_ReloadException, &ov_type_BaseException},
        {&ov_type_GeneratorExit, &ov_type_BaseException},
        {&ov_type_Exception, &ov_type_BaseException},
        {&ov_type_StopIteration, &ov_type_Exception},
        {&ov_type_StopAsyncIteration, &ov_type_Exception},
        {&ov_type_ArithmeticError, &ov_type_Exception},
        {&ov_type_OverflowError, &ov_type_ArithmeticError},
        {&ov_type_ZeroDivisionError, &ov_type_ArithmeticError},
        {&ov_type_AssertionError, &ov_type_Exception},
        {&ov_type_AttributeError, &ov_type_Exception},
        {&ov_type_EOFError, &ov_type_Exception},
        {&ov_type_ImportError, &ov_type_Exception},
        {&ov_type_Warning, &ov_type_Exception},
        {&ov_type_FutureWarning, &ov_type_Warning},
        {&ov_type_LookupError, &ov_type_Exception},
        {&ov_type_IndexError, &ov_type_LookupError},
        {&ov_type_KeyError, &ov_type_LookupError},
        {&ov_type_MemoryError, &ov_type_Exception},
        {&ov_type_NameError, &ov_type_Exception},
        {&ov_type_OSError, &ov_type_Exception},
        {&ov_type_ConnectionError, &ov_type_OSError},
        {&ov_type_BrokenPipeError, &ov_type_ConnectionError},
        {&ov_type_TimeoutError, &ov_type_OSError},
        {&ov_type_RuntimeError, &ov_type_Exception},
        {&ov_type_NotImplementedError, &ov_type_RuntimeError},
        {&ov_type_SyntaxError, &ov_type_Exception},
        {&ov_type_IndentationError, &ov_type_SyntaxError},
        {&ov_type_TypeError, &ov_type_Exception},
        {&ov_type_ValueError, &ov_type_Exception},
        {&ov_type_UnicodeError, &ov_type_ValueError},
    };
    // The root of the tree is the class without a parent slot, so a walk up the parents ends
    // there.
    EXPECT_FALSE(OV_OBJ_TYPE_HAS_SLOT(&ov_type_BaseException, parent));
    for (const Edge &e : tree) {
        const char *name = qstr_str(e.cls->name);
        ov_obj_t inst = ov_obj_new_exception(e.cls);
        EXPECT_TRUE(ov_obj_is_exception_type(cls(*e.cls))) << name;
        EXPECT_TRUE(ov_obj_is_exception_instance(inst)) << name;
        EXPECT_TRUE(ov_obj_exception_match(inst, cls(*e.parent))) << name;
        EXPECT_TRUE(ov_obj_exception_match(cls(*e.cls), cls(*e.parent))) << name; // a class matches too
        // Matching runs upwards only: a parent class does not match a handler for its child.
        EXPECT_FALSE(ov_obj_exception_match(cls(*e.parent), cls(*e.cls))) << name;
        EXPECT_TRUE(ov_obj_exception_match(inst, cls(ov_type_BaseException))) << name;
        // With no arguments the message is empty, but the colon and the space after the class name
        // remain.
        EXPECT_EQ(printed(inst, PRINT_EXC), std::string(name) + ": ");
    }
    // UnicodeError derives from ValueError, so this instance exercises inherited matches rather
    // than exact ones.
    ov_obj_t ve = ov_obj_new_exception(&ov_type_UnicodeError);
    EXPECT_FALSE(ov_obj_exception_match(ve, cls(ov_type_TypeError)));
    // SystemExit hangs directly under BaseException, so a handler for Exception lets it pass.
    EXPECT_FALSE(ov_obj_exception_match(ov_obj_new_exception(&ov_type_SystemExit), cls(ov_type_Exception)));
    // A tuple matches when one of its classes does. With both entries the match comes from
    // ValueError in second place; the one-element tuple holds TypeError alone and fails.
    ov_obj_t pair[2] = {cls(ov_type_TypeError), cls(ov_type_ValueError)};
    EXPECT_TRUE(ov_obj_exception_match(ve, ov_obj_new_tuple(2, pair)));
    EXPECT_FALSE(ov_obj_exception_match(ve, ov_obj_new_tuple(1, pair)));
    // Something that is neither a class nor a tuple of classes simply does not match; the check
    // raises nothing.
    EXPECT_FALSE(ov_obj_exception_match(ve, ov_obj_new_small_int(1)));
    EXPECT_FALSE(ov_obj_is_exception_type(cls(ov_type_int)));
    EXPECT_FALSE(ov_obj_is_exception_instance(ov_obj_new_small_int(1)));
    EXPECT_FALSE(ov_obj_is_exception_instance(cls(ov_type_ValueError))); // a class is not an instance
}

TEST_F(Except, RaiseObjectOfAStatement) {
    // A class is turned into a fresh instance without arguments, an instance comes back as the
    // identical object, and anything else yields a TypeError. That error is returned rather than
    // raised, so raising it is left to the caller.
    ov_obj_t from_class = ov_make_raise_obj(cls(ov_type_ValueError));
    EXPECT_EQ(type_of(from_class), &ov_type_ValueError);
    EXPECT_EQ(uncaught_text(from_class), "ValueError: \n");
    ov_obj_t inst = ov_obj_new_exception(&ov_type_KeyError);
    EXPECT_EQ(ov_make_raise_obj(inst), inst);
    ov_obj_t bad = ov_make_raise_obj(ov_obj_new_small_int(5));
    EXPECT_EQ(type_of(bad), &ov_type_TypeError);
    EXPECT_EQ(printed(bad, PRINT_STR), "exceptions must derive from BaseException");
}

// --- construction and printing ------------------------------------------------------------

TEST_F(Except, MessageFormatting) {
    // Mixes the conversions in one format: %q takes a qstr, %u an unsigned value, and %% prints
    // one percent sign. The minus in the middle is literal text, so -1 and 5 come out as "-1-5".
    ov_obj_t e = ov_obj_new_exception_msg_varg(&ov_type_TypeError, "%q must be %d-%d, not '%s' (%u%%)",
                                               (qstr)OV_QSTR_value, -1, 5, "x", 7u);
    EXPECT_EQ(printed(e, PRINT_STR), "value must be -1-5, not 'x' (7%)");
    EXPECT_EQ(printed(e, PRINT_EXC), "TypeError: value must be -1-5, not 'x' (7%)");

    // The message is a str whose hash is ready; an interned text is its qstr word.
    ov_obj_t arg = ov_obj_exception_get_value(e);
    ASSERT_TRUE(ov_obj_is_type(arg, &ov_type_str));
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(arg, &len);
    // The stored hash is compared with one computed afresh over the same bytes. The length
    // excludes the terminating zero that the next check finds at data[len].
    EXPECT_EQ(ov_obj_to_ptr<ov_obj_str_t>(arg)->hash, qstr_compute_hash(data, len));
    EXPECT_EQ(data[len], 0);
    ov_obj_t interned = ov_obj_new_exception_msg_varg(&ov_type_KeyError, "%s", "args");
    EXPECT_EQ(ov_obj_exception_get_value(interned), ov_obj_new_qstr(OV_QSTR_args));

    // A text far longer than its format grows the buffer as it goes.
    std::string long_text(300, 'z');
    // Four characters of format turn into 302 of text, so a buffer sized from the format alone
    // would be too short.
    ov_obj_t big = ov_obj_new_exception_msg_varg(&ov_type_ValueError, "<%s>", long_text.c_str());
    EXPECT_EQ(printed(big, PRINT_STR), "<" + long_text + ">");
}

TEST_F(Except, PrintForms) {
    ov_obj_t k = ov_obj_new_qstr(OV_QSTR_args);
    ov_obj_t two = ov_obj_new_small_int(2);
    ov_obj_t a = ov_obj_new_qstr(OV_QSTR_value), b = ov_obj_new_qstr(OV_QSTR_tuple);
    // Arrays of one, two and three arguments, because the printing of an OSError depends on how
    // many there are as well as on whether the number is a known errno.
    ov_obj_t os1[] = {two};
    ov_obj_t os2[] = {two, a};
    ov_obj_t os3[] = {two, a, b};
    ov_obj_t eagain[] = {ov_obj_new_small_int(11)};
    ov_obj_t unknown[] = {ov_obj_new_small_int(99)};
    ov_obj_t unknown2[] = {ov_obj_new_small_int(99), a};
    struct Case {
        ov_obj_t exc;
        ov_print_kind_t kind;
        const char *text;
    };
    // For OSError, a known errno with one or two arguments prints as "[Errno 2] ..." with the
    // second argument after a colon. Three arguments, or the unknown number 99, fall back to the
    // ordinary form: the bare value for one argument, the tuple for more. PRINT_REPR skips the
    // errno text entirely, and adding PRINT_EXC_SUBCLASS drops the class name but keeps the colon.
    const Case cases[] = {
        {ov_obj_new_exception(&ov_type_ValueError), PRINT_EXC, "ValueError: "},
        {ov_obj_new_exception(&ov_type_ValueError), PRINT_STR, ""},
        {ov_obj_new_exception(&ov_type_ValueError), PRINT_REPR, "ValueError()"},
        {ov_obj_new_exception_args(&ov_type_KeyError, 1, &k), PRINT_REPR, "KeyError('args',)"},
        {ov_obj_new_exception_args(&ov_type_KeyError, 1, &k), PRINT_STR, "args"},
        {ov_obj_new_exception_args(&ov_type_KeyError, 1, &k), (ov_print_kind_t)(PRINT_EXC_SUBCLASS | PRINT_EXC),
         ": args"},
        {ov_obj_new_exception_args(&ov_type_OSError, 1, os1), PRINT_EXC, "OSError: [Errno 2] No such file/directory"},
        {ov_obj_new_exception_args(&ov_type_OSError, 2, os2), PRINT_STR, "[Errno 2] No such file/directory: value"},
        {ov_obj_new_exception_args(&ov_type_OSError, 3, os3), PRINT_STR, "(2, 'value', 'tuple')"},
        {ov_obj_new_exception_args(&ov_type_OSError, 1, eagain), PRINT_STR, "[Errno 11] EAGAIN"},
        {ov_obj_new_exception_args(&ov_type_OSError, 1, unknown), PRINT_STR, "99"},
        {ov_obj_new_exception_args(&ov_type_OSError, 2, unknown2), PRINT_STR, "(99, 'value')"},
        {ov_obj_new_exception_args(&ov_type_TimeoutError, 1, os1), PRINT_STR, "2"}, // only OSError itself
        {ov_obj_new_exception_args(&ov_type_OSError, 2, os2), PRINT_REPR, "OSError(2, 'value')"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(printed(c.exc, c.kind), c.text);
    }
}

TEST_F(Except, ConstructorTakesPositionalArgumentsOnly) {
    // Laid out as native calls expect: positionals first, then key and value pairs. The first call
    // below reads two positionals and ignores the rest; the second also counts the pair 'value', 3
    // as one keyword.
    ov_obj_t args[] = {ov_obj_new_small_int(1), ov_obj_new_small_int(2), ov_obj_new_qstr(OV_QSTR_value),
                       ov_obj_new_small_int(3)};
    auto make_new = OV_OBJ_TYPE_GET_SLOT(&ov_type_IndexError, make_new);
    ov_obj_t e = make_new(&ov_type_IndexError, 2, 0, args);
    EXPECT_EQ(printed(e, PRINT_REPR), "IndexError(1, 2)");
    // Static so that the lambda can reach it without capturing anything.
    static ov_obj_t pos_and_kw[4];
    memcpy(pos_and_kw, args, sizeof(args));
    ov_obj_t err = raised_by([] {
        OV_OBJ_TYPE_GET_SLOT(&ov_type_IndexError, make_new)
        (&ov_type_IndexError, 2, 1, pos_and_kw);
    });
    EXPECT_EQ(type_of(err), &ov_type_TypeError);
    EXPECT_EQ(printed(err, PRINT_STR), "function doesn't take keyword arguments");
    // No arguments share the one empty tuple.
    ov_obj_t none = make_new(&ov_type_IndexError, 0, 0, nullptr);
    EXPECT_EQ(ov_obj_from_ptr(ov_obj_exception_get_native(none)->args), ov_const_empty_tuple);
}

// --- a full or locked heap -------------------------------------------------------------

// Takes every block the heap (and the outer heap behind it) can give; the
// blocks stay alive through the array on this test's stack.
struct heap_filler {
    static constexpr size_t kMax = 4096;
    // The volatile pointers force each store to really happen. Without it the compiler could drop
    // the writes, as nothing reads them back, and a collection scanning the stack would free the
    // blocks again.
    void *volatile keep[kMax];
    size_t n = 0;
    void fill() {
        // Large sizes go first, so that most of the memory costs few slots; the halving down to 16
        // bytes then fills the gaps that remain between larger blocks.
        for (size_t size = 4096; size >= 16; size /= 2) {
            while (n < kMax) {
                // This variant reports failure with null and starts no collection, so running dry
                // at one size just moves the loop on to the next smaller one.
                void *p = m_malloc_maybe_without_collect(size);
                if (p == nullptr) {
                    break;
                }
                keep[n++] = p;
            }
        }
        // Reaching kMax would mean that the slots ran out rather than the memory, and the tests
        // after it would not be running on a full heap.
        ASSERT_LT(n, kMax) << "the heap did not run out";
    }
    void release() {
        // The slots have to be cleared before collecting, since a pointer still standing in keep
        // would hold its block alive.
        for (size_t i = 0; i < n; ++i) {
            keep[i] = nullptr;
        }
        n = 0;
        gc_collect();
    }
};

TEST_F(Except, FullHeapStillRaisesMemoryError) {
    // Read while there is still memory, to compare identity later: a raise that cannot allocate
    // must deliver this very object.
    ov_obj_t emergency = ov_state_ctx.roots.ov_emergency_exception_obj;
    ASSERT_NE(emergency, OV_NO_OBJECT);
    heap_filler heap;
    heap.fill();
    // Confirms that even the smallest size the filler asked for is refused now.
    ASSERT_EQ(m_malloc_maybe(16), nullptr);

    // The heap's own failure path and a direct raise both arrive as MemoryError.
    ov_obj_t from_alloc = raised_by([] { m_malloc(64); });
    // The checks on from_alloc come before the next raise, because the emergency object is shared:
    // the raise that follows gives it another class and message.
    EXPECT_EQ(from_alloc, emergency);
    EXPECT_EQ(type_of(from_alloc), &ov_type_MemoryError);
    EXPECT_EQ(uncaught_text(from_alloc), "MemoryError: memory allocation failed, allocating 64 bytes\n");

    ov_obj_t typed = raised_by([] { ov_raise_msg_varg(&ov_type_OSError, "no room for %d", 9); });
    EXPECT_EQ(type_of(typed), &ov_type_OSError); // the emergency object takes the class asked for

    // Traceback entries are dropped rather than raising.
    ov_obj_exception_add_traceback(typed, OV_QSTR__lt_stdin_gt_, 4, OV_QSTR__lt_module_gt_);
    // n counts words of the traceback array rather than entries, and stays 0 when there was no
    // room to store one. The text therefore starts directly with the class name, without a
    // traceback header.
    size_t n;
    size_t *values;
    ov_obj_exception_get_traceback(typed, &n, &values);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(uncaught_text(typed), "OSError: no room for 9\n");

    // A message too long for the reserved buffer is cut, not lost.
    static std::string long_text;
    // Static so that the lambda needs no capture. Of the 200 characters, the first 95 survive the
    // cut.
    long_text.assign(200, 'q');
    ov_obj_t cut = raised_by([] { ov_raise_msg_varg(&ov_type_ValueError, "%s", long_text.c_str()); });
    EXPECT_EQ(printed(cut, PRINT_STR), std::string(95, 'q'));

    // Memory has to be available again for the last part, which shows that the emergency object is
    // a fallback: with room on the heap, even a MemoryError gets an object of its own.
    heap.release();
    ov_obj_t normal = raised_by([] { ov_raise_msg_varg(&ov_type_MemoryError, "allocating %u bytes", 64u); });
    EXPECT_NE(normal, emergency);
    EXPECT_EQ(uncaught_text(normal), "MemoryError: allocating 64 bytes\n");
}

TEST_F(Except, LockedHeapUsesTheReservedObjects) {
    // A locked heap refuses allocation although it has plenty of room. The raise and the traceback
    // entry both happen before the unlock, so each has to manage with what was reserved at init.
    gc_lock();
    ov_obj_t exc = raised_by([] { ov_raise_ValueError("while collecting"); });
    ov_obj_exception_add_traceback(exc, OV_QSTR__lt_stdin_gt_, 1, 0);
    gc_unlock();
    EXPECT_EQ(exc, ov_state_ctx.roots.ov_emergency_exception_obj);
    EXPECT_EQ(type_of(exc), &ov_type_ValueError);
    // The traceback field points at the reserved traceback object, yet the text below has no
    // traceback header, so the dropped entry leaves nothing to print.
    EXPECT_EQ(ov_obj_from_ptr(ov_obj_exception_get_native(exc)->traceback),
              ov_state_ctx.roots.ov_emergency_traceback_obj);
    EXPECT_EQ(uncaught_text(exc), "ValueError: while collecting\n");
}

TEST_F(Except, ReservedObjectsAreReadyAfterInit) {
    struct Case {
        ov_obj_t obj;
        const ov_obj_type_t *type;
    };
    const auto &roots = ov_state_ctx.roots;
    const Case cases[] = {{roots.ov_emergency_exception_obj, &ov_type_MemoryError},
                          {roots.ov_kbd_exception, &ov_type_KeyboardInterrupt},
                          {roots.ov_reload_exception, &ov_type_ReloadException}};
    for (const Case &c : cases) {
        // Stops at the first reserved object that is absent or of the wrong kind, before its type
        // name and fields are used.
        ASSERT_TRUE(ov_obj_is_native_exception_instance(c.obj));
        EXPECT_EQ(type_of(c.obj), c.type);
        EXPECT_TRUE(gc_ptr_on_heap(ov_obj_to_ptr(c.obj))); // so the collector keeps what it points at
        // The bare class name and empty message show that the object starts without arguments and
        // without a traceback.
        EXPECT_EQ(uncaught_text(c.obj), std::string(qstr_str(c.type->name)) + ": \n");
    }
}

// --- tracebacks and the uncaught text ------------------------------------------------------

TEST_F(Except, TracebackEntriesAndTheirSelection) {
    ov_obj_t exc = ov_obj_new_exception_msg(&ov_type_ValueError, "boom");
    // Innermost first, as frames unwind.
    ov_obj_exception_add_traceback(exc, OV_QSTR__lt_stdin_gt_, 1, 0);
    ov_obj_exception_add_traceback(exc, OV_QSTR__lt_stdin_gt_, 2, OV_QSTR_value);
    ov_obj_exception_add_traceback(exc, OV_QSTR__lt_stdin_gt_, 3, OV_QSTR__lt_module_gt_);
    // The pieces differ in their line endings: the header and entries with a block name end in
    // \r\n, while an entry with block 0 and the final line end in \n. Joining them per case keeps
    // that detail in one place.
    const std::string head = "Traceback (most recent call last):\r\n";
    const std::string e1 = "  File \"<stdin>\", line 1\n";
    const std::string e2 = "  File \"<stdin>\", line 2, in value\r\n";
    const std::string e3 = "  File \"<stdin>\", line 3, in <module>\r\n";
    const std::string tail = "ValueError: boom\n";
    struct Case {
        ov_int_t limit;
        std::string text;
    };
    // Zero prints the full traceback, outermost entry first. A positive limit keeps that order and
    // counts from the outermost: 2 gives e3, e2. A negative limit counts from the innermost and
    // prints in that order: -2 gives e1, e2. A size beyond the three entries, as with 5 and -9,
    // shows them all.
    const Case cases[] = {
        {0, head + e3 + e2 + e1 + tail}, {2, head + e3 + e2 + tail},  {5, head + e3 + e2 + e1 + tail},
        {-1, head + e1 + tail},          {-2, head + e1 + e2 + tail}, {-9, head + e1 + e2 + e3 + tail},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(uncaught_text(exc, c.limit), c.text) << "limit " << c.limit;
    }

    ov_obj_exception_clear_traceback(exc);
    // With no entries left the header disappears as well.
    EXPECT_EQ(uncaught_text(exc), tail);
    EXPECT_EQ(uncaught_text(ov_obj_new_small_int(4)), "4\n"); // not an exception: just its exc form
}

TEST_F(Except, TracebackGrowsByTriples) {
    ov_obj_t exc = ov_obj_new_exception(&ov_type_KeyError);
    // Each entry takes three words (file, line, block), so ten calls give 30. Collecting after
    // each one exposes an array that was moved while growing but is not reachable from its new
    // place.
    for (size_t line = 1; line <= 10; ++line) {
        ov_obj_exception_add_traceback(exc, OV_QSTR__lt_stdin_gt_, line, OV_QSTR_value);
        gc_collect(); // the growing array must stay reachable through the exception
    }
    size_t n;
    size_t *values;
    ov_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 30u);
    // Entries are stored in the order they were added. For i = 4 the words are values[12] to
    // values[14], with line number 5 in the middle.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(values[3 * i], (size_t)OV_QSTR__lt_stdin_gt_);
        EXPECT_EQ(values[3 * i + 1], i + 1);
        EXPECT_EQ(values[3 * i + 2], (size_t)OV_QSTR_value);
    }
}

// Stores through the attribute slot, as `exc.attr = value` does.
void store_attr(ov_obj_t exc, qstr attr, ov_obj_t value) {
    // The attr slot serves loads and stores alike, and dest tells them apart: the marker in
    // dest[0] asks for a store of dest[1]. The handler clears dest[0] to say that it accepted; a
    // marker still in place means the attribute was not handled.
    ov_obj_t dest[2] = {OV_MARKER_OBJECT, value};
    OV_OBJ_TYPE_GET_SLOT(ov_obj_get_type(exc), attr)(exc, attr, dest);
    EXPECT_EQ(dest[0], OV_NO_OBJECT) << "store not handled";
}

ov_obj_t load_attr(ov_obj_t exc, qstr attr) {
    // Empty slots ask for a load. The value arrives in dest[0], which stays OV_NO_OBJECT when the
    // class has no such attribute.
    ov_obj_t dest[2] = {OV_NO_OBJECT, OV_NO_OBJECT};
    OV_OBJ_TYPE_GET_SLOT(ov_obj_get_type(exc), attr)(exc, attr, dest);
    return dest[0];
}

TEST_F(Except, ChainedExceptionsPrintBeforeTheirSuccessor) {
    ov_obj_t first = ov_obj_new_exception_msg(&ov_type_KeyError, "first");
    ov_obj_exception_add_traceback(first, OV_QSTR__lt_stdin_gt_, 1, OV_QSTR__lt_module_gt_);
    ov_obj_t second = ov_obj_new_exception_msg(&ov_type_TypeError, "second");
    ov_obj_exception_add_traceback(second, OV_QSTR__lt_stdin_gt_, 2, OV_QSTR__lt_module_gt_);
    const std::string first_text =
        "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
        "KeyError: first\n";
    const std::string second_text =
        "Traceback (most recent call last):\r\n  File \"<stdin>\", line 2, in <module>\r\n"
        "TypeError: second\n";

    // The stores build on each other. With the context alone, first is printed ahead of second
    // with the "During handling" line between them.
    store_attr(second, OV_QSTR___context__, first);
    EXPECT_EQ(uncaught_text(second),
              first_text + "\nDuring handling of the above exception, another exception occurred:\n\n" + second_text);

    // The context is still set here, but an explicit cause takes precedence, so first prints once
    // and the joining line changes.
    store_attr(second, OV_QSTR___cause__, first);
    EXPECT_EQ(uncaught_text(second),
              first_text + "\nThe above exception was the direct cause of the following exception:\n\n" + second_text);

    // Storing a cause, even None, also sets __suppress_context__. The context is still present but
    // hidden, so second prints alone.
    store_attr(second, OV_QSTR___cause__, ov_const_none); // raise ... from None
    EXPECT_EQ(uncaught_text(second), second_text);

    // Each other's context: each prints once, and the marks are gone after.
    store_attr(second, OV_QSTR___suppress_context__, ov_const_false);
    // Closes the loop: second leads to first, and first back to second. The marks stop the walk
    // when it meets second again.
    store_attr(first, OV_QSTR___context__, second);
    std::string cycle =
        first_text + "\nDuring handling of the above exception, another exception occurred:\n\n" + second_text;
    EXPECT_EQ(uncaught_text(second), cycle);
    // The repeat would come out shorter if the first printing had left a mark behind.
    EXPECT_EQ(uncaught_text(second), cycle);
    EXPECT_FALSE(ov_obj_exception_get_native(first)->marked);
    EXPECT_FALSE(ov_obj_exception_get_native(second)->marked);
}

// A chain longer than the machine stack would allow recursing over prints
// whole, innermost cause first; past a thousand links it starts with a note.
TEST_F(Except, LongChainsPrintWithoutRecursing) {
    // Its address stands for the current stack depth.
    char here;
    // The limit counts from the top of the stack, which grows downwards. Adding what is already in
    // use to 8 KiB leaves just that much for printing, too little for one nested call per link of
    // the chain.
    ov_stack_set_limit((size_t)(ov_state_ctx.thread.stack_top - &here) + 8 * 1024);
    // Builds n exceptions numbered 0 to n - 1, each caused by the one before, and returns the
    // newest. Keeping prev on the stack holds the whole chain reachable while more is allocated,
    // as each exception refers to its predecessor.
    auto chain = [](int n) {
        ov_obj_t prev = OV_NO_OBJECT;
        for (int i = 0; i < n; ++i) {
            ov_obj_t e = ov_obj_new_exception_msg_varg(&ov_type_ValueError, "%d", i);
            if (prev != OV_NO_OBJECT) {
                store_attr(e, OV_QSTR___cause__, prev);
            }
            prev = e;
        }
        return prev;
    };
    // Counts how often what occurs, which here gives the number of joining lines between
    // exceptions.
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    ov_obj_t last = chain(400);
    std::string text = uncaught_text(last);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the oldest exception.
    EXPECT_EQ(text.rfind("ValueError: 0\n", 0), 0u);
    // The last 16 characters are "ValueError: " (12), the number (3) and the newline (1).
    EXPECT_EQ(text.substr(text.size() - 16), "ValueError: 399\n");
    // 400 exceptions have 399 joins between them.
    EXPECT_EQ(count(text, "direct cause"), 399u);
    EXPECT_FALSE(ov_obj_exception_get_native(last)->marked);

    text = uncaught_text(chain(1200));
    // Of 1200 exceptions the newest thousand are shown, numbers 200 to 1199, which leaves 999
    // joins. The note takes the place of the older 200.
    EXPECT_EQ(text.rfind("[earlier exceptions of the chain not shown]\n\nValueError: 200\n", 0), 0u);
    EXPECT_EQ(count(text, "direct cause"), 999u);
    // Takes the tight limit off again once the deep chains are printed.
    ov_stack_set_limit(1u << 30);
}

TEST_F(Except, Attributes) {
    ov_obj_t value = ov_obj_new_small_int(42);
    ov_obj_t stop = ov_obj_new_exception_args(&ov_type_StopIteration, 1, &value);
    // value is the first argument of a StopIteration and None when there are no arguments. Other
    // classes lack the attribute, which is a different answer from None.
    EXPECT_EQ(load_attr(stop, OV_QSTR_value), value);
    EXPECT_EQ(load_attr(ov_obj_new_exception(&ov_type_StopIteration), OV_QSTR_value), ov_const_none);
    EXPECT_EQ(load_attr(ov_obj_new_exception(&ov_type_KeyError), OV_QSTR_value), OV_NO_OBJECT); // not found
    EXPECT_EQ(printed(load_attr(stop, OV_QSTR_args), PRINT_REPR), "(42,)");

    ov_obj_t a = ov_obj_new_qstr(OV_QSTR_value), b = ov_obj_new_qstr(OV_QSTR_tuple);
    // The positions matter: errno, strerror and filename are arguments 0 to 2, and filename2 is
    // argument 4, so the None at index 3 is stepped over.
    ov_obj_t five[] = {ov_obj_new_small_int(13), a, b, ov_const_none, a};
    // BrokenPipeError is two levels below OSError, so this also shows that subclasses inherit the
    // errno attributes.
    ov_obj_t many = ov_obj_new_exception_args(&ov_type_BrokenPipeError, 5, five);
    EXPECT_EQ(load_attr(many, OV_QSTR_errno), five[0]);
    EXPECT_EQ(load_attr(many, OV_QSTR_strerror), a);
    EXPECT_EQ(load_attr(many, OV_QSTR_filename), b);
    EXPECT_EQ(load_attr(many, OV_QSTR_filename2), a);
    // Takes just the first element, 13. With no second argument strerror is looked up from the
    // errno, and the absent filename reads as None.
    ov_obj_t one = ov_obj_new_exception_args(&ov_type_OSError, 1, five);
    EXPECT_EQ(printed(load_attr(one, OV_QSTR_strerror), PRINT_STR), "Permission denied");
    EXPECT_EQ(load_attr(one, OV_QSTR_filename), ov_const_none);

    ov_obj_t exc = ov_obj_new_exception(&ov_type_ValueError);
    EXPECT_EQ(load_attr(exc, OV_QSTR___cause__), ov_const_none);
    EXPECT_EQ(load_attr(exc, OV_QSTR___traceback__), ov_const_none);
    EXPECT_EQ(load_attr(exc, OV_QSTR___suppress_context__), ov_const_false);
    store_attr(exc, OV_QSTR___cause__, stop);
    EXPECT_EQ(load_attr(exc, OV_QSTR___cause__), stop);
    // Nothing stored this flag directly: setting __cause__ turned it on.
    EXPECT_EQ(load_attr(exc, OV_QSTR___suppress_context__), ov_const_true);
    ov_obj_exception_add_traceback(exc, OV_QSTR__lt_stdin_gt_, 1, 0);
    ov_obj_t tb = load_attr(exc, OV_QSTR___traceback__);
    EXPECT_TRUE(ov_obj_is_type(tb, &ov_type_traceback));
    // Storing None detaches the traceback from the exception, but tb remains a usable object of
    // its own and can be put back below.
    store_attr(exc, OV_QSTR___traceback__, ov_const_none);
    EXPECT_EQ(load_attr(exc, OV_QSTR___traceback__), ov_const_none);
    store_attr(exc, OV_QSTR___traceback__, tb);
    EXPECT_EQ(load_attr(exc, OV_QSTR___traceback__), tb);

    // Static so that the capture-free lambdas in the table can name it.
    static ov_obj_t target;
    target = exc;
    struct Bad {
        void (*store)();
        const char *msg;
    };
    const Bad bad[] = {
        {[] { store_attr(target, OV_QSTR___cause__, ov_obj_new_small_int(5)); },
         "__cause__ must be of type BaseException or None, not int"},
        {[] { store_attr(target, OV_QSTR___context__, ov_obj_new_small_int(5)); },
         "__context__ must be of type BaseException or None, not int"},
        {[] { store_attr(target, OV_QSTR___traceback__, ov_obj_new_small_int(5)); },
         "__traceback__ must be of type traceback or None, not int"},
    };
    for (const Bad &c : bad) {
        // The slot raises for a value of the wrong type, so control leaves store_attr before its
        // own check on dest[0] is reached.
        ov_obj_t err = raised_by(c.store);
        EXPECT_EQ(type_of(err), &ov_type_TypeError);
        EXPECT_EQ(printed(err, PRINT_STR), c.msg);
    }
    EXPECT_EQ(load_attr(exc, OV_QSTR___cause__), stop); // a refused store changes nothing
}

// --- native functions ----------------------------------------------------------------------

ov_obj_t f0() { return ov_obj_new_small_int(100); }
// f1 and f3 hand back their first and last argument, and f2 adds its two, so the results show that
// arguments arrive in the right places.
ov_obj_t f1(ov_obj_t a) { return a; }
ov_obj_t f2(ov_obj_t a, ov_obj_t b) {
    return ov_obj_new_small_int(ov_obj_small_int_value(a) + ov_obj_small_int_value(b));
}
ov_obj_t f3(ov_obj_t a, ov_obj_t b, ov_obj_t c) { return c; }
// Returns the count it was given, which shows what the call machinery passed on.
ov_obj_t fvar(size_t n, const ov_obj_t *args) { return ov_obj_new_small_int((ov_int_t)n); }
// Answers 10 * positionals + keywords, and checks the keyword map's view of the pairs.
ov_obj_t fkw(size_t n, const ov_obj_t *args, ov_map_t *kw) {
    // The map is a fixed, ordered view of the pairs that follow the positionals. With n = 1 and
    // two keywords, table[0] must show args[1] and args[2], and table[1] must show args[3] and
    // args[4].
    EXPECT_TRUE(kw->is_fixed && kw->is_ordered);
    for (size_t i = 0; i < kw->used; ++i) {
        EXPECT_EQ(kw->table[i].key, args[n + 2 * i]);
        EXPECT_EQ(kw->table[i].value, args[n + 2 * i + 1]);
    }
    return ov_obj_new_small_int((ov_int_t)(10 * n + kw->used));
}

OV_DEFINE_CONST_FUN_OBJ_0(f0_obj, f0);
OV_DEFINE_CONST_FUN_OBJ_1(f1_obj, f1);
OV_DEFINE_CONST_FUN_OBJ_2(f2_obj, f2);
OV_DEFINE_CONST_FUN_OBJ_3(f3_obj, f3);
// Accepts two to three positionals; the two definitions after it give a minimum of one and no
// upper bound, and the last one also takes keywords.
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fvar_obj, 2, 3, fvar);
OV_DEFINE_CONST_FUN_OBJ_VAR(fmin_obj, 1, fvar);
OV_DEFINE_CONST_FUN_OBJ_KW(fkw_obj, 1, fkw);

TEST_F(Except, NativeFunctionArgumentCounts) {
    struct Case {
        // The function objects are of different struct types, so the table holds their plain
        // addresses.
        const void *fun;
        size_t n_args, n_kw;
        ov_int_t result; // when msg is NULL
        const char *msg;
    };
    // Rows without a message expect a result: f2 gives 1 + 2 = 3, and fkw with one positional and
    // two keywords gives 10 * 1 + 2 = 12. The others expect a TypeError, whose wording depends on
    // the kind of function: an exact count, a missing minimum or an exceeded maximum.
    const Case cases[] = {
        {&f0_obj, 0, 0, 100, nullptr},
        {&f1_obj, 1, 0, 1, nullptr},
        {&f2_obj, 2, 0, 3, nullptr},
        {&f3_obj, 3, 0, 3, nullptr},
        {&fvar_obj, 2, 0, 2, nullptr},
        {&fvar_obj, 3, 0, 3, nullptr},
        {&fmin_obj, 4, 0, 4, nullptr},
        {&fkw_obj, 2, 0, 20, nullptr},
        {&fkw_obj, 1, 2, 12, nullptr},
        {&fkw_obj, 0, 1, 0, "function missing 1 required positional arguments"},
        {&f0_obj, 1, 0, 0, "function takes 0 positional arguments but 1 were given"},
        {&f1_obj, 0, 0, 0, "function takes 1 positional arguments but 0 were given"},
        {&f2_obj, 3, 0, 0, "function takes 2 positional arguments but 3 were given"},
        {&f3_obj, 2, 0, 0, "function takes 3 positional arguments but 2 were given"},
        {&f1_obj, 1, 1, 0, "function doesn't take keyword arguments"},
        {&fvar_obj, 2, 1, 0, "function doesn't take keyword arguments"},
        {&fvar_obj, 0, 0, 0, "function missing 2 required positional arguments"},
        {&fvar_obj, 4, 0, 0, "function expected at most 3 arguments, got 4"},
        {&fmin_obj, 0, 0, 0, "function missing 1 required positional arguments"},
    };
    static ov_obj_t args[8];
    for (size_t i = 0; i < 8; ++i) {
        // The first five slots hold 1 to 5, which makes the results in the table predictable.
        args[i] = (i % 2 == 1 && i > 3) ? ov_obj_new_qstr(OV_QSTR_value) : ov_obj_new_small_int((ov_int_t)i + 1);
    }
    // Static, so the lambda below can use both without capturing. After a raise, result still
    // holds the value of an earlier call, so it is compared only when no error came back.
    static const Case *cur;
    static ov_obj_t result;
    for (const Case &c : cases) {
        cur = &c;
        ov_obj_t err =
            raised_by([] { result = ov_call_function_n_kw(ov_obj_from_ptr(cur->fun), cur->n_args, cur->n_kw, args); });
        if (c.msg == nullptr) {
            // The streamed text is evaluated only if the check fails, so printed() is not applied
            // to OV_NO_OBJECT in the passing case.
            EXPECT_EQ(err, OV_NO_OBJECT) << printed(err, PRINT_STR);
            EXPECT_EQ(result, ov_obj_new_small_int(c.result));
        } else {
            ASSERT_NE(err, OV_NO_OBJECT) << c.msg;
            EXPECT_EQ(type_of(err), &ov_type_TypeError);
            EXPECT_EQ(printed(err, PRINT_STR), c.msg);
        }
    }
    // The two-argument shortcut has to reach the same function: 4 + 5 gives 9.
    EXPECT_EQ(ov_call_function_2(ov_obj_from_ptr(&f2_obj), ov_obj_new_small_int(4), ov_obj_new_small_int(5)),
              ov_obj_new_small_int(9));
    EXPECT_EQ(ov_obj_get_type(ov_obj_from_ptr(&fvar_obj))->flags, 0x0060);

    // Calling a plain integer raises a TypeError that names the type of the object, not its value.
    ov_obj_t not_callable = raised_by([] { ov_call_function_1(ov_obj_new_small_int(5), ov_const_none); });
    EXPECT_EQ(type_of(not_callable), &ov_type_TypeError);
    EXPECT_EQ(printed(not_callable, PRINT_STR), "'int' object isn't callable");
}

} // namespace
