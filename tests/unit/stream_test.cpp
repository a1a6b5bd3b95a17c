// Streams: io.StringIO and io.BytesIO run from small programs (the cases
// marked CPython give what Debian's python3 gives for the same program),
// the generic stream methods against a scripted stream that reports
// "nothing now" (EAGAIN), errors and short transfers at chosen points, and
// the byte ring's full/empty and wrap-around edges.
//
// Invariant of the fixture: every case runs in fresh globals holding
// StringIO, BytesIO and bytearray, on a heap large enough that no case
// depends on collection timing.
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/ringbuf.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Print callback for ov_print_t, with data pointing at the std::string to grow. Appending by
// length keeps embedded NUL bytes and needs no terminator.
void string_print_strn(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// Lets the interpreter's own printer write into a local string through string_print_strn, so
// expected values are compared as Python source text.
std::string repr(ov_obj_t o) {
    std::string out;
    ov_print_t print = {&out, string_print_strn};
    ov_obj_print_helper(&print, o, PRINT_REPR);
    return out;
}

// "Type: message", or "OSError: [errno]" for an errno-only OSError.
std::string describe_exception(ov_obj_t exc) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    std::string out = qstr_str(e->base.type->name);
    // With no arguments the result is the bare type name, as in the expected "UnicodeError". Only
    // the first argument is used: a string is added without quotes, anything else by its repr, so
    // an OSError carrying EIO becomes "OSError: 5".
    if (e->args->len > 0) {
        out += ": " + (ov_obj_is_str(e->args->items[0]) ? std::string(qstr_str(ov_obj_str_get_qstr(e->args->items[0])))
                                                        : repr(e->args->items[0]));
    }
    return out;
}

class StreamTest : public VmFixture {
  protected:
    // 262144 bytes. The case that calls read(100000000) on three bytes has to run in this heap
    // too, so it can pass only if the read does not reserve the requested size up front.
    size_t heap_bytes() const override { return 256 * 1024; }
    // The base setup comes first because the steps after it create objects and write to the
    // interpreter state.
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        globals_ = ov_obj_new_dict(4);
        // Globals and locals are one dict, as for module-level Python code, so a name that a
        // program binds at its top level is also visible inside its functions.
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR_StringIO), ov_obj_from_ptr(&ov_type_stringio));
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR_BytesIO), ov_obj_from_ptr(&ov_type_bytesio));
        ov_obj_dict_store(globals_, ov_obj_new_qstr(qstr_from_str("bytearray")), ov_obj_from_ptr(&ov_type_bytearray));
    }

    // Runs src; the repr of `out`, or the uncaught exception.
    std::string run(const std::string &src) { return run_for_out(src); }

    // What f returned (repr, "NULL" for no object) or raised.
    template <typename F>
    std::string outcome(F f) {
        // nlr_push returns 0 when the handler is installed and nonzero when a raise jumps back
        // here. Only the normal path pops the handler; on a raise it is already unlinked. The jump
        // does not run C++ destructors, so f should own no object that needs one at the point of a
        // raise. That is why callers build their argument vectors outside the lambda.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ov_obj_t r = f();
            nlr_pop();
            return r == OV_NO_OBJECT ? "NULL" : repr(r);
        }
        return describe_exception(nlr.ret_val);
    }

    ov_obj_t globals_ = OV_NO_OBJECT;
};

// src either binds `out` or ends in an uncaught exception, and expect is the text that run gives
// for it. Python escapes are written with a doubled backslash, so the Python lexer decodes them
// and not the C++ compiler.
struct Case {
    const char *src;
    const char *expect;
};

// Programs whose `out` CPython gives the same (checked with /usr/bin/python3,
// the names imported from io).
TEST_F(StreamTest, InMemoryStreamsAsCPython) {
    // Some expected values, traced. Writing one byte at position 10 of a 4-byte stream adds 6
    // zeros and the byte, so tell gives 11, while seeking there without writing leaves the length
    // at 4. In the seek chain on 6 bytes, seek(-2, 2) gives 6 - 2 = 4, the read of b'ef' moves to
    // 6, and -100 from there clamps to 0. The second readinto gets only 2 bytes, so b'abcd'
    // becomes b'efcd' and the old tail stays.
    const std::vector<Case> cases = {
        // read: everything (well past one 256-byte step), sizes, past the end
        {"b = BytesIO(b'ab' * 500)\nout = (len(b.read()), b.read(), b.read(3))\n", "(1000, b'', b'')"},
        {"b = BytesIO(b'abc')\nout = (b.read(0), b.read(2), b.read(10), b.read(), b.read(None))\n",
         "(b'', b'ab', b'c', b'', b'')"},
        {"out = BytesIO(b'abc').read(100000000)\n", "b'abc'"},
        // characters, not bytes, for a sized read of text
        {"s = StringIO('x\\u20acab')\ns.read(1)\nout = s.read(2)\n", "'€a'"},
        {"s = StringIO('\\u20ac\\u20ac\\u20ac')\nout = (s.read(2), s.read(5), s.read(1))\n", "('€€', '€', '')"},
        // lines
        {"s = StringIO('a\\nbb\\n\\nc')\nout = (s.readline(), s.readlines(), s.readline())\n",
         "('a\\n', ['bb\\n', '\\n', 'c'], '')"},
        {"s = StringIO('abcdef\\n')\nout = (s.readline(2), s.readline(-1), s.readline())\n", "('ab', 'cdef\\n', '')"},
        {"out = [l for l in StringIO('a\\nb\\n\\nc')]\n", "['a\\n', 'b\\n', '\\n', 'c']"},
        {"out = list(BytesIO(b'a\\nb'))\n", "[b'a\\n', b'b']"},
        {"out = list(StringIO())\n", "[]"},
        // writes: copy on write of the borrowed str, overwrite, zero fill past the end
        {"t = 'hello'\ns = StringIO(t)\ns.write('J')\nout = (t, s.getvalue(), s.read())\n",
         "('hello', 'Jello', 'ello')"},
        {"t = b'hello'\nb = BytesIO(t)\nb.seek(0, 2)\nb.write(b'!')\nout = (t, b.getvalue())\n",
         "(b'hello', b'hello!')"},
        {"s = StringIO()\ns.write('hello world')\ns.seek(6)\ns.write('there')\nout = s.getvalue()\n", "'hello there'"},
        {"b = BytesIO(b'abcd')\nb.seek(10)\nb.write(b'z')\nout = (b.getvalue(), b.tell())\n",
         "(b'abcd\\x00\\x00\\x00\\x00\\x00\\x00z', 11)"},
        {"b = BytesIO(b'abcd')\nb.seek(10)\nout = (b.read(), b.getvalue())\n", "(b'', b'abcd')"},
        {"s = StringIO()\nfor i in range(300):\n  s.write('ab')\nout = (len(s.getvalue()), s.tell())\n", "(600, 600)"},
        {"b = BytesIO()\nout = (b.write(b'abc'), b.write(b''), b.getvalue())\n", "(3, 0, b'abc')"},
        // seek: relative moves clamp at the start, the end is the length
        {"b = BytesIO(b'abcdef')\nout = (b.seek(2), b.seek(1, 1), b.seek(-2, 2), b.tell(), b.read(), b.seek(-100, 1), "
         "b.seek(0, 2), b.seek(-100, 2))\n",
         "(2, 3, 4, 4, b'ef', 0, 6, 0)"},
        // construction from other buffers, and None
        {"a = bytearray(b'xyz')\nb = BytesIO(a)\na[0] = 65\nout = (b.getvalue(), StringIO(None).getvalue())\n",
         "(b'xyz', '')"},
        // readinto fills what the stream has
        {"b = BytesIO(b'abcdef')\nbuf = bytearray(4)\nn = b.readinto(buf)\nm = b.readinto(buf)\nout = (n, m, buf)\n",
         "(4, 2, bytearray(b'efcd'))"},
        // context manager closes; flush does nothing
        {"with StringIO('ab') as s:\n  s.flush()\n  x = s.read()\ntry:\n  s.write('c')\nexcept ValueError:\n  out = x\n",
         "'ab'"},
    };
    // The loop has a single assertion for the whole table, so the program text is attached to
    // identify the failing case.
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.src), c.expect) << c.src;
    }
}

// Where this system defines the behaviour itself.
TEST_F(StreamTest, InMemoryStreamsOwnRules) {
    // The window cases, traced. The writes add b'he' (max 2), b'ell' (offset 1, max 3), nothing
    // (offset 5 clamps to the length 2), nothing (negative max) and b'y' (max 99 clamps to the 1
    // byte left), which joins to b'heelly'. For readinto, (buf, 1, 2) puts b'ab' at index 1,
    // giving b'.ab.', and then (buf, 3) puts b'cde' at index 0, giving b'cde.'.
    const std::vector<Case> cases = {
        // a negative absolute position is an OSError with EINVAL
        {"try:\n  BytesIO().seek(-1)\nexcept OSError as e:\n  out = e.errno\n", "22"},
        {"try:\n  BytesIO().seek(0, 3)\nexcept OSError as e:\n  out = e.errno\n", "22"},
        // a position past what a seek record holds
        {"b = BytesIO()\nb.seek(1000, 0)\ntry:\n  b.seek(0x7fffffff, 1)\nexcept OSError as e:\n  out = (e.errno, b.tell())\n",
         "(22, 1000)"},
        {"b = BytesIO()\nb.seek(0x7fffffff)\ntry:\n  b.write(b'x')\nexcept OSError as e:\n  out = (e.errno, b.getvalue())\n",
         "(27, b'')"},
        // every use after close but close itself
        {"s = StringIO('x')\ns.close()\ns.close()\nout = []\nfor f in (s.read, s.getvalue, s.tell, s.flush, s.readline):\n"
         "  try:\n    f()\n  except ValueError as e:\n    out.append(e.args[0])\nout = (len(out), out[0])\n",
         "(5, 'I/O operation on closed file')"},
        {"s = StringIO()\ns.close()\ns.write('x')\n", "ValueError: I/O operation on closed file"},
        // an integer is a starting capacity
        {"s = StringIO(2)\ns.write('abcdefgh')\nout = s.getvalue()\n", "'abcdefgh'"},
        {"StringIO(-1)\n", "ValueError: size must be >= 0"},
        {"BytesIO(1.5)\n", "TypeError: object with buffer protocol required"},
        {"StringIO('a', 'b')\n", "TypeError: function expected at most 1 arguments, got 2"},
        // write's window forms: (buf, max), (buf, off, max); both clamp
        {"b = BytesIO()\nout = (b.write(b'hello', 2), b.write(b'hello', 1, 3), b.write(b'xy', 5, 1), b.write(b'xy', -1), "
         "b.write(b'xy', 1, 99), b.getvalue())\n",
         "(2, 3, 0, 0, 1, b'heelly')"},
        {"b = BytesIO(b'abcdef')\nbuf = bytearray(b'....')\nout = (b.readinto(buf, 1, 2), b.readinto(buf, 3), buf)\n",
         "(2, 3, bytearray(b'cde.'))"},
        // reads of cut UTF-8 in a text stream are refused, not passed on
        {"s = StringIO(b'\\xe2\\x82')\ns.read(1)\n", "UnicodeError"},
    };
    // The range cases also check that a refused call changes nothing: after the seek from 1000
    // fails with 22, tell still gives 1000, and after the write at 0x7fffffff fails with 27,
    // getvalue is still empty.
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.src), c.expect) << c.src;
    }
}

TEST_F(StreamTest, ReprNamesTheTypeAndAddress) {
    for (const ov_obj_type_t *t : {&ov_type_stringio, &ov_type_bytesio}) {
        // Slot indexes count from one, hence the - 1. No positional or keyword arguments are
        // passed, so the stream starts empty.
        ov_obj_t s = t->slots[t->slot_index_make_new - 1].make_new(t, 0, 0, nullptr);
        // The longest text is 15 characters of "<io.StringIO 0x", up to 8 hex digits and ">", 24
        // in all, so 40 bytes leave room for the terminator.
        char want[40];
        snprintf(want, sizeof want, "<io.%s 0x%x>", qstr_str(t->name), (unsigned)s);
        EXPECT_EQ(repr(s), want);
    }
}

// --- a scripted stream ---------------------------------------------------------------------

// Each step answers one call of the native read or write operation: up to
// `len` bytes (of `data` for reads), or a failure with `err`.  After the
// script, reads give 0 (end) and writes accept everything.
struct Step {
    int err;          // 0: transfer
    // A read step must have at least len readable bytes here. Write steps never look at it, so
    // they can pass "" with a larger len.
    const char *data; // bytes handed out by a read step
    size_t len;       // most bytes this step moves
};

struct scripted_t {
    // Has to stay the first member, because an object pointer is read as a pointer to its base to
    // find the type.
    ov_obj_base_t base;
    // Borrowed from the fixture's steps_, so it is valid only until the next call of make.
    const Step *steps;
    size_t n_steps;
    size_t next;
    size_t taken; // bytes of the current read step already handed out
    std::string *written;
    size_t calls;
};

// Hands out the current step in pieces when the caller asks for less than it holds. A step of
// "a\nb" read one byte at a time takes three calls, with taken going 1, 2, 3, and only the third
// moves on to the next step.
ov_uint_t scripted_read(ov_obj_t self_in, void *buf, ov_uint_t size, int *errcode) {
    scripted_t *self = (scripted_t *)self_in;
    ++self->calls;
    // This check must come before the indexing below, since next equals n_steps once the script is
    // used up.
    if (self->next == self->n_steps) {
        return 0;
    }
    const Step &st = self->steps[self->next];
    if (st.err != 0) {
        // A failure is used up by one call, so a caller that wrongly tried again after EAGAIN
        // would get the next step's bytes. The steps placed after AGAIN in the tables are there to
        // show that up.
        ++self->next;
        *errcode = st.err;
        return OV_STREAM_FAILED;
    }
    size_t left = st.len - self->taken;
    size_t n = left < size ? left : size;
    memcpy(buf, st.data + self->taken, n);
    self->taken += n;
    // taken goes back to 0 together with the advance, since it counts within the current step
    // only.
    if (self->taken == st.len) {
        ++self->next;
        self->taken = 0;
    }
    return n;
}

// Unlike a read, each call uses up a whole step even when size is smaller than the step's len: a
// step is a limit for one call, not a stock of bytes.
ov_uint_t scripted_write(ov_obj_t self_in, const void *buf, ov_uint_t size, int *errcode) {
    scripted_t *self = (scripted_t *)self_in;
    ++self->calls;
    size_t n = size;
    if (self->next < self->n_steps) {
        const Step &st = self->steps[self->next++];
        if (st.err != 0) {
            *errcode = st.err;
            return OV_STREAM_FAILED;
        }
        n = st.len < size ? st.len : size;
    }
    // Records only the accepted bytes, so the string holds what a device would have received and
    // not what was offered.
    self->written->append((const char *)buf, n);
    return n;
}

// Refuses every request, but with two different codes, so a test can tell that the device's own
// error reaches the caller: EIO for flush, EINVAL for seek and the rest.
ov_uint_t scripted_ioctl(ov_obj_t self_in, ov_uint_t request, uintptr_t arg, int *errcode) {
    if (request == OV_IOCTL_FLUSH) {
        *errcode = EIO; // the device lost the data
        return OV_STREAM_FAILED;
    }
    *errcode = EINVAL;
    return OV_STREAM_FAILED;
}

// The binary and text tables share their operations and differ only in the fifth value. With 1
// there, results are str and a sized read counts characters; with 0 they are bytes.
const ov_stream_p_t scripted_binary_p = {0, scripted_read, scripted_write, scripted_ioctl, 0, 0, 0, 0};
const ov_stream_p_t scripted_text_p = {0, scripted_read, scripted_write, scripted_ioctl, 1, 0, 0, 0};
// Write and control are null here, so the generic methods must check for a missing operation
// before calling it.
const ov_stream_p_t scripted_read_only_p = {0, scripted_read, nullptr, nullptr, 0, 0, 0, 0};
// The type names are borrowed from the real streams. The line-iteration flag is what LinesIterate
// depends on; the read-only type goes without it.
OV_DEFINE_CONST_OBJ_TYPE(scripted_binary_type, OV_QSTR_BytesIO, OV_TYPEBIT_ITER_LINES, protocol, &scripted_binary_p);
OV_DEFINE_CONST_OBJ_TYPE(scripted_text_type, OV_QSTR_StringIO, OV_TYPEBIT_ITER_LINES, protocol, &scripted_text_p);
OV_DEFINE_CONST_OBJ_TYPE(scripted_read_only_type, OV_QSTR_BytesIO, 0, protocol, &scripted_read_only_p);

constexpr Step AGAIN = {EAGAIN, nullptr, 0};
// Without a length the whole string counts, and (size_t)-1 marks that case. An explicit length
// larger than the string, as in bytes("", 2), is only for write steps: scripted_read would copy
// past the end of the literal.
Step bytes(const char *s, size_t len = (size_t)-1) { return {0, s, len == (size_t)-1 ? strlen(s) : len}; }

class ScriptedStreamTest : public StreamTest {
  protected:
    ov_obj_t make(const ov_obj_type_t *type, const std::vector<Step> &steps) {
        // Replaces the script that earlier streams point into, so a test has to finish with one
        // stream before it makes the next.
        steps_ = steps;
        scripted_t *s = m_new_obj(scripted_t);
        s->base.type = type;
        s->steps = steps_.data();
        s->n_steps = steps_.size();
        s->next = 0;
        s->taken = 0;
        s->written = &written_;
        s->calls = 0;
        return ov_obj_from_ptr(s);
    }
    // method(stream, args...) through the shared method object.
    std::string call(ov_obj_t stream, const void *method, std::initializer_list<ov_obj_t> args = {}) {
        // The stream goes first, in the place of self, so the positional count passed below
        // includes it.
        std::vector<ov_obj_t> all = {stream};
        all.insert(all.end(), args.begin(), args.end());
        return outcome([&] { return ov_call_function_n_kw(ov_obj_from_ptr(method), all.size(), 0, all.data()); });
    }
    // Owns the steps that the current stream's steps pointer refers to.
    std::vector<Step> steps_;
    // Collects the accepted bytes of all streams made in one test. make does not clear it, so a
    // test that checks it again has to clear it first.
    std::string written_;
};

ov_obj_t I(int v) { return ov_obj_new_small_int(v); }

TEST_F(ScriptedStreamTest, NothingNowIsNoneOrAShortResult) {
    struct ReadCase {
        const char *what;
        const void *method;
        std::vector<ov_obj_t> args;
        std::vector<Step> steps;
        const char *expect;
    };
    // The common rule is that EAGAIN before the first byte gives None, and after some bytes gives
    // those bytes. Any other error raises, even when b'ab' has already been read. In the
    // short-read case 2 + 2 + 1 bytes make up the 5 asked for, and "fgh" stays in the script.
    // readlines takes the None from its second line as the end and returns the one complete line.
    const ReadCase cases[] = {
        {"readline, EAGAIN at once", &ov_stream_unbuffered_readline_obj, {}, {AGAIN}, "None"},
        {"readline, EAGAIN after a byte", &ov_stream_unbuffered_readline_obj, {}, {bytes("a"), AGAIN}, "b'a'"},
        {"readline ends at the newline",
         &ov_stream_unbuffered_readline_obj,
         {},
         {bytes("a"), bytes("\n"), bytes("b")},
         "b'a\\n'"},
        {"read all, EAGAIN at once", &ov_stream_read_obj, {}, {AGAIN}, "None"},
        {"read all, EAGAIN after data",
         &ov_stream_read_obj,
         {},
         {bytes("ab"), bytes("cd"), AGAIN, bytes("no")},
         "b'abcd'"},
        {"read(n) repeats short reads",
         &ov_stream_read_obj,
         {I(5)},
         {bytes("ab"), bytes("cd"), bytes("efgh")},
         "b'abcde'"},
        {"read(n), EAGAIN at once", &ov_stream_read_obj, {I(5)}, {AGAIN}, "None"},
        {"read(n), EAGAIN after data", &ov_stream_read_obj, {I(5)}, {bytes("ab"), AGAIN}, "b'ab'"},
        {"read(n), an error raises", &ov_stream_read_obj, {I(5)}, {{EIO, nullptr, 0}}, "OSError: 5"},
        {"read all, an error raises", &ov_stream_read_obj, {}, {bytes("ab"), {EIO, nullptr, 0}}, "OSError: 5"},
        {"readline, an error raises", &ov_stream_unbuffered_readline_obj, {}, {{EIO, nullptr, 0}}, "OSError: 5"},
        {"readlines stops at nothing-now",
         &ov_stream_unbuffered_readlines_obj,
         {},
         {bytes("a"), bytes("\n"), AGAIN, bytes("c")},
         "[b'a\\n']"},
    };
    for (const ReadCase &c : cases) {
        ov_obj_t s = make(&scripted_binary_type, c.steps);
        std::vector<ov_obj_t> all = {s};
        all.insert(all.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(outcome([&] { return ov_call_function_n_kw(ov_obj_from_ptr(c.method), all.size(), 0, all.data()); }),
                  c.expect)
            << c.what;
    }
}

TEST_F(ScriptedStreamTest, SizedTextReadCompletesCharacters) {
    // One byte per call: a three-byte character then a letter is two characters.
    ov_obj_t s =
        make(&scripted_text_type, {bytes("\xe2", 1), bytes("\x82", 1), bytes("\xac", 1), bytes("a"), bytes("z")});
    EXPECT_EQ(call(s, &ov_stream_read_obj, {I(2)}), "'€a'");
    // An unsized read takes all that is left. Getting exactly 'z' shows that the sized read took
    // no byte beyond its second character.
    EXPECT_EQ(call(s, &ov_stream_read_obj, {}), "'z'");
    // A character cut by the end of the stream is refused.
    ov_obj_t cut = make(&scripted_text_type, {bytes("a\xe2\x82", 3)});
    // The 'a' is complete, but the second character has two of its three bytes when the stream
    // ends, so the whole read raises and 'a' is not returned.
    EXPECT_EQ(call(cut, &ov_stream_read_obj, {I(2)}), "UnicodeError");
    ov_obj_t wait = make(&scripted_text_type, {AGAIN});
    // Waiting is not the same as ending: with nothing read yet, EAGAIN gives None here as it does
    // for a binary stream.
    EXPECT_EQ(call(wait, &ov_stream_read_obj, {I(2)}), "None");
}

TEST_F(ScriptedStreamTest, LinesIterate) {
    // Steps and lines do not coincide on purpose. The first step holds one full line and the start
    // of the next, 'b\n' is joined from two steps, and 'c' is ended by the end of the stream
    // without a newline.
    ov_obj_t s = make(&scripted_text_type, {bytes("a\nb"), bytes("\n"), bytes("c")});
    EXPECT_EQ(outcome([&] {
                  ov_obj_t it = ov_getiter(s, nullptr);
                  ov_obj_t lines = ov_obj_new_list(0, nullptr);
                  // OV_ITER_DONE is a marker and not a Python object, so it must be tested before
                  // the value is put in the list.
                  for (ov_obj_t l; (l = ov_iternext(it)) != OV_ITER_DONE;) {
                      ov_obj_list_append(lines, l);
                  }
                  return lines;
              }),
              "['a\\n', 'b\\n', 'c']");
}

TEST_F(ScriptedStreamTest, WritesRepeatUntilDoneOrNothingNow) {
    // The device takes 2 bytes, then 1, and with the script used up the remaining 3 at once: 2 + 1
    // + 3 = 6.
    ov_obj_t s = make(&scripted_binary_type, {bytes("", 2), bytes("", 1)});
    EXPECT_EQ(call(s, &ov_stream_write_obj, {ov_obj_new_bytes((const uint8_t *)"abcdef", 6)}), "6");
    EXPECT_EQ(written_, "abcdef");

    written_.clear();
    // Here the second call finds the device busy, so write returns the 2 bytes already accepted
    // instead of waiting for the other 4.
    ov_obj_t partial = make(&scripted_binary_type, {bytes("", 2), AGAIN});
    EXPECT_EQ(call(partial, &ov_stream_write_obj, {ov_obj_new_bytes((const uint8_t *)"abcdef", 6)}), "2");
    ov_obj_t blocked = make(&scripted_binary_type, {AGAIN});
    EXPECT_EQ(call(blocked, &ov_stream_write_obj, {ov_obj_new_bytes((const uint8_t *)"abc", 3)}), "None");
    // One byte is accepted before the failure, yet the result is the exception: a hard error takes
    // precedence over a partial count.
    ov_obj_t broken = make(&scripted_binary_type, {bytes("", 1), {EIO, nullptr, 0}});
    EXPECT_EQ(call(broken, &ov_stream_write_obj, {ov_obj_new_bytes((const uint8_t *)"abc", 3)}), "OSError: 5");
}

TEST_F(ScriptedStreamTest, OnceStopsAfterTheFirstTransfer) {
    ov_obj_t s = make(&scripted_binary_type, {bytes("ab"), bytes("cd")});
    char buf[8];
    int err = 0;
    // The buffer has room for 8, so without the ONCE flag the call would go on to the second step
    // and return 4.
    EXPECT_EQ(ov_stream_rw(s, buf, sizeof buf, &err, OV_STREAM_RW_READ | OV_STREAM_RW_ONCE), 2u);
    EXPECT_EQ(ov_stream_rw(s, buf, sizeof buf, &err, OV_STREAM_RW_READ), 2u); // then the end
}

TEST_F(ScriptedStreamTest, ControlErrorsAndMissingOperations) {
    ov_obj_t s = make(&scripted_binary_type, {});
    // The EIO set by scripted_ioctl comes back as the errno, 5. The seeks below give its EINVAL,
    // 22.
    EXPECT_EQ(call(s, &ov_stream_flush_obj), "OSError: 5");
    EXPECT_EQ(call(s, &ov_stream_seek_obj, {I(0)}), "OSError: 22");
    EXPECT_EQ(call(s, &ov_stream_seek_obj, {I(-3)}), "OSError: 22");
    ov_obj_t ro = make(&scripted_read_only_type, {bytes("x")});
    EXPECT_EQ(call(ro, &ov_stream_write_obj, {ov_obj_new_bytes((const uint8_t *)"a", 1)}),
              "OSError: stream operation not supported");
    // Closing goes through the control operation, which this type lacks, so it fails with the same
    // message as the write.
    EXPECT_EQ(call(ro, &ov_stream_close_obj), "OSError: stream operation not supported");
    // An integer has no stream protocol at all; that too must end in an exception and not in a bad
    // pointer.
    EXPECT_EQ(call(I(3), &ov_stream_read_obj), "OSError: stream operation not supported");
    // The refused write and close used up no step, so the byte is still there to read.
    EXPECT_EQ(call(ro, &ov_stream_read_obj), "b'x'");
}

TEST_F(StreamTest, StreamServesAsPrinter) {
    EXPECT_EQ(outcome([&] {
                  ov_obj_t b = ov_type_bytesio.slots[ov_type_bytesio.slot_index_make_new - 1].make_new(&ov_type_bytesio,
                                                                                                       0, 0, nullptr);
                  // The print target carries the stream object itself as its data, and the adaptor
                  // turns each printed piece into a stream write.
                  ov_print_t p = {ov_obj_to_ptr<void>(b), ov_stream_write_adaptor};
                  ov_printf(&p, "%d-%s", 42, "x");
                  ov_obj_t dest[2];
                  // Fills dest with the method and its self. The two zeros in the call count
                  // further arguments only, not self.
                  ov_load_method(b, OV_QSTR_getvalue, dest);
                  return ov_call_method_n_kw(0, 0, dest);
              }),
              "b'42-x'");
}

// --- the byte ring -------------------------------------------------------------------------

std::string drain(ringbuf_t *r) {
    std::string out;
    // ringbuf_get returns an int so that -1 can mean empty while a stored 0xFF comes back as 255.
    // Storing the result in a char before the test would mix up the two.
    for (int c; (c = ringbuf_get(r)) != -1;) {
        out += (char)c;
    }
    return out;
}

TEST(RingBuf, EverySlotIsUsableAndFullRefuses) {
    uint8_t store[4];
    ringbuf_t r;
    ringbuf_init(&r, store, sizeof store);
    EXPECT_EQ(ringbuf_get(&r), -1);
    for (char c : std::string("abcd")) {
        EXPECT_EQ(ringbuf_put(&r, (uint8_t)c), 0);
    }
    EXPECT_EQ(ringbuf_put(&r, 'e'), -1);
    // With all four slots filled, next_write has come round to next_read, just as in an empty
    // ring, so the fill count is what tells full from empty.
    EXPECT_EQ(ringbuf_num_filled(&r), 4u);
    EXPECT_EQ(ringbuf_num_empty(&r), 0u);
    EXPECT_EQ(ringbuf_get(&r), 'a');
    EXPECT_EQ(ringbuf_put(&r, 0xFF), 0); // wraps to index 0; 0xFF is data, not "empty"
    EXPECT_EQ(r.next_write, 1u);
    EXPECT_EQ(drain(&r), "bcd\xff");
    // The drain read slots 1, 2, 3 and then the wrapped slot 0, which leaves the read index at 1,
    // level with next_write.
    EXPECT_EQ(r.next_read, 1u);
}

TEST(RingBuf, BlockMovesAcrossTheWrap) {
    struct Case {
        size_t start; // bytes put and taken first, to place the indexes
        size_t put;
        size_t get;
        size_t put_done, get_done;
    };
    // With start 3, five bytes go to slots 3, 4, 0, 1, 2. With start 4, the get of 2 crosses the
    // wrap itself and leaves 3 bytes behind. Offering 9 stores only the 5 that fit, and a get from
    // an empty ring moves 0.
    const Case cases[] = {
        {0, 3, 3, 3, 3}, {3, 5, 5, 5, 5}, {4, 5, 2, 5, 2}, {2, 9, 9, 5, 5}, {5, 0, 4, 0, 0},
    };
    for (const Case &c : cases) {
        uint8_t store[5];
        ringbuf_t r;
        ringbuf_init(&r, store, sizeof store);
        uint8_t junk[8] = {};
        // Puts and takes the same number of bytes, so the ring is empty again with both indexes at
        // start % 5. It asserts because the rest of the case means nothing if the indexes are
        // elsewhere.
        ASSERT_EQ(ringbuf_put_n(&r, junk, c.start % 5), c.start % 5);
        ASSERT_EQ(ringbuf_get_n(&r, junk, c.start % 5), c.start % 5);
        const uint8_t src[] = "123456789";
        EXPECT_EQ(ringbuf_put_n(&r, src, c.put), c.put_done) << c.start;
        uint8_t got[9] = {};
        EXPECT_EQ(ringbuf_get_n(&r, got, c.get), c.get_done) << c.start;
        // Compares the moved bytes with the front of src, so order is checked across the wrap as
        // well as the count.
        EXPECT_EQ(std::string((char *)got, c.get_done), std::string((const char *)src, c.get_done)) << c.start;
        EXPECT_EQ(ringbuf_num_filled(&r), c.put_done - c.get_done) << c.start;
        // The invariant that ties the three fields together. For {4, 5, 2, 5, 2} next_read is (4 +
        // 2) % 5 = 1 and used is 3, so next_write must be 4.
        EXPECT_EQ(r.next_write, (r.next_read + r.used) % 5) << c.start;
    }
}

TEST(RingBuf, ZeroSizeIsAlwaysFullAndEmpty) {
    ringbuf_t r;
    // With a null store and size 0, each operation has to give up on the counts before it touches
    // the store or wraps an index.
    ringbuf_init(&r, nullptr, 0);
    uint8_t b[2] = {1, 2};
    EXPECT_EQ(ringbuf_put(&r, 1), -1);
    EXPECT_EQ(ringbuf_get(&r), -1);
    EXPECT_EQ(ringbuf_put_n(&r, b, 2), 0u);
    EXPECT_EQ(ringbuf_get_n(&r, b, 2), 0u);
}

// ringbuf_alloc takes its store from the VM heap, so this case needs the fixture, while the ring
// cases above use arrays on the stack.
class RingBufHeap : public VmFixture {};

TEST_F(RingBufHeap, AllocTakesHeapAndFailsCleanly) {
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_alloc(&r, 64));
    EXPECT_EQ(ringbuf_size(&r), 64u);
    std::string data(70, 'q');
    // 70 bytes are offered and 64 taken: an allocated ring keeps its size and does not grow.
    EXPECT_EQ(ringbuf_put_n(&r, (const uint8_t *)data.data(), data.size()), 64u);
    EXPECT_EQ(drain(&r), std::string(64, 'q'));
    ringbuf_deinit(&r);
    // Larger than the whole heap: refused, and the ring holds nothing.
    EXPECT_FALSE(ringbuf_alloc(&r, 1u << 20));
    EXPECT_EQ(ringbuf_put(&r, 1), -1);
    EXPECT_EQ(ringbuf_get(&r), -1);
}

} // namespace
