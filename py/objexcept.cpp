// Exceptions: the shared constructor, printer and attribute handler of
// every built-in exception class, creation that never raises, tracebacks,
// matching, the uncaught-exception text, and the raising functions.
//
// Invariant: nothing on the way to nlr_jump raises.  Every allocation here
// is a _maybe one; when the heap cannot give an object the reserved
// emergency objects stand in, a message that finds no heap goes to a
// reserved static buffer, and a message or traceback entry that does not
// fit is cut or dropped.  The reserved exception objects are heap blocks
// reached from root words of the interpreter state, so whatever they point
// at is kept alive by the collector.
#include "py/objexcept.h"
#include "py/objtype.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/state.h"

// --- the class tree ----------------------------------------------------------------

#define OV_DEFINE_EXCEPTION_BASE(name, qst)                                                      \
    OV_DEFINE_CONST_OBJ_TYPE(ov_type_##name, qst, 0, make_new, ov_obj_exception_make_new, print, \
                             ov_obj_exception_print, attr, ov_obj_exception_attr)
#define OV_DEFINE_EXCEPTION(name, qst, base)                                                     \
    OV_DEFINE_CONST_OBJ_TYPE(ov_type_##name, qst, 0, make_new, ov_obj_exception_make_new, print, \
                             ov_obj_exception_print, attr, ov_obj_exception_attr, parent, &ov_type_##base)

// The root has no parent slot, which is where the upward walk in type_is_subclass ends.
OV_DEFINE_EXCEPTION_BASE(BaseException, OV_QSTR_BaseException);
// This class and the next three hang directly under BaseException, beside Exception rather than
// below it, so a handler that names Exception does not match them.
OV_DEFINE_EXCEPTION(SystemExit, OV_QSTR_SystemExit, BaseException);
OV_DEFINE_EXCEPTION(KeyboardInterrupt, OV_QSTR_KeyboardInterrupt, BaseException);
OV_DEFINE_EXCEPTION(ReloadException, OV_QSTR_ReloadException, BaseException);
OV_DEFINE_EXCEPTION(GeneratorExit, OV_QSTR_GeneratorExit, BaseException);
OV_DEFINE_EXCEPTION(Exception, OV_QSTR_Exception, BaseException);
OV_DEFINE_EXCEPTION(StopIteration, OV_QSTR_StopIteration, Exception);
OV_DEFINE_EXCEPTION(StopAsyncIteration, OV_QSTR_StopAsyncIteration, Exception);
OV_DEFINE_EXCEPTION(ArithmeticError, OV_QSTR_ArithmeticError, Exception);
OV_DEFINE_EXCEPTION(OverflowError, OV_QSTR_OverflowError, ArithmeticError);
OV_DEFINE_EXCEPTION(ZeroDivisionError, OV_QSTR_ZeroDivisionError, ArithmeticError);
OV_DEFINE_EXCEPTION(AssertionError, OV_QSTR_AssertionError, Exception);
OV_DEFINE_EXCEPTION(AttributeError, OV_QSTR_AttributeError, Exception);
OV_DEFINE_EXCEPTION(EOFError, OV_QSTR_EOFError, Exception);
OV_DEFINE_EXCEPTION(ImportError, OV_QSTR_ImportError, Exception);
OV_DEFINE_EXCEPTION(Warning, OV_QSTR_Warning, Exception);
OV_DEFINE_EXCEPTION(FutureWarning, OV_QSTR_FutureWarning, Warning);
OV_DEFINE_EXCEPTION(LookupError, OV_QSTR_LookupError, Exception);
OV_DEFINE_EXCEPTION(IndexError, OV_QSTR_IndexError, LookupError);
OV_DEFINE_EXCEPTION(KeyError, OV_QSTR_KeyError, LookupError);
OV_DEFINE_EXCEPTION(MemoryError, OV_QSTR_MemoryError, Exception);
OV_DEFINE_EXCEPTION(NameError, OV_QSTR_NameError, Exception);
OV_DEFINE_EXCEPTION(OSError, OV_QSTR_OSError, Exception);
// Being below OSError gives this class the errno, strerror and filename attributes, but not the
// "[Errno n]" text, which the printer keeps for OSError itself.
OV_DEFINE_EXCEPTION(ConnectionError, OV_QSTR_ConnectionError, OSError);
OV_DEFINE_EXCEPTION(BrokenPipeError, OV_QSTR_BrokenPipeError, ConnectionError);
OV_DEFINE_EXCEPTION(TimeoutError, OV_QSTR_TimeoutError, OSError);
OV_DEFINE_EXCEPTION(RuntimeError, OV_QSTR_RuntimeError, Exception);
OV_DEFINE_EXCEPTION(NotImplementedError, OV_QSTR_NotImplementedError, RuntimeError);
OV_DEFINE_EXCEPTION(SyntaxError, OV_QSTR_SyntaxError, Exception);
OV_DEFINE_EXCEPTION(IndentationError, OV_QSTR_IndentationError, SyntaxError);
OV_DEFINE_EXCEPTION(TypeError, OV_QSTR_TypeError, Exception);
OV_DEFINE_EXCEPTION(ValueError, OV_QSTR_ValueError, Exception);
OV_DEFINE_EXCEPTION(UnicodeError, OV_QSTR_UnicodeError, ValueError);

OV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(ov_type_traceback, OV_QSTR_traceback, 0);
// Shared by exceptions that have no traceback yet. It is recognised by its address and is const,
// so code that wants to add an entry must first put a fresh object in its place.
const ov_obj_traceback_t ov_const_empty_traceback_obj = {{&ov_type_traceback}, 0, 0, nullptr};

// The cast drops const so that the address fits the traceback field; the object must still not be
// written through it.
static ov_obj_traceback_t *empty_traceback() { return (ov_obj_traceback_t *)&ov_const_empty_traceback_obj; }
static ov_obj_tuple_t *empty_tuple() { return (ov_obj_tuple_t *)&ov_const_empty_tuple_obj; }

// --- reserved objects ------------------------------------------------------------

// Used only when the heap could not give the reserved objects at start-up
// (then there is no heap worth speaking of, and nothing they point at needs
// the collector's protection).
static ov_obj_exception_t static_emergency_exception;
// Zero-filled until used; the code that takes it writes the whole header before storing it in an
// exception.
static ov_obj_traceback_t static_emergency_traceback;
static ov_obj_exception_t static_kbd_exception;
static ov_obj_exception_t static_reload_exception;

// Gives back a heap block if one can be had, otherwise the static fallback. Either way the object
// is fully initialised, so the caller can store it without a null check.
static ov_obj_exception_t *reserve_exception(ov_obj_exception_t *fallback, const ov_obj_type_t *type) {
    auto *e = gc_alloc_possible() ? (ov_obj_exception_t *)m_malloc_maybe(sizeof(ov_obj_exception_t)) : nullptr;
    if (e == nullptr) {
        e = fallback;
    }
    ov_obj_exception_initialize0(e, type);
    return e;
}

void ov_exceptions_init() {
    auto &roots = ov_state_ctx.roots;
    roots.ov_emergency_exception_obj =
        ov_obj_from_ptr(reserve_exception(&static_emergency_exception, &ov_type_MemoryError));
    auto *tb = gc_alloc_possible() ? (ov_obj_traceback_t *)m_malloc_maybe(sizeof(ov_obj_traceback_t)) : nullptr;
    if (tb == nullptr) {
        tb = &static_emergency_traceback;
    }
    *tb = {{&ov_type_traceback}, 0, 0, nullptr};
    roots.ov_emergency_traceback_obj = ov_obj_from_ptr(tb);
    roots.ov_kbd_exception = ov_obj_from_ptr(reserve_exception(&static_kbd_exception, &ov_type_KeyboardInterrupt));
    roots.ov_reload_exception = ov_obj_from_ptr(reserve_exception(&static_reload_exception, &ov_type_ReloadException));
}

static ov_obj_exception_t *emergency_exception() {
    ov_obj_t o = ov_state_ctx.roots.ov_emergency_exception_obj;
    return o != OV_NO_OBJECT ? ov_obj_to_ptr<ov_obj_exception_t>(o) : &static_emergency_exception;
}

static ov_obj_traceback_t *emergency_traceback() {
    ov_obj_t o = ov_state_ctx.roots.ov_emergency_traceback_obj;
    return o != OV_NO_OBJECT ? ov_obj_to_ptr<ov_obj_traceback_t>(o) : &static_emergency_traceback;
}

// --- construction --------------------------------------------------------------------

void ov_obj_exception_initialize0(ov_obj_exception_t *exc, const ov_obj_type_t *type) {
    // Writes each field the code here relies on, because the block may be a reused emergency
    // object that still holds the arguments, chain and mark of its last use. The empty tuple and
    // empty traceback stand in for null, so readers can follow args and traceback without a check.
    exc->base.type = type;
    exc->args = empty_tuple();
    exc->traceback = empty_traceback();
    exc->cause = OV_NO_OBJECT;
    exc->context = OV_NO_OBJECT;
    exc->suppress_context = false;
    exc->marked = false;
}

// The common constructor, and it does not fail: with no heap block it takes over the emergency
// object. The requested class is kept even then, so a ValueError created on a full heap is still
// caught as a ValueError, though the previous user of the emergency object loses its contents.
static ov_obj_t exception_new(const ov_obj_type_t *type, size_t n_args, const ov_obj_t *args) {
    auto *exc = gc_alloc_possible() ? (ov_obj_exception_t *)m_malloc_maybe(sizeof(ov_obj_exception_t)) : nullptr;
    if (exc == nullptr) {
        exc = emergency_exception();
    }
    // Done before the argument tuple is allocated, so that the exception is complete whatever that
    // allocation gives.
    ov_obj_exception_initialize0(exc, type);
    if (n_args != 0) {
        ov_obj_t t = gc_alloc_possible() ? ov_obj_new_tuple_maybe(n_args, args) : OV_NO_OBJECT;
        // If the tuple cannot be had, the exception goes out with empty args rather than being
        // replaced by a different error.
        if (t != OV_NO_OBJECT) {
            exc->args = ov_obj_to_ptr<ov_obj_tuple_t>(t);
        }
    }
    return ov_obj_from_ptr(exc);
}

// The make_new slot of the built-in exception classes. Positional arguments are stored as they
// come, in any number; keywords are refused.
ov_obj_t ov_obj_exception_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    if (n_kw != 0) {
        ov_raise_TypeError("function doesn't take keyword arguments");
    }
    return exception_new(type, n_args, args);
}

// Compares the constructor instead of walking the ancestors. A true answer means that instances
// can be read as ov_obj_exception_t; a run-time subclass is expected to answer false and goes
// through ov_obj_exception_get_native.
static bool is_native_exception_type(const ov_obj_type_t *type) {
    return OV_OBJ_TYPE_GET_SLOT_OR_NULL(type, make_new) == ov_obj_exception_make_new;
}

ov_obj_t ov_obj_new_exception(const ov_obj_type_t *exc_type) { return ov_obj_new_exception_args(exc_type, 0, nullptr); }

ov_obj_t ov_obj_new_exception_args(const ov_obj_type_t *exc_type, size_t n_args, const ov_obj_t *args) {
    // Classes made at run time must be called instead, as ov_make_raise_obj does, since
    // exception_new creates just the built-in object.
    assert(is_native_exception_type(exc_type));
    return exception_new(exc_type, n_args, args);
}

ov_obj_t ov_obj_new_exception_arg1(const ov_obj_type_t *exc_type, ov_obj_t arg) {
    return ov_obj_new_exception_args(exc_type, 1, &arg);
}

ov_obj_t ov_obj_new_exception_msg(const ov_obj_type_t *exc_type, ov_rom_error_text_t msg) {
    // No message means no argument at all, so args is the empty tuple and not a tuple holding an
    // empty string.
    if (msg == nullptr) {
        return ov_obj_new_exception(exc_type);
    }
    // The message itself becomes the format, with no arguments behind it, so it must not contain
    // conversions. Text from elsewhere belongs in ov_raise_msg_str, which passes it through "%s".
    return ov_obj_new_exception_msg_varg(exc_type, msg);
}

ov_obj_t ov_obj_new_exception_msg_varg(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ov_obj_t exc = ov_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return exc;
}

// A printer into a heap buffer that grows without raising and, when it
// cannot grow, keeps what fits and ignores the rest.
struct msg_buf_t {
    char *buf;
    size_t alloc; // bytes, including room for the closing NUL
    size_t len;
    bool full;
    bool fixed; // the buffer is not on the heap: cut instead of growing
};

// Appends one piece and keeps len + 1 <= alloc, so the caller can write the closing NUL at
// buf[len] without a check.
static void msg_buf_print_strn(void *data, const char *str, size_t len) {
    auto *mb = (msg_buf_t *)data;
    if (mb->full) {
        return;
    }
    // With alloc 10, len 5 and a piece of 8 bytes, 14 bytes are needed, so the buffer is asked to
    // grow to 10 + 8 + 16 = 34. The extra 16 spare a reallocation for small pieces that follow.
    if (mb->len + len + 1 > mb->alloc) {
        size_t new_alloc = mb->alloc + len + 16;
        char *grown = mb->fixed ? nullptr : (char *)m_realloc_maybe(mb->buf, new_alloc, true);
        if (grown != nullptr) {
            mb->buf = grown;
            mb->alloc = new_alloc;
        } else {
            // In the same example a failed growth leaves 10 - 1 - 5 = 4 bytes to copy, with the
            // last byte kept for the NUL.
            len = mb->alloc - 1 - mb->len;
            mb->full = true;
        }
    }
    memcpy(mb->buf + mb->len, str, len);
    mb->len += len;
}

// When the heap cannot give even the str object (full, or locked during a
// collection), the message is formatted into reserved static storage: a
// buffer, a str and a one-item tuple that point only at each other, so the
// collector has nothing to keep alive for them.  The next such message
// overwrites the text, as the next emergency exception overwrites the
// emergency object.
constexpr size_t RESERVED_MSG_LEN = 96;
static char reserved_msg_buf[RESERVED_MSG_LEN];
static ov_obj_str_t reserved_msg_str;
// Raw bytes, because the tuple ends in a variable number of items: this is room for the header and
// one item, aligned as a tuple needs.
alignas(ov_obj_tuple_t) static uint8_t reserved_msg_args[sizeof(ov_obj_tuple_t) + sizeof(ov_obj_t)];

static ov_obj_t exception_with_reserved_message(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, va_list args) {
    msg_buf_t mb = {reserved_msg_buf, RESERVED_MSG_LEN, 0, false, true};
    ov_print_t print = {&mb, msg_buf_print_strn};
    char fmt_text[decompress_length(fmt)];
    ov_vprintf(&print, decompress(fmt, fmt_text), args);
    reserved_msg_buf[mb.len] = '\0';
    ov_obj_t arg;
    qstr q = qstr_find_strn(reserved_msg_buf, mb.len);
    if (q != OV_QSTRnull) {
        arg = ov_obj_new_qstr(q);
    } else {
        reserved_msg_str.base.type = &ov_type_str;
        reserved_msg_str.len = mb.len;
        reserved_msg_str.data = (const uint8_t *)reserved_msg_buf;
        reserved_msg_str.hash = qstr_compute_hash(reserved_msg_str.data, mb.len);
        arg = ov_obj_from_ptr(&reserved_msg_str);
    }
    auto *t = (ov_obj_tuple_t *)reserved_msg_args;
    t->base.type = &ov_type_tuple;
    t->len = 1;
    t->items[0] = arg;
    ov_obj_t exc = exception_new(exc_type, 0, nullptr);
    ov_obj_to_ptr<ov_obj_exception_t>(exc)->args = t;
    return exc;
}

ov_obj_t ov_obj_new_exception_msg_vlist(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, va_list args) {
    assert(is_native_exception_type(exc_type));
    if (fmt == nullptr) {
        return ov_obj_new_exception(exc_type);
    }
    ov_obj_str_t *s = gc_alloc_possible() ? (ov_obj_str_t *)m_malloc_maybe(sizeof(ov_obj_str_t)) : nullptr;
    if (s == nullptr) {
        return exception_with_reserved_message(exc_type, fmt, args);
    }
    // Sized for the format's text: most messages have no arguments.
    msg_buf_t mb = {nullptr, decompress_length(fmt), 0, false, false};
    mb.buf = (char *)m_malloc_maybe_without_collect(mb.alloc);
    ov_obj_t arg;
    if (mb.buf == nullptr) {
        m_free(s);
        arg = ov_obj_new_qstr(OV_QSTR_); // the empty string
    } else {
        ov_print_t print = {&mb, msg_buf_print_strn};
        char fmt_text[decompress_length(fmt)];
        ov_vprintf(&print, decompress(fmt, fmt_text), args);
        mb.buf[mb.len] = '\0';
        qstr q = qstr_find_strn(mb.buf, mb.len);
        if (q != OV_QSTRnull) {
            // Texts that are interned are only ever their qstr word.
            m_free(mb.buf);
            m_free(s);
            arg = ov_obj_new_qstr(q);
        } else {
            if (mb.len + 1 < mb.alloc) {
                m_realloc_maybe(mb.buf, mb.len + 1, false); // give back the unused tail
            }
            s->base.type = &ov_type_str;
            s->len = mb.len;
            s->data = (const uint8_t *)mb.buf;
            s->hash = qstr_compute_hash(s->data, s->len);
            arg = ov_obj_from_ptr(s);
        }
    }
    return exception_new(exc_type, 1, &arg);
}

// --- classification and matching -------------------------------------------------------

// base among t's ancestors (t included); a parent slot holds a type or a tuple of types.
static bool type_is_subclass(const ov_obj_type_t *t, const ov_obj_type_t *base) {
    for (;;) {
        if (t == base) {
            return true;
        }
        if (!OV_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(t, parent));
        if (ov_obj_is_type(parent, &ov_type_tuple)) {
            size_t len;
            ov_obj_t *items;
            ov_obj_tuple_get(parent, &len, &items);
            for (size_t i = 0; i < len; ++i) {
                if (type_is_subclass(ov_obj_to_ptr<const ov_obj_type_t>(items[i]), base)) {
                    return true;
                }
            }
            // A tuple holds the complete list of parents, so once its branches have failed there
            // is nothing further up to try.
            return false;
        }
        t = ov_obj_to_ptr<const ov_obj_type_t>(parent);
    }
}

static bool is_type_obj(ov_const_obj_t o) { return ov_obj_is_type(o, &ov_type_type); }

bool ov_obj_is_exception_type(ov_obj_t o) {
    if (!is_type_obj(o)) {
        return false;
    }
    auto *t = ov_obj_to_ptr<const ov_obj_type_t>(o);
    // The cheap constructor test settles the built-in classes; the walk is needed for classes
    // created at run time.
    return is_native_exception_type(t) || type_is_subclass(t, &ov_type_BaseException);
}

bool ov_obj_is_exception_instance(ov_obj_t o) {
    // Values that are not object pointers, such as small ints, and the null object must be ruled
    // out before the type is read. The type is then passed on as an object, so one test serves
    // both classes and instances.
    return ov_obj_is_obj(o) && o != OV_NO_OBJECT && ov_obj_is_exception_type(ov_obj_from_ptr(ov_obj_get_type(o)));
}

bool ov_obj_is_native_exception_instance(ov_obj_t o) {
    return ov_obj_is_obj(o) && o != OV_NO_OBJECT && is_native_exception_type(ov_obj_get_type(o));
}

// The way from a Python-level exception to its ov_obj_exception_t. Code that touches the fields
// must go through it, as casting an instance of a run-time subclass directly would read the wrong
// layout. A null result covers non-exceptions too, and callers have to check for it.
ov_obj_exception_t *ov_obj_exception_get_native(ov_obj_t o) {
    if (ov_obj_is_native_exception_instance(o)) {
        return ov_obj_to_ptr<ov_obj_exception_t>(o);
    }
    // An instance of a run-time subclass answers with its built-in base
    // object (NULL while that is still the placeholder).
    ov_obj_t native = ov_obj_cast_to_native_base(o, &ov_type_BaseException);
    return native != OV_NO_OBJECT && ov_obj_is_native_exception_instance(native)
               ? ov_obj_to_ptr<ov_obj_exception_t>(native)
               : nullptr;
}

// Decides whether an exception is caught by exc_type, which may be a class or a tuple, nested to
// any depth. An empty tuple matches nothing, and something that is not a class gives false instead
// of raising.
bool ov_obj_exception_match(ov_obj_t exc, ov_const_obj_t exc_type) {
    if (ov_obj_is_type(exc_type, &ov_type_tuple)) {
        size_t len;
        ov_obj_t *items;
        ov_obj_tuple_get(exc_type, &len, &items);
        for (size_t i = 0; i < len; ++i) {
            if (ov_obj_exception_match(exc, items[i])) {
                return true;
            }
        }
        return false;
    }
    if (!is_type_obj(exc_type)) {
        return false;
    }
    // exc may be a class or an instance; a class is compared as itself.
    const ov_obj_type_t *t = is_type_obj(exc) ? ov_obj_to_ptr<const ov_obj_type_t>(exc) : ov_obj_get_type(exc);
    return type_is_subclass(t, ov_obj_to_ptr<const ov_obj_type_t>(exc_type));
}

// The first argument, which for StopIteration is the returned value. An exception without
// arguments gives None, the same answer as one that carries None.
ov_obj_t ov_obj_exception_get_value(ov_obj_t exc) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    if (e == nullptr || e->args->len == 0) {
        return ov_const_none;
    }
    return e->args->items[0];
}

// Turns the operand of a raise into an instance. A class is instantiated without arguments, an
// instance passes through, and anything else becomes a TypeError that is returned for the caller
// to raise.
ov_obj_t ov_make_raise_obj(ov_obj_t o) {
    if (ov_obj_is_exception_type(o)) {
        auto *t = ov_obj_to_ptr<const ov_obj_type_t>(o);
        // Built-in classes skip the general call and go straight to the constructor that copes
        // with a full heap. Other classes must really be called so that their own construction
        // runs.
        o = is_native_exception_type(t) ? exception_new(t, 0, nullptr) : ov_call_function_0(o);
    }
    // Checked after the call as well, because calling a class need not yield an exception.
    if (ov_obj_is_exception_instance(o)) {
        return o;
    }
    return ov_obj_new_exception_msg(&ov_type_TypeError, "exceptions must derive from BaseException");
}

// --- tracebacks ---------------------------------------------------------------------------

void ov_obj_exception_add_traceback(ov_obj_t exc, qstr file, size_t line, qstr block) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    if (e == nullptr) {
        return;
    }
    if (e->traceback == empty_traceback()) {
        auto *tb = gc_alloc_possible() ? (ov_obj_traceback_t *)m_malloc_maybe(sizeof(ov_obj_traceback_t)) : nullptr;
        if (tb == nullptr) {
            tb = emergency_traceback();
        }
        *tb = {{&ov_type_traceback}, 0, 0, nullptr};
        e->traceback = tb;
    }
    ov_obj_traceback_t *tb = e->traceback;
    if (tb->data == nullptr) {
        tb->data = gc_alloc_possible() ? (size_t *)m_malloc_maybe_without_collect(3 * sizeof(size_t)) : nullptr;
        if (tb->data == nullptr) {
            return; // no room: the entry is dropped
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        if ((size_t)tb->alloc + 3 > UINT16_MAX) {
            return; // the word count must fit its field
        }
        auto *grown = (size_t *)m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true);
        if (grown == nullptr) {
            return;
        }
        tb->data = grown;
        tb->alloc += 3;
    }
    size_t *entry = tb->data + tb->len;
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len += 3;
}

// Hands out the stored words themselves, not a copy, so the pointer is good until the next entry
// is added. The count is in words, three to an entry.
void ov_obj_exception_get_traceback(ov_obj_t exc, size_t *n, size_t **values) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    if (e == nullptr || e->traceback->data == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = e->traceback->len;
    *values = e->traceback->data;
}

// Detaches the traceback and the whole chain so that the same object can be raised afresh; args
// and class stay. The old traceback is left to the collector, since another exception may share
// it.
void ov_obj_exception_clear_traceback(ov_obj_t exc) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    if (e == nullptr) {
        return;
    }
    e->traceback = empty_traceback();
    e->cause = OV_NO_OBJECT;
    e->context = OV_NO_OBJECT;
    e->suppress_context = false;
    e->marked = false;
}

// --- errno texts ------------------------------------------------------------------------------

struct errno_entry_t {
    uint8_t num;
    uint16_t name;    // qstr
    const char *text; // NULL: the name stands for it
};

static const errno_entry_t errno_table[] = {
    {1, OV_QSTR_EPERM, "Operation not permitted"},
    {2, OV_QSTR_ENOENT, "No such file/directory"},
    {5, OV_QSTR_EIO, "Input/output error"},
    {9, OV_QSTR_EBADF, nullptr},
    {11, OV_QSTR_EAGAIN, nullptr},
    {12, OV_QSTR_ENOMEM, nullptr},
    {13, OV_QSTR_EACCES, "Permission denied"},
    {17, OV_QSTR_EEXIST, "File exists"},
    {19, OV_QSTR_ENODEV, "No such device"},
    {21, OV_QSTR_EISDIR, nullptr},
    {22, OV_QSTR_EINVAL, "Invalid argument"},
    {28, OV_QSTR_ENOSPC, "No space left on device"},
    {30, OV_QSTR_EROFS, "Read-only filesystem"},
    {95, OV_QSTR_EOPNOTSUPP, nullptr},
    {112, OV_QSTR_EADDRINUSE, nullptr},
    {113, OV_QSTR_ECONNABORTED, nullptr},
    {104, OV_QSTR_ECONNRESET, nullptr},
    {105, OV_QSTR_ENOBUFS, nullptr},
    {128, OV_QSTR_ENOTCONN, nullptr},
    {116, OV_QSTR_ETIMEDOUT, nullptr},
    {111, OV_QSTR_ECONNREFUSED, nullptr},
    {118, OV_QSTR_EHOSTUNREACH, nullptr},
    {120, OV_QSTR_EALREADY, nullptr},
    {119, OV_QSTR_EINPROGRESS, nullptr},
};

// Looks up the text for a small int: 2 gives "No such file/directory", while 9 has no text and
// gives its name, "EBADF". The string belongs to the table or the qstr pool and must not be freed.
// NULL means unknown number or not a small int.
const char *ov_errno_to_str(ov_obj_t errno_val) {
    if (!ov_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    ov_int_t e = ov_obj_small_int_value(errno_val);
    for (const errno_entry_t &entry : errno_table) {
        if (entry.num == e) {
            return entry.text != nullptr ? entry.text : qstr_str(entry.name);
        }
    }
    return nullptr;
}

// --- printing --------------------------------------------------------------------------------

void ov_obj_exception_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(self);
    if (e == nullptr) {
        return;
    }
    // The flag is separated from the kind first, so the comparisons below work whether or not it
    // is set. With the flag set, the built-in class name is left out.
    int k = kind & ~PRINT_EXC_SUBCLASS;
    if (!(kind & PRINT_EXC_SUBCLASS)) {
        if (k == PRINT_REPR || k == PRINT_EXC) {
            ov_printf(print, "%q", (qstr)e->base.type->name);
        }
    }
    if (k == PRINT_EXC) {
        ov_print_str(print, ": ");
    }
    ov_obj_tuple_t *args = e->args;
    if (k == PRINT_STR || k == PRINT_EXC) {
        if (args->len == 0) {
            return;
        }
        // An exact comparison: ConnectionError and TimeoutError print their arguments plainly.
        // OSError(2, "x") becomes "[Errno 2] No such file/directory: x"; a number missing from the
        // table falls through to the ordinary printing.
        if (e->base.type == &ov_type_OSError && args->len <= 2 && ov_obj_is_small_int(args->items[0])) {
            const char *text = ov_errno_to_str(args->items[0]);
            if (text != nullptr) {
                ov_printf(print, "[Errno %d] %s", (int)ov_obj_small_int_value(args->items[0]), text);
                if (args->len == 2) {
                    ov_print_str(print, ": ");
                    ov_obj_print_helper(print, args->items[1], PRINT_STR);
                }
                return;
            }
        }
        if (args->len == 1) {
            ov_obj_print_helper(print, args->items[0], PRINT_STR);
            return;
        }
    }
    // Reached by repr in each case, and by the other kinds when there are two or more arguments.
    // The tuple printer supplies the brackets.
    ov_obj_tuple_print(print, ov_obj_from_ptr(args), PRINT_REPR);
}

// The exception a printed exception is chained to (its cause, or its context
// unless that is suppressed), with the text that joins the two; NULL when
// there is none or it is already being printed.
static ov_obj_exception_t *chained_exception(ov_obj_exception_t *e, const char **joint) {
    ov_obj_t chained;
    if (e->suppress_context || e->context == OV_NO_OBJECT || e->context == ov_const_none) {
        chained = e->cause;
        *joint = "The above exception was the direct cause of the following exception:";
    } else {
        chained = e->context;
        *joint = "During handling of the above exception, another exception occurred:";
    }
    if (chained == OV_NO_OBJECT || !ov_obj_is_exception_instance(chained)) {
        return nullptr;
    }
    ov_obj_exception_t *ce = ov_obj_exception_get_native(chained);
    return ce != nullptr && !ce->marked ? ce : nullptr;
}

// The exception values along a chain, found again by walking from its head:
// the natives carry the marks, the values (perhaps instances of subclasses)
// are what gets printed.
struct exception_chain_t {
    nlr_jump_callback_node_t callback;
    ov_obj_t head;    // the exception being printed
    size_t len;       // links marked by this printing, head included if it was unmarked
    bool head_marked; // the head was marked by this printing
};

static ov_obj_t chain_value_at(ov_obj_t head, size_t i) {
    ov_obj_t v = head;
    for (; i > 0; --i) {
        ov_obj_exception_t *e = ov_obj_exception_get_native(v);
        v = e->suppress_context || e->context == OV_NO_OBJECT || e->context == ov_const_none ? e->cause : e->context;
    }
    return v;
}

static void exception_chain_unmark(void *ctx) {
    auto *chain = (exception_chain_t *)ctx;
    for (size_t i = chain->head_marked ? 0 : 1; i < chain->len; ++i) {
        ov_obj_exception_get_native(chain_value_at(chain->head, i))->marked = false;
    }
}

// Links printed at most; a longer chain (each printed link walks the chain
// again) ends in a note.  A chain cannot be longer than the exceptions the
// heap holds, so the walk always ends.
constexpr size_t EXCEPTION_CHAIN_MAX = 1000;

// Prints up to |limit| entries; 0 means no limit. With five entries, limit 2 prints the two
// outermost, indices 4 and 3, while limit -2 prints the two innermost, indices 0 and 1.
static void print_traceback(const ov_print_t *print, ov_obj_t exc, ov_int_t limit) {
    size_t n;
    size_t *values;
    ov_obj_exception_get_traceback(exc, &n, &values);
    size_t entries = n / 3;
    if (entries == 0) {
        return;
    }
    ov_print_str(print, "Traceback (most recent call last):\r\n");
    // Entries run innermost first; the default order is outermost first.
    size_t count = entries;
    bool innermost_first = limit < 0;
    if (limit != 0) {
        // Negated as an unsigned number, because negating the most negative ov_int_t would
        // overflow.
        ov_uint_t want = limit > 0 ? (ov_uint_t)limit : (ov_uint_t)0 - (ov_uint_t)limit;
        if (want < count) {
            count = want;
        }
    }
    for (size_t j = 0; j < count; ++j) {
        size_t *entry = values + 3 * (innermost_first ? j : entries - 1 - j);
        ov_printf(print, "  File \"%q\", line %d", (qstr)entry[0], (int)entry[1]);
        // A zero block means that no function name is known, so the line ends after the number.
        if (entry[2] != 0) {
            ov_printf(print, ", in %q\r\n", (qstr)entry[2]);
        } else {
            ov_print_str(print, "\n");
        }
    }
}

// Forwards to another printer and notes whether anything was written.
struct counting_print_t {
    const ov_print_t *to;
    size_t written;
};

static void counting_print_strn(void *data, const char *str, size_t len) {
    auto *c = (counting_print_t *)data;
    c->written += len;
    c->to->print_strn(c->to->data, str, len);
}

// The exception line.  The exception's own __repr__ or __str__ (or an
// argument's) may raise, or the nesting run out of stack: the report then
// ends in a fixed text instead, so that it is never cut short.
static void print_exception_line(const ov_print_t *print, ov_obj_t exc) {
    counting_print_t counter = {print, 0};
    ov_print_t counted = {&counter, counting_print_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_print_helper(&counted, exc, PRINT_EXC);
        nlr_pop();
    } else {
        if (counter.written == 0) {
            ov_printf(print, "%q: ", (qstr)ov_obj_get_type(exc)->name);
        }
        ov_print_str(print, "<exception str() failed>");
    }
    ov_print_str(print, "\n");
}

void ov_obj_print_exception_with_limit(const ov_print_t *print, ov_obj_t exc, ov_int_t limit) {
    ov_obj_exception_t *e = ov_obj_is_exception_instance(exc) ? ov_obj_exception_get_native(exc) : nullptr;
    if (e == nullptr) {
        print_exception_line(print, exc);
        return;
    }
    // Mark the whole chain first, the printed exception too, so that a
    // cycle of contexts prints each exception once; then print it from the
    // far end back to exc, without recursing (chains can be long).
    exception_chain_t chain = {{}, exc, 1, !e->marked};
    e->marked = true;
    const char *joint;
    bool cut = false;
    for (ov_obj_exception_t *link = chained_exception(e, &joint); link != nullptr;
         link = chained_exception(link, &joint)) {
        if (chain.len == EXCEPTION_CHAIN_MAX) {
            cut = true;
            break;
        }
        link->marked = true;
        ++chain.len;
    }
    nlr_push_jump_callback(&chain.callback, exception_chain_unmark);
    if (cut) {
        ov_print_str(print, "[earlier exceptions of the chain not shown]\n\n");
    }
    for (size_t i = chain.len; i-- > 0;) {
        ov_obj_t value = chain_value_at(exc, i);
        print_traceback(print, value, limit);
        print_exception_line(print, value);
        if (i > 0) {
            chained_exception(ov_obj_exception_get_native(chain_value_at(exc, i - 1)), &joint);
            ov_printf(print, "\n%s\n\n", joint);
        }
    }
    nlr_pop_jump_callback(true);
}

void ov_obj_print_exception(const ov_print_t *print, ov_obj_t exc) { ov_obj_print_exception_with_limit(print, exc, 0); }

// --- attributes -----------------------------------------------------------------------------

static ov_obj_t none_if_null(ov_obj_t o) { return o == OV_NO_OBJECT ? ov_const_none : o; }

// Lets attributes that map to an argument position read as None when too few arguments were given.
static ov_obj_t arg_or_none(ov_obj_exception_t *e, size_t i) {
    return i < e->args->len ? e->args->items[i] : ov_const_none;
}

// For a str assigned to __cause__ the text is "__cause__ must be of type BaseException or None,
// not str".
[[noreturn]] static void raise_attr_type(qstr attr, qstr want, ov_obj_t value) {
    // The casts give each argument the width that %q reads; a variadic call does no such
    // conversion by itself.
    ov_raise_msg_varg(&ov_type_TypeError, "%q must be of type %q or %q, not %q", attr, want, (qstr)OV_QSTR_None,
                      (qstr)ov_obj_get_type(value)->name);
}

static void exception_store_attr(ov_obj_exception_t *e, qstr attr, ov_obj_t *dest) {
    ov_obj_t value = dest[1];
    if (value == OV_NO_OBJECT) {
        return; // attributes of exceptions cannot be deleted
    }
    if (attr == OV_QSTR___cause__ || attr == OV_QSTR___context__) {
        if (value == ov_const_none) {
            value = OV_NO_OBJECT;
        } else if (!ov_obj_is_exception_instance(value)) {
            raise_attr_type(attr, OV_QSTR_BaseException, value);
        }
        if (attr == OV_QSTR___cause__) {
            e->cause = value;
            e->suppress_context = true;
        } else {
            e->context = value;
        }
    } else if (attr == OV_QSTR___suppress_context__) {
        e->suppress_context = ov_obj_is_true(value);
    } else if (attr == OV_QSTR___traceback__) {
        if (value == ov_const_none) {
            e->traceback = empty_traceback();
        } else if (ov_obj_is_type(value, &ov_type_traceback)) {
            e->traceback = ov_obj_to_ptr<ov_obj_traceback_t>(value);
        } else {
            raise_attr_type(attr, OV_QSTR_traceback, value);
        }
    } else {
        return; // not an attribute of exceptions
    }
    dest[0] = OV_NO_OBJECT;
}

// The attr slot for loads and stores. A non-null dest[0] on entry means store or delete; otherwise
// a found attribute is put in dest[0], and leaving it null means not found here.
void ov_obj_exception_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(self);
    if (e == nullptr) {
        return;
    }
    if (dest[0] != OV_NO_OBJECT) {
        exception_store_attr(e, attr, dest);
        return;
    }
    const ov_obj_type_t *type = e->base.type;
    if (attr == OV_QSTR_args) {
        dest[0] = ov_obj_from_ptr(e->args);
    } else if (attr == OV_QSTR___cause__) {
        dest[0] = none_if_null(e->cause);
    } else if (attr == OV_QSTR___context__) {
        dest[0] = none_if_null(e->context);
    } else if (attr == OV_QSTR___suppress_context__) {
        dest[0] = ov_obj_new_bool(e->suppress_context);
    } else if (attr == OV_QSTR___traceback__) {
        // The shared empty object is not handed to Python code; it reads as None.
        dest[0] = e->traceback == empty_traceback() ? ov_const_none : ov_obj_from_ptr(e->traceback);
    } else if (attr == OV_QSTR_value && type_is_subclass(type, &ov_type_StopIteration)) {
        dest[0] = arg_or_none(e, 0);
    } else if (type_is_subclass(type, &ov_type_OSError)) {
        // The attributes are positions in args: errno 0, strerror 1, filename 2 and filename2 4.
        // Index 3 has no attribute here.
        size_t n = e->args->len;
        if (attr == OV_QSTR_errno) {
            dest[0] = arg_or_none(e, 0);
        } else if (attr == OV_QSTR_strerror) {
            if (n >= 2) {
                dest[0] = e->args->items[1];
            } else if (n == 1) {
                // With the number alone the text comes from the table, so OSError(2).strerror is
                // "No such file/directory"; an unknown number gives None.
                const char *text = ov_errno_to_str(e->args->items[0]);
                dest[0] = text != nullptr ? ov_obj_new_str(text, strlen(text)) : ov_const_none;
            } else {
                dest[0] = ov_const_none;
            }
        } else if (attr == OV_QSTR_filename) {
            dest[0] = n > 2 ? e->args->items[2] : ov_const_none;
        } else if (attr == OV_QSTR_filename2) {
            dest[0] = n > 4 ? e->args->items[4] : ov_const_none;
        }
    }
}

// --- raising -----------------------------------------------------------------------------------

void ov_raise_msg(const ov_obj_type_t *exc_type, ov_rom_error_text_t msg) {
    nlr_jump(ov_obj_new_exception_msg(exc_type, msg));
}

void ov_raise_msg_varg(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ov_raise_msg_vlist(exc_type, fmt, ap);
}

void ov_raise_msg_vlist(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, va_list args) {
    nlr_jump(ov_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

// Formatting copies the text without the allocation that could raise.
void ov_raise_msg_str(const ov_obj_type_t *exc_type, const char *text) { ov_raise_msg_varg(exc_type, "%s", text); }

void ov_raise_type_arg(const ov_obj_type_t *exc_type, ov_obj_t arg) {
    nlr_jump(ov_obj_new_exception_arg1(exc_type, arg));
}

#define OV_RAISE_VARG_BODY(type) \
    va_list ap;                  \
    va_start(ap, fmt);           \
    ov_raise_msg_vlist(&(type), fmt, ap)

void ov_raise_ValueError(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_ValueError, msg); }
void ov_raise_ValueError_varg(ov_rom_error_text_t fmt, ...) { OV_RAISE_VARG_BODY(ov_type_ValueError); }
void ov_raise_TypeError(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_TypeError, msg); }
void ov_raise_TypeError_varg(ov_rom_error_text_t fmt, ...) { OV_RAISE_VARG_BODY(ov_type_TypeError); }
void ov_raise_AttributeError(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_AttributeError, msg); }
void ov_raise_RuntimeError(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_RuntimeError, msg); }
void ov_raise_RuntimeError_varg(ov_rom_error_text_t fmt, ...) { OV_RAISE_VARG_BODY(ov_type_RuntimeError); }
void ov_raise_IndexError(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_IndexError, msg); }
void ov_raise_IndexError_varg(ov_rom_error_text_t fmt, ...) { OV_RAISE_VARG_BODY(ov_type_IndexError); }
void ov_raise_NotImplementedError(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_NotImplementedError, msg); }
void ov_raise_NotImplementedError_varg(ov_rom_error_text_t fmt, ...) {
    OV_RAISE_VARG_BODY(ov_type_NotImplementedError);
}
void ov_raise_OverflowError_varg(ov_rom_error_text_t fmt, ...) { OV_RAISE_VARG_BODY(ov_type_OverflowError); }
void ov_raise_ConnectionError(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_ConnectionError, msg); }

// Stores just the number; the text is looked up when the exception is printed or strerror is read,
// so raising needs no message buffer.
void ov_raise_OSError(int errno_) { ov_raise_type_arg(&ov_type_OSError, ov_obj_new_small_int(errno_)); }
void ov_raise_OSError_msg(ov_rom_error_text_t msg) { ov_raise_msg(&ov_type_OSError, msg); }

// The second argument takes the strerror position and is printed after the table text, separated
// by a colon.
void ov_raise_OSError_errno_str(int errno_, ov_obj_t str) {
    ov_obj_t args[2] = {ov_obj_new_small_int(errno_), str};
    nlr_jump(ov_obj_new_exception_args(&ov_type_OSError, 2, args));
}

void ov_raise_StopIteration(ov_obj_t arg) {
    // No value gives empty args, while an explicit None is stored as an argument. Both read back
    // as None through the value attribute, but args differs.
    if (arg == OV_NO_OBJECT) {
        nlr_jump(ov_obj_new_exception(&ov_type_StopIteration));
    }
    ov_raise_type_arg(&ov_type_StopIteration, arg);
}

void ov_raise_ZeroDivisionError() { ov_raise_msg(&ov_type_ZeroDivisionError, "division by zero"); }
void ov_raise_recursion_depth() { ov_raise_msg(&ov_type_RuntimeError, "maximum recursion depth exceeded"); }

// Takes the type name from the value, so a list gives "can't convert list to int".
void ov_raise_TypeError_int_conversion(ov_const_obj_t arg) {
    ov_raise_msg_varg(&ov_type_TypeError, "can't convert %s to int", ov_obj_get_type_str(arg));
}
