// The runtime operations below the VM: operator dispatch (small-int fast
// paths at their edges, in-place and reflected retries, `in` and its
// iteration fallback, identity, exception matching, the unsupported-operand
// messages), attribute lookup and store through attr slots and namespaces,
// member conversion, iteration (native, __getitem__, __next__), unpacking,
// method and star calls, and name lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/supervisor.h"
#include "tests/unit/vm_fixture.h"

// Feeds hand-made operands to the runtime and compares what comes back, mostly as text. outcome()
// turns a result and a raised exception alike into one string, so one table row can expect a value
// and the next an error. The test types defined ahead of the fixture support only narrow
// protocols, which lets the answer show which path the runtime took. Slots report through the
// globals probe_log and thing_stored; the fixture clears both before each test, and a test that
// reads the log for a second sequence must clear it again in between.
extern size_t boot_output_len; // supervisor/shared/serial.cpp

namespace {

// The argument must already lie in the small-int range. Results beyond it, such as MAX + 1, are
// expected as decimal text instead of being built with this helper.
ov_obj_t I(int v) { return ov_obj_new_small_int(v); }
ov_obj_t Q(const char *s) { return ov_obj_new_qstr(qstr_from_str(s)); }
ov_obj_t T(std::initializer_list<ov_obj_t> items) { return ov_obj_new_tuple(items.size(), items.begin()); }
ov_obj_t L(std::initializer_list<ov_obj_t> items) { return ov_obj_new_list(items.size(), items.begin()); }
ov_obj_t P(const void *p) { return ov_obj_from_ptr(p); }

void append_to_string(void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }

std::string text_of(ov_obj_t s) {
    size_t len;
    const uint8_t *d = ov_obj_str_get_data(s, &len);
    // Built from pointer and length, so a zero byte inside the string would not cut the text
    // short.
    return std::string((const char *)d, len);
}

// What an operation gave: the repr of its result (floats as %g, since the
// float type prints elsewhere), or "Class: message" for what it raised.
template <typename F>
std::string outcome(F f) {
    nlr_buf_t nlr;
    // The first return of nlr_push is 0 and runs the operation. A raise inside f comes back here
    // with a nonzero value, which skips the block and continues at the exception part below.
    if (nlr_push(&nlr) == 0) {
        ov_obj_t r = f();
        // The handler lives in this stack frame, so it has to be taken off before any return from
        // the block. The printing below therefore runs outside it: an exception raised by a repr
        // goes to the caller's handler and is not turned into text here.
        nlr_pop();
        // Operations that decline by returning no object get a text of their own, so a table can
        // tell declining from raising and from a real None, which prints as "None".
        if (r == OV_NO_OBJECT) {
            return "NULL";
        }
        if (ov_obj_is_float(r)) {
            char buf[32];
            snprintf(buf, sizeof buf, "float %g", (double)ov_obj_float_value(r));
            return buf;
        }
        std::string out;
        // The first field is handed back to append_to_string as its data argument, so it must
        // point at a std::string.
        ov_print_t p = {&out, append_to_string};
        ov_obj_print_helper(&p, r, PRINT_REPR);
        return out;
    }
    ov_obj_t exc = nlr.ret_val;
    std::string out = qstr_str(ov_obj_get_type(exc)->name);
    ov_obj_t v = ov_obj_exception_get_value(exc);
    // Only a string value is added to the class name. A StopIteration carrying the integer 99
    // therefore reads as plain "StopIteration", while a KeyError for a name reads as "KeyError:
    // nope".
    if (ov_obj_is_str(v)) {
        out += ": " + text_of(v);
    }
    return out;
}
// The expression is wrapped in a lambda so that it is evaluated inside outcome(), after the
// handler is in place. Passed as an ordinary argument it would raise before outcome() was entered.
// Locals are captured by reference, so the expression may also write to them.
#define OUTCOME(expr) outcome([&]() -> ov_obj_t { return (expr); })
// For statements without a result. Completing normally yields None, so success reads as the text
// "None"; unpacked() relies on exactly that to tell success from an exception.
#define RAISED(stmt)            \
    outcome([&]() -> ov_obj_t { \
        stmt;                   \
        return ov_const_none;   \
    })

// The operator tables expect MAX + 1 to print as 1073741824 and MIN - 1 as -1073741825, so their
// literals assume a range of -2^30 to 2^30 - 1. With a different small-int width those rows must
// change.
const ov_int_t MAX = OV_SMALL_INT_MAX;
const ov_int_t MIN = OV_SMALL_INT_MIN;

// --- test types -------------------------------------------------------------------------

// A binary_op slot that records what it was asked and answers only the
// operators in `answers` (a bit per operator number) with the operator number.
struct probe_t {
    // The base has to be the first member: a pointer to the whole struct is passed around as an
    // object pointer and cast back in the slot.
    ov_obj_base_t base;
    uint64_t answers;
};
// Shared by all probe objects. calls keeps counting past four, but only the first four calls have
// their operator and operands stored, so check calls before reading an entry.
struct probe_log_t {
    int calls;
    ov_binary_op_t ops[4];
    ov_obj_t lhs[4];
    ov_obj_t rhs[4];
} probe_log;

// Reads answers from lhs, so the probe must be the left operand; the runtime has to swap the
// operands before it asks for a reflected operator or for containment. Returning the operator
// number as the result shows which of several attempts was accepted. With only the ADD bit set,
// INPLACE_ADD gets OV_NO_OBJECT, meaning declined, and the following ADD gets its own number back.
ov_obj_t probe_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (probe_log.calls < 4) {
        probe_log.ops[probe_log.calls] = op;
        probe_log.lhs[probe_log.calls] = lhs;
        probe_log.rhs[probe_log.calls] = rhs;
    }
    probe_log.calls += 1;
    return (((probe_t *)lhs)->answers >> op) & 1 ? ov_obj_new_small_int(op) : OV_NO_OBJECT;
}
OV_DEFINE_CONST_OBJ_TYPE(probe_type, OV_QSTR_foo, 0, binary_op, probe_binary_op);

// The one is 64 bits wide to match the answers field; shifting a plain int would fail for operator
// numbers from 31 upward. The number must stay below 64.
uint64_t bit(ov_binary_op_t op) { return uint64_t(1) << op; }

// Iterable through its iter slot over a tuple, with no binary_op: `in`
// must fall back to iteration.
struct seq_t {
    ov_obj_base_t base;
    ov_obj_t tuple;
};
// Hands the caller's buffer to the tuple's own iterator, so what comes back walks the held tuple
// and has no link to the seq_t itself.
ov_obj_t seq_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    return ov_obj_tuple_getiter(((seq_t *)self)->tuple, iter_buf);
}
OV_DEFINE_CONST_OBJ_TYPE(seq_type, OV_QSTR_iterable, 0, iter, seq_getiter);

// An object with an attr slot that answers "value" itself, refuses "tuple"
// with a final not-found, raises for "boom" (AttributeError) and "bang"
// (ValueError), hands every other name on to the namespaces, and accepts
// stores of "value".  Its namespace holds a method "get" and a value "key";
// its parent's holds a method "read"; its namespace also has "tuple".
ov_obj_t thing_stored;

// Returns its only argument, so a call through a method shows which object was passed as self.
ov_obj_t return_self(ov_obj_t self) { return self; }
OV_DEFINE_CONST_FUN_OBJ_1(return_self_obj, return_self);
ov_obj_t return_pair(ov_obj_t a, ov_obj_t b) { return T({a, b}); }
OV_DEFINE_CONST_FUN_OBJ_2(return_pair_obj, return_pair);

// An empty dest[0] on entry means a load, otherwise it is a store with the new value in dest[1].
// On a load there are three ways out without raising: a value in dest[0], both entries left empty
// for a final not-found, or the marker in dest[1] to let the lookup go on to the namespaces.
void thing_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] == OV_NO_OBJECT) {
        if (attr == OV_QSTR_value) {
            dest[0] = I(42);
        } else if (attr == OV_QSTR_tuple) {
            // found nothing, and final: the namespace is not asked
        } else if (attr == qstr_from_str("boom")) {
            ov_raise_AttributeError("boom");
        } else if (attr == qstr_from_str("bang")) {
            ov_raise_ValueError("bang");
        } else {
            dest[1] = OV_MARKER_OBJECT;
        }
        return;
    }
    if (attr == OV_QSTR_value) {
        thing_stored = dest[1];
        // Emptying dest[0] tells the runtime that the store was taken. For other names it stays
        // set, which the runtime reports as "can't set attribute".
        dest[0] = OV_NO_OBJECT;
    }
}

const ov_rom_map_elem_t base_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_read), OV_ROM_PTR(&return_self_obj)},
};
OV_DEFINE_CONST_DICT(base_locals_dict, base_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(base_type, OV_QSTR_base, 0, locals_dict, (ov_obj_dict_t *)&base_locals_dict);

// The entry for "tuple" is there to be missed. If the lookup carried on after the attr slot's
// final not-found, the load would give 8 instead of the AttributeError that the test expects.
const ov_rom_map_elem_t thing_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_get), OV_ROM_PTR(&return_self_obj)},
    {OV_ROM_QSTR(OV_QSTR_key), OV_ROM_INT(7)},
    {OV_ROM_QSTR(OV_QSTR_tuple), OV_ROM_INT(8)},
};
OV_DEFINE_CONST_DICT(thing_locals_dict, thing_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(thing_type, OV_QSTR_foo, 0, attr, thing_attr, locals_dict, (ov_obj_dict_t *)&thing_locals_dict,
                         parent, &base_type);
// The object is constant and has no room for a value, which is why an accepted store is recorded
// in thing_stored.
const ov_obj_base_t thing_obj = {&thing_type};

// A stream before the stream layer exists: the line-iteration flag alone.
OV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(stream_type, OV_QSTR_read, OV_TYPEBIT_ITER_LINES);
const ov_obj_base_t stream_obj = {&stream_type};

// A run-time class stand-in: only its flag matters to member conversion.
OV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(user_class_type, OV_QSTR_main, OV_TYPEBIT_USER_CLASS);

// Iterable only through __getitem__: items 0, 10, 20, then IndexError.
ov_obj_t indexed_getitem(ov_obj_t self, ov_obj_t index) {
    ov_int_t i = ov_obj_small_int_value(index);
    if (i >= 3) {
        ov_raise_IndexError("index out of range");
    }
    return I(i * 10);
}
OV_DEFINE_CONST_FUN_OBJ_2(indexed_getitem_obj, indexed_getitem);
const ov_rom_map_elem_t indexed_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___getitem__), OV_ROM_PTR(&indexed_getitem_obj)},
};
OV_DEFINE_CONST_DICT(indexed_locals_dict, indexed_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(indexed_type, OV_QSTR_index, 0, locals_dict, (ov_obj_dict_t *)&indexed_locals_dict);
const ov_obj_base_t indexed_obj = {&indexed_type};

// An iterator known only by its __next__ method: counts down from n, then
// raises StopIteration(99); counting from a negative n raises ValueError.
struct countdown_t {
    ov_obj_base_t base;
    ov_int_t n;
};
// With n = 2 the calls give 2, then 1, then StopIteration(99). n stays at 0 after that, so a
// further call raises StopIteration again; it turns negative only when a test sets it so.
ov_obj_t countdown_next(ov_obj_t self) {
    countdown_t *c = (countdown_t *)self;
    if (c->n < 0) {
        ov_raise_ValueError("broken");
    }
    if (c->n == 0) {
        ov_raise_StopIteration(I(99));
    }
    return I(c->n--);
}
OV_DEFINE_CONST_FUN_OBJ_1(countdown_next_obj, countdown_next);
const ov_rom_map_elem_t countdown_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___next__), OV_ROM_PTR(&countdown_next_obj)},
};
OV_DEFINE_CONST_DICT(countdown_locals_dict, countdown_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(countdown_type, OV_QSTR_iterator, 0, locals_dict, (ov_obj_dict_t *)&countdown_locals_dict);

// A mapping that is not a dict: keys() and __getitem__ (the value is len(key)).
ov_obj_t mapping_keys(ov_obj_t self) { return T({Q("mk"), Q("longer")}); }
OV_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
// The two keys differ in length, 2 for "mk" and 6 for "longer", so the values in a result also
// prove that each key was looked up by itself.
ov_obj_t mapping_getitem(ov_obj_t self, ov_obj_t key) { return ov_obj_len(key); }
OV_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);
const ov_rom_map_elem_t mapping_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_keys), OV_ROM_PTR(&mapping_keys_obj)},
    {OV_ROM_QSTR(OV_QSTR___getitem__), OV_ROM_PTR(&mapping_getitem_obj)},
};
OV_DEFINE_CONST_DICT(mapping_locals_dict, mapping_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(mapping_type, OV_QSTR_items, 0, locals_dict, (ov_obj_dict_t *)&mapping_locals_dict);
const ov_obj_base_t mapping_obj = {&mapping_type};

// A keyword-taking function that returns its arguments as
// (positionals tuple, ((key, value), ...)) in call order.
ov_obj_t echo_args(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    ov_obj_t pos = ov_obj_new_tuple(n_args, args);
    ov_obj_t kws = ov_obj_new_tuple(kw->used, nullptr);
    // Reads the first `used` table slots in order, which presumes that the keyword map was filled
    // from the start without gaps.
    for (size_t i = 0; i < kw->used; ++i) {
        ((ov_obj_tuple_t *)kws)->items[i] = T({kw->table[i].key, kw->table[i].value});
    }
    return T({pos, kws});
}
OV_DEFINE_CONST_FUN_OBJ_KW(echo_args_obj, 0, echo_args);

class RuntimeTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 32768; }
    // The two globals outlive a test, so without this reset the call counts of one test would
    // carry over into the next.
    void SetUp() override {
        VmFixture::SetUp();
        probe_log = {};
        thing_stored = OV_NO_OBJECT;
    }
};

// --- operators ----------------------------------------------------------------------------

TEST_F(RuntimeTest, SmallIntBinaryOperatorsAtTheirEdges) {
    // The rows come in pairs around the limits: 32768 * 32767 = 1073709056 still fits a small int,
    // 32768 * 32768 = 2^30 is one too large, and -32768 * 32768 is exactly MIN. Division rounds
    // toward minus infinity and the remainder takes the divisor's sign: 7 and -2 give -4 and -1,
    // since -4 * -2 + -1 = 7.
    const char *negative_shift = "ValueError: negative shift count";
    const char *zero_div = "ZeroDivisionError: division by zero";
    struct Case {
        ov_binary_op_t op;
        ov_int_t a, b;
        // The expected value is text because results past the small-int range have no small-int
        // object to compare with, and because errors share the same column.
        std::string want;
    } cases[] = {
        {OV_BINARY_OP_ADD, MAX, 0, std::to_string(MAX)},
        {OV_BINARY_OP_ADD, MAX, 1, "1073741824"},
        {OV_BINARY_OP_INPLACE_ADD, MAX, 1, "1073741824"},
        {OV_BINARY_OP_SUBTRACT, MIN, 1, "-1073741825"},
        {OV_BINARY_OP_SUBTRACT, -1, MAX, std::to_string(MIN)},
        {OV_BINARY_OP_MULTIPLY, 32768, 32767, "1073709056"},
        {OV_BINARY_OP_MULTIPLY, 32768, 32768, "1073741824"},
        {OV_BINARY_OP_MULTIPLY, -32768, 32768, std::to_string(MIN)},
        {OV_BINARY_OP_MULTIPLY, MAX, MAX, "1152921502459363329"}, // beyond 32 bits
        {OV_BINARY_OP_LSHIFT, 1, 29, "536870912"},
        {OV_BINARY_OP_LSHIFT, 1, 30, "1073741824"},
        {OV_BINARY_OP_LSHIFT, -1, 31, "-2147483648"}, // the fast path must not take it (-1 << 31 is not 0)
        {OV_BINARY_OP_LSHIFT, -1, 30, std::to_string(MIN)},
        {OV_BINARY_OP_LSHIFT, 1, 40, "1099511627776"},
        {OV_BINARY_OP_LSHIFT, 0, 40, "0"}, // count beyond the word goes to the big path
        {OV_BINARY_OP_LSHIFT, 1, -1, negative_shift},
        {OV_BINARY_OP_INPLACE_LSHIFT, 3, 2, "12"},
        {OV_BINARY_OP_RSHIFT, 1, 100, "0"},
        {OV_BINARY_OP_RSHIFT, -1, 100, "-1"},
        {OV_BINARY_OP_RSHIFT, MIN, 30, "-1"},
        {OV_BINARY_OP_RSHIFT, -7, 1, "-4"},
        {OV_BINARY_OP_RSHIFT, 8, -1, negative_shift},
        {OV_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
        {OV_BINARY_OP_FLOOR_DIVIDE, -7, 2, "-4"},
        {OV_BINARY_OP_FLOOR_DIVIDE, -8, 2, "-4"},
        {OV_BINARY_OP_FLOOR_DIVIDE, 0, -3, "0"},
        {OV_BINARY_OP_FLOOR_DIVIDE, MIN, -1, "1073741824"},
        {OV_BINARY_OP_FLOOR_DIVIDE, 7, 0, zero_div},
        {OV_BINARY_OP_MODULO, 7, -2, "-1"},
        {OV_BINARY_OP_MODULO, -7, 2, "1"},
        {OV_BINARY_OP_MODULO, -8, 2, "0"},
        {OV_BINARY_OP_MODULO, MIN, -1, "0"},
        {OV_BINARY_OP_INPLACE_MODULO, 7, 0, zero_div},
        {OV_BINARY_OP_DIVMOD, 7, -2, "(-4, -1)"},
        {OV_BINARY_OP_DIVMOD, -7, 0, zero_div},
        {OV_BINARY_OP_TRUE_DIVIDE, 1, 2, "float 0.5"},
        {OV_BINARY_OP_TRUE_DIVIDE, -7, 2, "float -3.5"},
        {OV_BINARY_OP_TRUE_DIVIDE, 1, 0, zero_div},
        {OV_BINARY_OP_POWER, 2, 10, "1024"},
        {OV_BINARY_OP_POWER, 2, 29, "536870912"},
        {OV_BINARY_OP_POWER, -2, 29, "-536870912"},
        {OV_BINARY_OP_POWER, -2, 30, "1073741824"},
        {OV_BINARY_OP_POWER, MIN, 1, std::to_string(MIN)},
        {OV_BINARY_OP_POWER, 2, 30, "1073741824"},
        {OV_BINARY_OP_POWER, 2, 100, "1267650600228229401496703205376"},
        {OV_BINARY_OP_POWER, 0, 0, "1"},
        {OV_BINARY_OP_POWER, -1, MAX, "-1"},
        {OV_BINARY_OP_POWER, 1, MAX, "1"},
        {OV_BINARY_OP_OR, -8, 3, "-5"},
        {OV_BINARY_OP_XOR, MIN, -1, std::to_string(MAX)},
        {OV_BINARY_OP_INPLACE_AND, -1, 5, "5"},
        {OV_BINARY_OP_LESS, MIN, MAX, "True"},
        {OV_BINARY_OP_MORE, MIN, MAX, "False"},
        {OV_BINARY_OP_LESS_EQUAL, 3, 3, "True"},
        {OV_BINARY_OP_MORE_EQUAL, 2, 3, "False"},
        {OV_BINARY_OP_EQUAL, 3, 3, "True"},
        {OV_BINARY_OP_NOT_EQUAL, 3, 3, "False"},
        {OV_BINARY_OP_IS, 3, 3, "True"},
        {OV_BINARY_OP_MAT_MULTIPLY, 1, 2, "TypeError: unsupported types for __matmul__: 'int', 'int'"},
        {OV_BINARY_OP_INPLACE_MAT_MULTIPLY, 1, 2, "TypeError: unsupported types for __matmul__: 'int', 'int'"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OUTCOME(ov_binary_op(c.op, I(c.a), I(c.b))), c.want) << "op " << c.op << " " << c.a << ", " << c.b;
    }
}

TEST_F(RuntimeTest, UnaryOperators) {
    // Created as a string object on the heap from 21 bytes. Its expected hash is computed from the
    // same bytes, while the row after it takes the stored hash of an interned string.
    ov_obj_t heap_str = ov_obj_new_str("not interned anywhere", 21);
    ov_obj_t tuple = T({I(1), I(2)});
    struct Case {
        ov_unary_op_t op;
        ov_obj_t arg;
        std::string want;
    } cases[] = {
        {OV_UNARY_OP_NEGATIVE, I(MAX), std::to_string(-MAX)},
        {OV_UNARY_OP_NEGATIVE, I(MIN), "1073741824"},
        {OV_UNARY_OP_ABS, I(MIN), "1073741824"},
        {OV_UNARY_OP_ABS, I(-5), "5"},
        {OV_UNARY_OP_INVERT, I(0), "-1"},
        {OV_UNARY_OP_INVERT, I(MIN), std::to_string(MAX)},
        {OV_UNARY_OP_POSITIVE, I(-3), "-3"},
        {OV_UNARY_OP_BOOL, I(0), "False"},
        {OV_UNARY_OP_HASH, I(-9), "-9"},
        {OV_UNARY_OP_INT_MAYBE, I(4), "4"},
        {OV_UNARY_OP_NOT, I(0), "True"},
        {OV_UNARY_OP_NOT, ov_const_empty_tuple, "True"}, // truth by length
        {OV_UNARY_OP_NOT, tuple, "False"},
        {OV_UNARY_OP_LEN, tuple, "2"},
        {OV_UNARY_OP_LEN, I(1), "TypeError: unsupported type for __len__: 'int'"},
        {OV_UNARY_OP_NEGATIVE, tuple, "TypeError: unsupported type for __neg__: 'tuple'"},
        {OV_UNARY_OP_SIZEOF, I(1), "TypeError: unsupported type for __sizeof__: 'int'"},
        {OV_UNARY_OP_FLOAT_MAYBE, tuple, "NULL"},
        {OV_UNARY_OP_INT_MAYBE, tuple, "NULL"},
        {OV_UNARY_OP_COMPLEX_MAYBE, I(1), "NULL"},
        {OV_UNARY_OP_BOOL, P(&thing_obj), "True"}, // no unary_op slot
        {OV_UNARY_OP_HASH, P(&thing_obj), std::to_string((ov_int_t)P(&thing_obj))},
        {OV_UNARY_OP_HASH, heap_str, std::to_string(qstr_compute_hash((const uint8_t *)"not interned anywhere", 21))},
        {OV_UNARY_OP_HASH, Q("abc"), std::to_string(qstr_hash(qstr_from_str("abc")))},
    };
    // The two kinds of refusal must stay apart: the *_MAYBE operators give no object, shown as
    // "NULL", while an unsupported length, negation or size raises TypeError.
    for (const Case &c : cases) {
        EXPECT_EQ(OUTCOME(ov_unary_op(c.op, c.arg)), c.want) << "op " << c.op;
    }
}

TEST_F(RuntimeTest, RetriesInPlaceAsPlainAndPlainAsReflected) {
    // Each probe accepts a single operator, so the runtime reaches an answer only if it makes the
    // right retry.
    probe_t plain_only = {{&probe_type}, bit(OV_BINARY_OP_ADD)};
    probe_t reflected_only = {{&probe_type}, bit(OV_BINARY_OP_REVERSE_SUBTRACT)};
    ov_obj_t p = P(&plain_only), r = P(&reflected_only);

    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_INPLACE_ADD, p, I(1)), I(OV_BINARY_OP_ADD));
    // The in-place form is declined first and the plain form accepted second, both on the same
    // left operand.
    EXPECT_EQ(probe_log.calls, 2);
    EXPECT_EQ(probe_log.ops[0], OV_BINARY_OP_INPLACE_ADD);
    EXPECT_EQ(probe_log.ops[1], OV_BINARY_OP_ADD);

    // 5 - r: int declines, r sees the reflected operator with itself first.
    probe_log = {};
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_SUBTRACT, I(5), r), I(OV_BINARY_OP_REVERSE_SUBTRACT));
    // Only one call is logged because the int's refusal of 5 - r happens outside the probe. The
    // count must hold before entry 0 is read, hence the assertion that stops the test.
    ASSERT_EQ(probe_log.calls, 1);
    EXPECT_EQ(probe_log.lhs[0], r);
    EXPECT_EQ(probe_log.rhs[0], I(5));

    // 5 -= r: in-place, then plain, then reflected.
    probe_log = {};
    // Neither the int nor the probe takes the in-place or plain form, so the answer has to be the
    // number of the reflected subtraction.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_INPLACE_SUBTRACT, I(5), r), I(OV_BINARY_OP_REVERSE_SUBTRACT));

    // Comparisons are not reflected; the message names the operands in source order.
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_LESS, I(1), p)),
              "TypeError: unsupported types for __lt__: 'int', 'foo'");
    // The probe is asked for the reflected addition and declines as well. The message still names
    // the plain operator and the operands as they were written.
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_ADD, ov_const_empty_tuple, r)),
              "TypeError: unsupported types for __add__: 'tuple', 'foo'");
    // After a failed in-place operation the message names __mul__, the plain operator of the last
    // retry, and not an in-place name.
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_INPLACE_MULTIPLY, r, Q("s"))),
              "TypeError: unsupported types for __mul__: 'foo', 'str'");
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_ADD, L({}), ov_const_empty_tuple)),
              "TypeError: unsupported types for __add__: 'list', 'tuple'");
}

TEST_F(RuntimeTest, InAsksTheContainerThenIterates) {
    // Accepts only CONTAINS, so `in` succeeds here only when the runtime turns the question round
    // and asks the container.
    probe_t container = {{&probe_type}, bit(OV_BINARY_OP_CONTAINS)};
    ov_obj_t c = P(&container);
    // The container's answer comes back as it is: the result is the operator number itself, not
    // True.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_IN, I(3), c), I(OV_BINARY_OP_CONTAINS));
    EXPECT_EQ(probe_log.lhs[0], c); // operands swapped for CONTAINS
    EXPECT_EQ(probe_log.rhs[0], I(3));

    seq_t seq = {{&seq_type}, T({I(1), Q("two"), I(3)})};
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_IN, Q("two"), P(&seq)), ov_const_true);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_IN, I(4), P(&seq)), ov_const_false);
    // CONTAINS asked directly has the container on the left, and it must reach the same iteration
    // fallback as `in`.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_CONTAINS, P(&seq), I(1)), ov_const_true);
    // The right operand neither answers containment nor iterates, so the error is the one from the
    // failed iteration, not an unsupported-operand message.
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_IN, I(3), I(5))), "TypeError: 'int' object isn't iterable");
    // The tuple is referenced through a struct on the C++ stack; naming it after the last use
    // keeps that reference in use until the iterations are done.
    gc_keep_alive((void *)seq.tuple);
}

TEST_F(RuntimeTest, IdentityEqualityAndExceptionMatch) {
    // Two separate tuples with equal contents, so identity and equality must give different
    // answers.
    ov_obj_t a = T({I(1), Q("x")});
    ov_obj_t b = T({I(1), Q("x")});
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_IS, a, a), ov_const_true);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_IS, a, b), ov_const_false);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, a, b), ov_const_true);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_NOT_EQUAL, a, b), ov_const_false);

    ov_obj_t exc = ov_obj_new_exception(&ov_type_KeyError);
    ov_obj_t key_error = P(&ov_type_KeyError), value_error = P(&ov_type_ValueError);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EXCEPTION_MATCH, exc, P(&ov_type_LookupError)), ov_const_true);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EXCEPTION_MATCH, exc, value_error), ov_const_false);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EXCEPTION_MATCH, exc, T({value_error, key_error})), ov_const_true);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EXCEPTION_MATCH, exc, T({value_error})), ov_const_false);
    // The left side may be an exception class as well as an instance.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EXCEPTION_MATCH, key_error, key_error), ov_const_true);
    // Anything else on the right is an unsupported operand, even inside a tuple.
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_EXCEPTION_MATCH, exc, I(3))).substr(0, 9), "TypeError");
    // The first entry already matches, yet the result is still a TypeError: a match must not hide
    // an entry that is not an exception class. Only the first nine characters, the class name, are
    // compared.
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_EXCEPTION_MATCH, exc, T({key_error, P(&ov_type_int)}))).substr(0, 9),
              "TypeError");
}

// --- attributes --------------------------------------------------------------------------------

TEST_F(RuntimeTest, LoadThroughAttrSlotNamespaceAndParent) {
    ov_obj_t thing = P(&thing_obj);
    ov_obj_t dest[2];

    EXPECT_EQ(ov_load_attr(thing, OV_QSTR_value), I(42));  // the attr slot's answer
    EXPECT_EQ(ov_load_attr(thing, OV_QSTR_key), I(7));     // handed on: the namespace
    EXPECT_EQ(OUTCOME(ov_load_attr(thing, OV_QSTR_tuple)), // the slot's not-found is final
              "AttributeError: 'foo' object has no attribute 'tuple'");
    EXPECT_EQ(ov_load_attr(thing, OV_QSTR___class__), P(&thing_type));

    // The lookup fills a pair: the function in dest[0] and the self to pass in dest[1]. No bound
    // method object has to be made for a call.
    ov_load_method(thing, OV_QSTR_get, dest);
    EXPECT_EQ(dest[0], P(&return_self_obj));
    EXPECT_EQ(dest[1], thing);
    ov_load_method(thing, OV_QSTR_read, dest); // from the parent's namespace
    EXPECT_EQ(dest[0], P(&return_self_obj));
    EXPECT_EQ(dest[1], thing);

    // A method comes back bound; calling it passes self.
    ov_obj_t bound = ov_load_attr(thing, OV_QSTR_get);
    ASSERT_TRUE(ov_obj_is_type(bound, &ov_type_bound_meth));
    EXPECT_EQ(ov_call_function_0(bound), thing);
    // Loading the method twice must give bound methods that compare equal and hash equal, because
    // they join the same function to the same object.
    ov_obj_t again = ov_load_attr(thing, OV_QSTR_get);
    EXPECT_TRUE(ov_obj_equal(bound, again));
    EXPECT_EQ(ov_obj_hash(bound), ov_obj_hash(again));
    EXPECT_EQ(OUTCOME(bound), "<bound_method>");

    // The "maybe" form reports a missing name by leaving both entries empty, where ov_load_attr
    // raises for the same name.
    ov_load_method_maybe(thing, qstr_from_str("missing"), dest);
    EXPECT_EQ(dest[0], OV_NO_OBJECT);
    EXPECT_EQ(dest[1], OV_NO_OBJECT);
    EXPECT_EQ(OUTCOME(ov_load_attr(thing, qstr_from_str("missing"))),
              "AttributeError: 'foo' object has no attribute 'missing'");
    EXPECT_EQ(OUTCOME(ov_load_attr(I(1), OV_QSTR_get)), "AttributeError: 'int' object has no attribute 'get'");
    // A type used as the object gets its own wording, with the name of the type itself and not the
    // name of its class.
    EXPECT_EQ(OUTCOME(ov_load_attr(P(&ov_type_int), OV_QSTR_get)),
              "AttributeError: type object 'int' has no attribute 'get'");
}

TEST_F(RuntimeTest, ProtectedLoadSwallowsOnlyWhatItShould) {
    ov_obj_t thing = P(&thing_obj);
    // Filled with a value beforehand, so finding dest[0] empty afterwards proves that the
    // protected load cleared it.
    ov_obj_t dest[2] = {I(1), I(1)};
    ov_load_method_protected(thing, qstr_from_str("boom"), dest, false);
    EXPECT_EQ(dest[0], OV_NO_OBJECT);
    // With the last argument false only the AttributeError is absorbed and a ValueError still
    // comes through; with true the ValueError is absorbed too.
    EXPECT_EQ(RAISED(ov_load_method_protected(thing, qstr_from_str("bang"), dest, false)), "ValueError: bang");
    ov_load_method_protected(thing, qstr_from_str("bang"), dest, true);
    EXPECT_EQ(dest[0], OV_NO_OBJECT);
    ov_load_method_protected(thing, OV_QSTR_value, dest, false);
    EXPECT_EQ(dest[0], I(42));
}

TEST_F(RuntimeTest, StoreAndDeleteNeedAWillingHandler) {
    ov_obj_t thing = P(&thing_obj);
    ov_store_attr(thing, OV_QSTR_value, I(5));
    EXPECT_EQ(thing_stored, I(5));
    EXPECT_EQ(RAISED(ov_store_attr(thing, OV_QSTR_key, I(5))), "AttributeError: can't set attribute 'key'");
    // A refused delete is reported with the same words as a refused store.
    EXPECT_EQ(RAISED(ov_delete_attr(thing, OV_QSTR_key)), "AttributeError: can't set attribute 'key'");
    // No attr slot: only a property could take it.
    EXPECT_EQ(RAISED(ov_store_attr(I(1), OV_QSTR_key, I(5))), "AttributeError: can't set attribute 'key'");
    EXPECT_EQ(RAISED(ov_store_attr(P(&indexed_obj), OV_QSTR___getitem__, I(5))),
              "AttributeError: can't set attribute '__getitem__'");
}

TEST_F(RuntimeTest, MemberConversion) {
    ov_obj_t fun = P(&return_self_obj);
    ov_obj_t thing = P(&thing_obj);
    ov_obj_t dest[2];
    auto convert = [&](ov_obj_t self, const ov_obj_type_t *type, ov_obj_t member) {
        // Both entries are emptied before each conversion, so a value left by the previous one
        // cannot pass for a result.
        dest[0] = dest[1] = OV_NO_OBJECT;
        ov_convert_member_lookup(self, type, member, dest);
    };

    convert(thing, &thing_type, fun); // instance: bound
    EXPECT_EQ(dest[0], fun);
    EXPECT_EQ(dest[1], thing);
    convert(thing, &user_class_type, fun); // built-in stored in a run-time class: unbound
    EXPECT_EQ(dest[0], fun);
    EXPECT_EQ(dest[1], OV_NO_OBJECT);
    convert(OV_NO_OBJECT, &ov_type_object, fun); // from object itself: plain
    EXPECT_EQ(dest[0], fun);
    convert(thing, &thing_type, I(7)); // a plain value is itself
    EXPECT_EQ(dest[0], I(7));
    EXPECT_EQ(dest[1], OV_NO_OBJECT);

    // From the built-in type without an instance: a checked function.
    convert(OV_NO_OBJECT, &thing_type, fun);
    ov_obj_t checked = dest[0];
    EXPECT_NE(checked, fun);
    EXPECT_EQ(dest[1], OV_NO_OBJECT);
    EXPECT_EQ(ov_call_function_1(checked, thing), thing);
    EXPECT_EQ(OUTCOME(ov_call_function_1(checked, I(5))), "TypeError: self must be of type foo, not int");
    EXPECT_EQ(OUTCOME(ov_call_function_0(checked)), // no first argument: the function's own count check
              "TypeError: function takes 1 positional arguments but 0 were given");
}

// --- iteration -----------------------------------------------------------------------------------------

std::string drain(ov_obj_t o, bool own_buffer = true) {
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(o, own_buffer ? &buf : nullptr);
    std::string out;
    ov_obj_t item;
    while ((item = ov_iternext(it)) != OV_ITER_DONE) {
        out += OUTCOME(item) + " ";
    }
    return out;
}

TEST_F(RuntimeTest, NativeIterables) {
    ov_obj_t d = ov_obj_new_dict(0);
    ov_obj_dict_store(d, Q("k"), I(1));
    ov_obj_t one = I(1);
    // The set and the dictionary hold one entry each, so the expected text does not depend on the
    // order in which they store entries.
    ov_obj_t s = ov_obj_new_set(1, &one);
    EXPECT_EQ(drain(T({I(1), Q("a")})), "1 'a' ");
    EXPECT_EQ(drain(T({I(1), Q("a")}), false), "1 'a' "); // iterator on the heap
    EXPECT_EQ(drain(L({I(4), I(5)})), "4 5 ");
    EXPECT_EQ(drain(d), "'k' ");
    EXPECT_EQ(drain(s), "1 ");
    EXPECT_EQ(drain(P(&indexed_obj)), "0 10 20 "); // by __getitem__ until IndexError
    EXPECT_EQ(drain(P(&indexed_obj), false), "0 10 20 ");

    // An iterator is its own iterator.
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(T({I(1)}), &buf);
    // No buffer is passed the second time, and the same object must come back, not a fresh
    // iterator.
    EXPECT_EQ(ov_getiter(it, nullptr), it);

    EXPECT_EQ(OUTCOME(ov_getiter(I(1), nullptr)), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(OUTCOME(ov_iternext(T({I(1)}))), "TypeError: 'tuple' object isn't an iterator");
    // A type that iterates by lines but has no stream table behind it must
    // not loop through next(): reading its lines refuses.
    EXPECT_EQ(ov_getiter(P(&stream_obj), nullptr), P(&stream_obj));
    EXPECT_EQ(OUTCOME(ov_iternext(P(&stream_obj))), "OSError: stream operation not supported");
    EXPECT_EQ(OUTCOME(ov_iternext_allow_raise(P(&stream_obj))), "OSError: stream operation not supported");
}

TEST_F(RuntimeTest, IteratorsKnownByNextMethod) {
    countdown_t c = {{&countdown_type}, 2};
    ov_obj_t it = P(&c);
    EXPECT_EQ(ov_iternext(it), I(2));
    EXPECT_EQ(ov_iternext(it), I(1));
    EXPECT_EQ(ov_iternext(it), OV_ITER_DONE); // StopIteration absorbed, its value kept
    EXPECT_EQ(ov_state_ctx.roots.stop_iteration_arg, I(99));
    // The counter still stands at 0, so the method raises again, and this variant lets the
    // exception out instead of turning it into OV_ITER_DONE.
    EXPECT_EQ(OUTCOME(ov_iternext_allow_raise(it)), "StopIteration");
    c.n = -1;
    EXPECT_EQ(OUTCOME(ov_iternext(it)), "ValueError: broken");

    // A native iterator's __next__ is the built-in next bound to it.
    ov_obj_iter_buf_t buf;
    ov_obj_t tit = ov_getiter(T({I(8)}), &buf);
    ov_obj_t next = ov_load_attr(tit, OV_QSTR___next__);
    EXPECT_EQ(ov_call_function_0(next), I(8));
    EXPECT_EQ(OUTCOME(ov_call_function_0(next)), "StopIteration");
    // The iterator was used up by the calls above. With a second argument, next gives that default
    // where it would otherwise raise StopIteration.
    ov_obj_t with_default[2] = {tit, Q("end")};
    EXPECT_EQ(ov_call_function_n_kw(P(&ov_builtin_next_obj), 2, 0, with_default), Q("end"));
}

// --- unpacking ---------------------------------------------------------------------------------------------

// The items an unpack stored, top of stack (the first target) first.
template <typename F>
std::string unpacked(size_t n, F f) {
    // Room for eight targets, counting a starred one, so n must not exceed 8. The array starts out
    // empty.
    ov_obj_t items[8] = {};
    std::string r = RAISED(f(items));
    // RAISED gives "None" when the unpack finished; any other text is the exception, and the items
    // are then not looked at.
    if (r != "None") {
        return r;
    }
    std::string out;
    // Counts an unsigned index down to 0 without wrapping below it. The first target sits at the
    // highest index: unpacking (1, 2) leaves 2 in items[0] and 1 in items[1], and this prints "1 2
    // ".
    for (size_t i = n; i-- > 0;) {
        out += OUTCOME(items[i]) + " ";
    }
    return out;
}

TEST_F(RuntimeTest, UnpackSequence) {
    // Unpacking a dictionary gives its keys. The values are 0, so values taken by mistake would
    // show in the text.
    ov_obj_t d3 = ov_obj_new_dict(0);
    ov_obj_dict_store(d3, I(1), I(0));
    ov_obj_dict_store(d3, I(2), I(0));
    ov_obj_dict_store(d3, I(3), I(0));
    struct Case {
        ov_obj_t seq;
        size_t n;
        std::string want;
    } cases[] = {
        {T({I(1), I(2)}), 2, "1 2 "},
        {L({I(1), I(2)}), 2, "1 2 "},
        {d3, 3, "1 2 3 "},
        {T({I(1)}), 2, "ValueError: need more than 1 values to unpack"},
        {L({I(1)}), 2, "ValueError: need more than 1 values to unpack"},
        {T({I(1), I(2), I(3)}), 2, "ValueError: too many values to unpack (expected 2)"},
        {d3, 2, "ValueError: too many values to unpack (expected 2)"},
        {d3, 5, "ValueError: need more than 3 values to unpack"},
        {I(1), 1, "TypeError: 'int' object isn't iterable"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(unpacked(c.n, [&](ov_obj_t *items) { ov_unpack_sequence(c.seq, c.n, items); }), c.want) << c.want;
    }
}

TEST_F(RuntimeTest, UnpackWithStar) {
    ov_obj_t five = T({I(0), I(1), I(2), I(3), I(4)});
    // The same five items behind a type that can only be iterated, so the star is tested both on a
    // real tuple and on a source whose length is not known beforehand.
    seq_t five_seq = {{&seq_type}, five};
    seq_t one_seq = {{&seq_type}, T({I(7)})};
    seq_t two_seq = {{&seq_type}, T({I(7), I(8)})};
    struct Case {
        ov_obj_t seq;
        size_t left, right;
        std::string want;
    } cases[] = {
        {five, 1, 1, "0 [1, 2, 3] 4 "}, // a, *b, c
        {P(&five_seq), 1, 1, "0 [1, 2, 3] 4 "},
        {L({I(0), I(1), I(2)}), 0, 2, "[0] 1 2 "}, // *a, b, c
        {P(&five_seq), 2, 0, "0 1 [2, 3, 4] "},    // a, b, *c
        {T({I(1), I(2)}), 1, 1, "1 [] 2 "},
        {P(&two_seq), 1, 1, "7 [] 8 "},
        {L({I(1)}), 1, 1, "ValueError: need more than 1 values to unpack"},
        {P(&one_seq), 2, 1, "ValueError: need more than 1 values to unpack"}, // short before the star
        {P(&two_seq), 2, 1, "ValueError: need more than 2 values to unpack"}, // short after it
    };
    for (const Case &c : cases) {
        // The starred target takes one slot of its own, even when its list turns out empty.
        size_t n = c.left + 1 + c.right;
        // The counts share one number: targets before the star in the low byte, targets after it
        // in the next. One on either side is 1 + 256 = 257, and none before with two after is 512.
        EXPECT_EQ(unpacked(n, [&](ov_obj_t *items) { ov_unpack_ex(c.seq, c.left + 256 * c.right, items); }), c.want)
            << c.want;
    }
    gc_keep_alive((void *)one_seq.tuple);
    gc_keep_alive((void *)two_seq.tuple);
}

// --- calls ---------------------------------------------------------------------------------------------------

TEST_F(RuntimeTest, MethodCallsPrependSelfWhenPresent) {
    // Laid out as function, self, arguments. The count passed to the call leaves self out, so one
    // argument together with self makes the pair (1, 2).
    ov_obj_t with_self[4] = {P(&return_pair_obj), I(1), I(2)};
    EXPECT_EQ(OUTCOME(ov_call_method_n_kw(1, 0, with_self)), "(1, 2)");
    // An empty self slot keeps its place in the array but is not passed on, so the arguments still
    // begin at index 2.
    ov_obj_t without_self[4] = {P(&return_pair_obj), OV_NO_OBJECT, I(3), I(4)};
    EXPECT_EQ(OUTCOME(ov_call_method_n_kw(2, 0, without_self)), "(3, 4)");
    // One positional argument followed by one key and value pair: a keyword takes two entries but
    // counts as one.
    ov_obj_t call_args[3] = {I(1), Q("k"), I(2)};
    EXPECT_EQ(OUTCOME(ov_call_method_self_n_kw(P(&echo_args_obj), I(0), 1, 1, call_args)), "((0, 1), (('k', 2),))");
    EXPECT_EQ(OUTCOME(ov_call_function_0(I(1))), "TypeError: 'int' object isn't callable");
    // The pystack must be back at zero after these calls, including the one that ended in an
    // exception.
    EXPECT_EQ(ov_pystack_usage(), 0u);
}

TEST_F(RuntimeTest, StarCallExpandsIterablesAndMappings) {
    ov_obj_t d = ov_obj_new_dict(0);
    ov_obj_dict_store(d, Q("dk"), I(5));
    ov_obj_dict_store(d, ov_obj_new_str("heap key", 8), I(6)); // a str key gets interned
    seq_t seq = {{&seq_type}, T({I(3), I(4)})};
    // f(0, *(1, 2), *seq, kw=9, **d, **mapping) with a self of -1.
    ov_obj_t args[] = {
        P(&echo_args_obj),
        I(-1), // function, self
        I(0),
        T({I(1), I(2)}),
        P(&seq), // positionals
        Q("kw"),
        I(9),
        OV_NO_OBJECT,
        d,
        OV_NO_OBJECT,
        P(&mapping_obj), // keyword slots
        I(0b110),        // star bitmap
    };
    // The count packs three positional slots in the low byte and three keyword slots in the next;
    // self is not counted. Bits 1 and 2 of the bitmap mark the tuple and seq for expansion, while
    // slot 0 is passed as it is. An empty key marks its value as a mapping to expand. Six
    // positionals come out: self, 0, and two from each iterable.
    EXPECT_EQ(OUTCOME(ov_call_method_n_kw_var(true, 3 | (3 << 8), args)),
              "((-1, 0, 1, 2, 3, 4), (('kw', 9), ('dk', 5), ('heap key', 6), ('mk', 2), ('longer', 6)))");
    EXPECT_EQ(ov_pystack_usage(), 0u);

    // Without a self slot; a long iterator makes the frame-stack array grow.
    ov_obj_t many = ov_obj_new_tuple(200, nullptr);
    for (int i = 0; i < 200; ++i) {
        ((ov_obj_tuple_t *)many)->items[i] = I(i);
    }
    seq_t long_seq = {{&seq_type}, many};
    // With the first parameter false there is no self entry, so -1 is positional slot 0 and
    // long_seq is slot 1, which is the bit set in the bitmap.
    ov_obj_t args2[] = {P(&echo_args_obj), I(-1), P(&long_seq), I(0b10)};
    ov_obj_t r = ov_call_method_n_kw_var(false, 2, args2);
    ov_obj_t pos = ((ov_obj_tuple_t *)r)->items[0];
    // 1 plain argument and 200 from the iterable. The assertion stops the test before index 200 is
    // read from a shorter tuple.
    ASSERT_EQ(((ov_obj_tuple_t *)pos)->len, 201u);
    EXPECT_EQ(((ov_obj_tuple_t *)pos)->items[0], I(-1));
    EXPECT_EQ(((ov_obj_tuple_t *)pos)->items[200], I(199));
    EXPECT_EQ(ov_pystack_usage(), 0u);

    // A **argument whose key is not a string.
    ov_obj_t bad = ov_obj_new_dict(0);
    ov_obj_dict_store(bad, I(1), I(2));
    // No positional slots and one keyword slot, whose empty key makes `bad` a mapping to expand.
    // The bitmap still has to follow as the last entry.
    ov_obj_t args3[] = {P(&echo_args_obj), OV_NO_OBJECT, bad, I(0)};
    EXPECT_EQ(OUTCOME(ov_call_method_n_kw_var(false, 1 << 8, args3)), "TypeError: keywords must be strings");
    gc_keep_alive((void *)seq.tuple);
    gc_keep_alive((void *)long_seq.tuple);
}

// Needs no return statement because the raise does not come back.
ov_obj_t raise_value_error(ov_obj_t arg) { ov_raise_ValueError("caught"); }
OV_DEFINE_CONST_FUN_OBJ_1(raise_value_error_obj, raise_value_error);

TEST_F(RuntimeTest, ProtectedCallPrintsInsteadOfRaising) {
    EXPECT_EQ(ov_call_function_1_protected(P(&return_self_obj), I(3)), I(3));
    // Catch the console output through the boot-output capture.
    char captured[512] = {};
    // Points the console capture at a local array; the length is set to zero next so that writing
    // starts at its beginning.
    boot_output = captured;
    boot_output_len = 0;
    EXPECT_EQ(ov_call_function_1_protected(P(&raise_value_error_obj), I(3)), OV_NO_OBJECT);
    // The capture has to be switched off before the array goes out of scope, or later console
    // output would be written into a dead stack frame.
    boot_output = nullptr;
    // Only the exception line is searched for, so whatever else is printed around it does not
    // matter. The captured length limits the text that is searched.
    EXPECT_NE(std::string(captured, boot_output_len).find("ValueError: caught"), std::string::npos) << captured;
}

// --- names ------------------------------------------------------------------------------------------------------

TEST_F(RuntimeTest, NamesLookInLocalsGlobalsThenBuiltins) {
    ov_obj_t globals = ov_obj_new_dict(0);
    ov_obj_t locals = ov_obj_new_dict(0);
    // Two different dictionaries are installed so that a name stored in one can be told from the
    // same name in the other.
    ov_state_ctx.roots.dict_globals = (ov_obj_dict_t *)globals;
    ov_state_ctx.roots.dict_locals = (ov_obj_dict_t *)locals;
    qstr x = qstr_from_str("x");

    ov_store_global(x, I(1));
    EXPECT_EQ(ov_load_name(x), I(1));
    ov_store_name(x, I(2)); // shadows in the locals
    EXPECT_EQ(ov_load_name(x), I(2));
    EXPECT_EQ(ov_load_global(x), I(1));
    // Removes x from the locals only, so the value 1 in the globals becomes visible again.
    ov_delete_name(x);
    EXPECT_EQ(ov_load_name(x), I(1));
    EXPECT_EQ(OUTCOME(ov_load_name(qstr_from_str("nope"))), "NameError: name 'nope' isn't defined");
    EXPECT_EQ(OUTCOME(ov_load_global(qstr_from_str("nope"))), "NameError: name 'nope' isn't defined");
    // Deleting a missing name raises KeyError, while loading one raises NameError.
    EXPECT_EQ(RAISED(ov_delete_name(qstr_from_str("nope"))), "KeyError: nope");
    EXPECT_EQ(RAISED(ov_delete_global(qstr_from_str("nope"))), "KeyError: nope");

    // Built-ins come last, after their override dictionary.
    EXPECT_EQ(ov_load_name(OV_QSTR_int), P(&ov_type_int));
    EXPECT_TRUE(ov_obj_is_callable(ov_load_build_class())); // the built-in one
    ov_obj_t override = ov_obj_new_dict(0);
    ov_obj_dict_store(override, ov_obj_new_qstr(OV_QSTR_int), I(5));
    ov_obj_dict_store(override, ov_obj_new_qstr(OV_QSTR___build_class__), I(6));
    // From here on the override is consulted ahead of the built-in table: int reads as 5, until a
    // global of that name hides it with 7.
    ov_state_ctx.roots.ov_module_builtins_override_dict = override;
    EXPECT_EQ(ov_load_global(OV_QSTR_int), I(5));
    EXPECT_EQ(ov_load_build_class(), I(6));
    ov_store_global(OV_QSTR_int, I(7)); // globals come before both
    EXPECT_EQ(ov_load_global(OV_QSTR_int), I(7));

    // At module level locals and globals are one dictionary.
    ov_state_ctx.roots.dict_locals = (ov_obj_dict_t *)globals;
    ov_store_name(x, I(3));
    EXPECT_EQ(ov_load_global(x), I(3));
}

} // namespace
