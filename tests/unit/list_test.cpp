// list: the growth and shrink rules, slice load/store/delete (self-assignment
// included), the methods and their errors, operators, printing, and the
// sort, including comparisons and key functions that change the list while
// it is being sorted or searched.  Expected values marked "as python3" were
// produced by Debian's /usr/bin/python3; the rest follow this system's rules.
#include <algorithm>
#include <cstdint>

#include "py/objfun.h"
#include "py/objslice.h"
#include "tests/unit/seq_helpers.h"

using namespace seqtest;

namespace {

class List : public SeqFixture {};

ov_obj_list_t *as_list(ov_obj_t o) { return (ov_obj_list_t *)o; }
constexpr ov_obj_t N = ov_const_none;
ov_obj_t S(ov_obj_t a, ov_obj_t b, ov_obj_t c = ov_const_none) { return ov_obj_new_slice(a, b, c); }
ov_obj_t Int(int v) { return v == INT32_MIN ? N : I(v); } // INT32_MIN stands for None in tables
constexpr int X = INT32_MIN;

TEST_F(List, GrowthAndShrinkKeepFreedSlotsZero) {
    ov_obj_t l = ov_obj_new_list(0, nullptr);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    for (int i = 0; i < 5; ++i) {
        ov_obj_list_append(l, I(i));
    }
    EXPECT_EQ(as_list(l)->alloc, 8u);
    ov_obj_list_pop(l, 4);
    EXPECT_EQ(as_list(l)->alloc, 8u); // 2 * 4 is not below 8
    ov_obj_list_pop(l, 0);
    EXPECT_EQ(as_list(l)->alloc, 4u); // 2 * 3 < 8
    EXPECT_EQ(repr(l), "[1, 2, 3]");
    EXPECT_EQ(as_list(l)->items[3], OV_NO_OBJECT);

    // extend by a list reallocates to len + m + 4.
    ov_obj_list_extend(l, range_list(6));
    EXPECT_EQ(as_list(l)->len, 9u);
    EXPECT_EQ(as_list(l)->alloc, 13u);
    for (size_t i = 9; i < 13; ++i) {
        EXPECT_EQ(as_list(l)->items[i], OV_NO_OBJECT);
    }
    call(l, "clear");
    EXPECT_EQ(as_list(l)->len, 0u);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    EXPECT_EQ(as_list(ov_obj_new_list(9, nullptr))->alloc, 9u); // max(n, 4)
}

TEST_F(List, SliceLoad) {
    struct Case {
        int start, stop, step;
        const char *want; // as python3, over list(range(6))
    } cases[] = {
        {X, X, X, "[0, 1, 2, 3, 4, 5]"},
        {1, 4, X, "[1, 2, 3]"},
        {-2, X, X, "[4, 5]"},
        {X, -7, X, "[]"},
        {8, X, X, "[]"},
        {4, 1, X, "[]"},
        {X, X, 2, "[0, 2, 4]"},
        {1, X, 3, "[1, 4]"},
        {X, X, -1, "[5, 4, 3, 2, 1, 0]"},
        {4, 1, -1, "[4, 3, 2]"},
        {1, 4, -1, "[]"},
        {-1, -7, -2, "[5, 3, 1]"},
        {X, X, -4, "[5, 1]"},
        {5, X, -10, "[5]"},
        {7, X, -1, "[5, 4, 3, 2, 1, 0]"},
        {X, 2, -1, "[5, 4, 3]"},
    };
    ov_obj_t l = range_list(6);
    for (const Case &c : cases) {
        ov_obj_t got = ov_obj_subscr(l, S(Int(c.start), Int(c.stop), Int(c.step)), OV_MARKER_OBJECT);
        EXPECT_EQ(repr(got), c.want) << c.start << ":" << c.stop << ":" << c.step;
    }
}

TEST_F(List, SliceStoreAndDelete) {
    struct Case {
        int start, stop;
        ov_obj_t (*src)();
        const char *want; // as python3, over list(range(6))
    } cases[] = {
        {1, 3, [] { return T({I(9)}); }, "[0, 9, 3, 4, 5]"},
        {0, 0,
         [] {
             return T({I(7), I(8)});
         },
         "[7, 8, 0, 1, 2, 3, 4, 5]"},
        {2, 5, [] { return L({}); }, "[0, 1, 5]"},
        {1, 2,
         [] {
             return T({I(5), I(6), I(7)});
         },
         "[0, 5, 6, 7, 2, 3, 4, 5]"},
        {4, 1, [] { return T({I(9)}); }, "[0, 1, 2, 3, 9, 4, 5]"},
        {-2, X,
         [] {
             return L({I(1), I(2), I(3), I(4), I(5)});
         },
         "[0, 1, 2, 3, 1, 2, 3, 4, 5]"},
        {X, X, [] { return T({}); }, "[]"},
        {6, X, [] { return T({I(1)}); }, "[0, 1, 2, 3, 4, 5, 1]"},
        {0, 6, [] { return range_list(7); }, "[0, 1, 2, 3, 4, 5, 6]"},
    };
    for (const Case &c : cases) {
        ov_obj_t l = range_list(6);
        ov_obj_subscr(l, S(Int(c.start), Int(c.stop)), c.src());
        EXPECT_EQ(repr(l), c.want) << c.start << ":" << c.stop;
        ov_obj_list_t *o = as_list(l);
        for (size_t i = o->len; i < o->alloc; ++i) {
            EXPECT_EQ(o->items[i], OV_NO_OBJECT);
        }
    }

    ov_obj_t l = range_list(6);
    ov_obj_subscr(l, S(I(0), I(2)), OV_NO_OBJECT); // del l[0:2]
    EXPECT_EQ(repr(l), "[2, 3, 4, 5]");
    ov_obj_subscr(l, I(-1), OV_NO_OBJECT); // del l[-1]
    EXPECT_EQ(repr(l), "[2, 3, 4]");

    // A step-1 store takes a tuple or list; an extended store takes exactly
    // as many items as the slice selects.
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(l, S(I(0), I(1)), I(5)); }),
              "TypeError: object 'int' isn't a tuple or list");
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(l, S(N, N, I(2)), L({I(0)})); }),
              "ValueError: attempt to assign sequence of size 1 to extended slice of size 2");
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(l, S(N, N, I(0)), OV_MARKER_OBJECT); }),
              "ValueError: slice step cannot be zero");
    EXPECT_EQ(repr(l), "[2, 3, 4]");
    ov_obj_subscr(l, S(N, N, I(-2)), L({I(7), I(8)})); // l[::-2] = [7, 8]
    EXPECT_EQ(repr(l), "[8, 3, 7]");
    ov_obj_subscr(l, S(N, N, I(2)), OV_NO_OBJECT); // del l[::2]
    EXPECT_EQ(repr(l), "[3]");
}

// The source is the list itself; its array moves when the list grows, so
// the copy must read it from where it is now (AddressSanitizer sees the
// freed block otherwise).
TEST_F(List, SelfAssignmentReadsTheMovedArray) {
    struct Case {
        int start, stop;
        const char *want; // as python3, over list(range(4))
    } cases[] = {
        {0, 1, "[0, 1, 2, 3, 1, 2, 3]"},    {1, 2, "[0, 0, 1, 2, 3, 2, 3]"}, {0, 0, "[0, 1, 2, 3, 0, 1, 2, 3]"},
        {4, 4, "[0, 1, 2, 3, 0, 1, 2, 3]"}, {X, X, "[0, 1, 2, 3]"},          {1, X, "[0, 0, 1, 2, 3]"},
        {0, 3, "[0, 1, 2, 3, 3]"},
    };
    for (const Case &c : cases) {
        ov_obj_t l = range_list(4);       // a full 4-slot array ...
        ov_obj_t fence = T({I(1), I(2)}); // ... with a neighbour, so growing moves it
        ov_obj_subscr(l, S(Int(c.start), Int(c.stop)), l);
        EXPECT_EQ(repr(l), c.want) << c.start << ":" << c.stop;
        gc_keep_alive((void *)fence);
    }
    ov_obj_t l = range_list(4);
    ov_obj_t fence = T({I(1)});
    ov_obj_list_extend(l, l);
    EXPECT_EQ(repr(l), "[0, 1, 2, 3, 0, 1, 2, 3]");
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_INPLACE_ADD, l, l), l);
    EXPECT_EQ(repr(l), "[0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3]");
    gc_keep_alive((void *)fence);
}

TEST_F(List, InsertClampsTheIndex) {
    struct Case {
        int index;
        const char *want; // as python3, over list(range(5))
    } cases[] = {
        {-100, "['x', 0, 1, 2, 3, 4]"}, {-6, "['x', 0, 1, 2, 3, 4]"}, {-5, "['x', 0, 1, 2, 3, 4]"},
        {-1, "[0, 1, 2, 3, 'x', 4]"},   {0, "['x', 0, 1, 2, 3, 4]"},  {2, "[0, 1, 'x', 2, 3, 4]"},
        {5, "[0, 1, 2, 3, 4, 'x']"},    {6, "[0, 1, 2, 3, 4, 'x']"},  {100, "[0, 1, 2, 3, 4, 'x']"},
    };
    for (const Case &c : cases) {
        ov_obj_t l = range_list(5);
        call(l, "insert", {I(c.index), Q("x")});
        EXPECT_EQ(repr(l), c.want) << c.index;
    }
}

TEST_F(List, MethodsAndTheirErrors) {
    ov_obj_t l = L({I(1), I(2), I(1), Q("a")});
    EXPECT_EQ(call(l, "count", {I(1)}), I(2));
    EXPECT_EQ(call(l, "index", {I(1)}), I(0));
    EXPECT_EQ(call(l, "index", {I(1), I(1)}), I(2));
    EXPECT_EQ(call(l, "index", {I(1), I(-3), I(100)}), I(2));
    EXPECT_EQ(raise_text([&] { call(l, "index", {I(1), I(1), I(2)}); }), "ValueError: object not in sequence");
    EXPECT_EQ(raise_text([&] {
                  call(l, "index", {I(1), Q("a")});
              }),
              "TypeError: list indices must be integers, not str");

    call(l, "remove", {I(1)});
    EXPECT_EQ(repr(l), "[2, 1, 'a']");
    EXPECT_EQ(raise_text([&] { call(l, "remove", {I(7)}); }), "ValueError: object not in sequence");
    EXPECT_EQ(call(l, "pop"), Q("a"));
    EXPECT_EQ(call(l, "pop", {I(0)}), I(2));
    EXPECT_EQ(raise_text([&] { call(l, "pop", {I(5)}); }), "IndexError: index out of range");
    EXPECT_EQ(call(l, "pop", {I(-1)}), I(1));
    EXPECT_EQ(raise_text([&] { call(l, "pop"); }), "IndexError: pop from empty list");

    ov_obj_t r = range_list(5);
    call(r, "reverse");
    EXPECT_EQ(repr(r), "[4, 3, 2, 1, 0]");
    ov_obj_t c = call(r, "copy");
    EXPECT_NE(c, r);
    call(r, "append", {I(9)});
    EXPECT_EQ(repr(c), "[4, 3, 2, 1, 0]");
    call(c, "extend", {T({I(7), I(8)})});
    EXPECT_EQ(repr(c), "[4, 3, 2, 1, 0, 7, 8]");

    EXPECT_EQ(raise_text([&] { ov_obj_subscr(r, I(-7), OV_MARKER_OBJECT); }), "IndexError: index out of range");
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(r, Q("a"), OV_MARKER_OBJECT); }),
              "TypeError: list indices must be integers, not str");
    ov_obj_subscr(r, I(-1), I(5));
    EXPECT_EQ(ov_obj_subscr(r, I(5), OV_MARKER_OBJECT), I(5));
    EXPECT_EQ(raise_text([&] { ov_obj_hash(r); }), "TypeError: unhashable type: 'list'");
}

TEST_F(List, ConstructorAndIteration) {
    EXPECT_EQ(repr(make(&ov_type_list, {})), "[]");
    EXPECT_EQ(repr(make(&ov_type_list, {T({I(1), I(2)})})), "[1, 2]");
    EXPECT_EQ(raise_text([&] {
                  make(&ov_type_list, {I(1), I(2)});
              }),
              "TypeError: function expected at most 1 arguments, got 2");
    EXPECT_EQ(raise_text([&] { make(&ov_type_list, {I(1)}); }), "TypeError: 'int' object isn't iterable");

    // The iterator lives in the caller's buffer and sees items appended meanwhile.
    ov_obj_t l = L({I(1), I(2)});
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(l, &buf);
    EXPECT_EQ(it, ov_obj_from_ptr(&buf));
    EXPECT_EQ(ov_iternext(it), I(1));
    call(l, "append", {I(3)});
    EXPECT_EQ(ov_iternext(it), I(2));
    EXPECT_EQ(ov_iternext(it), I(3));
    EXPECT_EQ(ov_iternext(it), OV_ITER_DONE);
}

TEST_F(List, Operators) {
    struct Case {
        std::initializer_list<int> a, b;
        bool lt, le, eq, gt, ge; // as python3
    } cases[] = {
        {{}, {}, false, true, true, false, true},
        {{1, 2}, {1, 2, 3}, true, true, false, false, false},
        {{1, 3}, {1, 2, 3}, false, false, false, true, true},
        {{1, 2, 3}, {1, 2, 3}, false, true, true, false, true},
        {{2}, {1, 5}, false, false, false, true, true},
        {{}, {0}, true, true, false, false, false},
    };
    auto mk = [](std::initializer_list<int> v) {
        ov_obj_t l = ov_obj_new_list(0, nullptr);
        for (int i : v) {
            ov_obj_list_append(l, I(i));
        }
        return l;
    };
    for (const Case &c : cases) {
        ov_obj_t a = mk(c.a), b = mk(c.b);
        EXPECT_EQ(ov_binary_op(OV_BINARY_OP_LESS, a, b), ov_obj_new_bool(c.lt)) << repr(a) << repr(b);
        EXPECT_EQ(ov_binary_op(OV_BINARY_OP_LESS_EQUAL, a, b), ov_obj_new_bool(c.le)) << repr(a) << repr(b);
        EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, a, b), ov_obj_new_bool(c.eq)) << repr(a) << repr(b);
        EXPECT_EQ(ov_binary_op(OV_BINARY_OP_MORE, a, b), ov_obj_new_bool(c.gt)) << repr(a) << repr(b);
        EXPECT_EQ(ov_binary_op(OV_BINARY_OP_MORE_EQUAL, a, b), ov_obj_new_bool(c.ge)) << repr(a) << repr(b);
        EXPECT_EQ(ov_binary_op(OV_BINARY_OP_NOT_EQUAL, a, b), ov_obj_new_bool(!c.eq)) << repr(a) << repr(b);
    }
    ov_obj_t a = L({I(1), I(2)});
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, T({I(1), I(2)}), a), ov_const_false);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, a, T({I(1), I(2)})), ov_const_false);
    EXPECT_EQ(raise_text([&] { ov_binary_op(OV_BINARY_OP_LESS, a, I(1)); }),
              "TypeError: unsupported types for __lt__: 'list', 'int'");
    EXPECT_EQ(raise_text([&] { ov_binary_op(OV_BINARY_OP_ADD, L({}), T({})); }),
              "TypeError: unsupported types for __add__: 'list', 'tuple'");

    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_ADD, a, L({I(3)}))), "[1, 2, 3]");
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_MULTIPLY, a, I(3))), "[1, 2, 1, 2, 1, 2]");
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_MULTIPLY, I(2), a)), "[1, 2, 1, 2]");
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_MULTIPLY, L({I(1)}), I(-3))), "[]");
    ov_obj_t b = L({I(0)});
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_INPLACE_ADD, b, T({I(4), I(5)})), b);
    EXPECT_EQ(repr(b), "[0, 4, 5]");
    EXPECT_EQ(repr(a), "[1, 2]");
    // The repeated length is checked before anything is allocated: a byte
    // count beyond a machine int is an overflow, a merely huge one a MemoryError.
    EXPECT_EQ(raise_text([&] { ov_binary_op(OV_BINARY_OP_MULTIPLY, a, I(1 << 29)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(raise_text([&] { ov_binary_op(OV_BINARY_OP_MULTIPLY, L({I(1)}), I(1 << 29)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(
        raise_text([&] { ov_binary_op(OV_BINARY_OP_MULTIPLY, L({I(1)}), I(0x1FFFFFFF)); }).rfind("MemoryError", 0), 0u);
}

TEST_F(List, PrintsLikeATupleWithBrackets) {
    ov_obj_t l = L({I(1), Q("a"), L({}), T({I(2)})});
    EXPECT_EQ(repr(l), "[1, 'a', [], (2,)]");
    std::string out;
    ov_print_ext_t p = {{&out, append_to_string}, ",", ":"};
    ov_obj_print_helper(&p.base, L({I(1), L({I(2), I(3)})}), PRINT_JSON);
    EXPECT_EQ(out, "[1,[2,3]]");
}

// --- the sort ----------------------------------------------------------------------

// A value with a native __lt__ and __eq__ that count their calls and can
// run a hook (changing some list) on a chosen call.
struct probe_t {
    ov_obj_base_t base;
    ov_int_t value;
};
int g_lt_calls, g_eq_calls, g_hook_at;
ov_obj_t g_victim;
void (*g_hook)(ov_obj_t);
bool g_random_lt;
uint32_t g_seed;

uint32_t next_random() { return g_seed = g_seed * 1103515245u + 12345u; }

void run_hook(int calls) {
    if (g_hook != nullptr && calls == g_hook_at) {
        g_hook(g_victim);
    }
}

ov_obj_t probe_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs);
OV_DEFINE_CONST_OBJ_TYPE(probe_type, OV_QSTR_object, OV_TYPEBIT_EQ_ANY_TYPE, binary_op, probe_binary_op);

ov_int_t probe_value(ov_obj_t o) {
    return ov_obj_is_type(o, &probe_type) ? ((probe_t *)o)->value : ov_obj_small_int_value(o);
}

ov_obj_t probe_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op == OV_BINARY_OP_LESS) {
        run_hook(++g_lt_calls);
        if (g_random_lt) {
            return ov_obj_new_bool(next_random() & 0x10000);
        }
        return ov_obj_new_bool(probe_value(lhs) < probe_value(rhs));
    }
    if (op == OV_BINARY_OP_EQUAL) {
        run_hook(++g_eq_calls);
        return ov_obj_new_bool(probe_value(lhs) == probe_value(rhs));
    }
    return OV_NO_OBJECT;
}

ov_obj_t P(ov_int_t v) {
    probe_t *p = (probe_t *)m_malloc(sizeof(probe_t));
    p->base.type = &probe_type;
    p->value = v;
    return ov_obj_from_ptr(p);
}

void reset_probes() {
    g_lt_calls = g_eq_calls = g_hook_at = 0;
    g_hook = nullptr;
    g_victim = OV_NO_OBJECT;
    g_random_lt = false;
    g_seed = 12345;
}

// Grows the list until its array must move, or empties it (the array
// shrinks in place, freeing its tail).
void grow_hook(ov_obj_t l) {
    for (int i = 0; i < 100; ++i) {
        ov_obj_list_append(l, I(i));
    }
}
void clear_hook(ov_obj_t l) { ov_obj_list_clear(l); }
void append_hook(ov_obj_t l) { ov_obj_list_append(l, I(0)); }

// The values of a list of probes or small ints, in order.
std::vector<int> values(ov_obj_t l) {
    std::vector<int> v;
    for (size_t i = 0; i < as_list(l)->len; ++i) {
        v.push_back(probe_value(as_list(l)->items[i]));
    }
    return v;
}

int g_key_calls;
ov_obj_t counting_key(ov_obj_t x) {
    ++g_key_calls;
    run_hook(g_key_calls);
    return x;
}
OV_DEFINE_CONST_FUN_OBJ_1(counting_key_obj, counting_key);
ov_obj_t negate_key(ov_obj_t x) { return I(-ov_obj_small_int_value(x)); }
OV_DEFINE_CONST_FUN_OBJ_1(negate_key_obj, negate_key);
ov_obj_t raising_key(ov_obj_t x) {
    if (++g_key_calls == 7) {
        ov_raise_ValueError("key failed");
    }
    return x;
}
OV_DEFINE_CONST_FUN_OBJ_1(raising_key_obj, raising_key);

TEST_F(List, SortSmallCases) {
    struct Case {
        std::vector<int> in;
        bool reverse;
        std::vector<int> want;
    } cases[] = {
        {{}, false, {}},
        {{1}, false, {1}},
        {{2, 1}, false, {1, 2}},
        {{3, 1, 2}, false, {1, 2, 3}}, // looped forever with the scans testing before stepping
        {{3, 1, 2}, true, {3, 2, 1}},
        {{1, 2, 3}, false, {1, 2, 3}},
        {{5, 5, 5, 5}, false, {5, 5, 5, 5}},
        {{5, 5, 5, 5}, true, {5, 5, 5, 5}},
        {{2, 1, 2, 1, 2}, false, {1, 1, 2, 2, 2}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{0, 9, 1, 8, 2, 7}, true, {9, 8, 7, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        ov_obj_t l = ov_obj_new_list(0, nullptr);
        for (int v : c.in) {
            ov_obj_list_append(l, I(v));
        }
        call(l, "sort", {}, {{"reverse", ov_obj_new_bool(c.reverse)}});
        EXPECT_EQ(values(l), c.want);
    }
    ov_obj_t l = range_list(5);
    call(l, "sort", {}, {{"key", ov_obj_from_ptr(&negate_key_obj)}});
    EXPECT_EQ(repr(l), "[4, 3, 2, 1, 0]");

    EXPECT_EQ(raise_text([&] { call(l, "sort", {I(1)}); }), "TypeError: extra positional arguments given");
    EXPECT_EQ(raise_text([&] { call(l, "sort", {}, {{"cmp", N}}); }), "TypeError: unexpected keyword argument 'cmp'");
}

TEST_F(List, SortLargeRandomAndKeyCalls) {
    reset_probes();
    const int n = 10000;
    ov_obj_t l = ov_obj_new_list(0, nullptr);
    std::vector<int> want;
    for (int i = 0; i < n; ++i) {
        int v = (int)(next_random() >> 8) % 100000;
        ov_obj_list_append(l, P(v));
        want.push_back(v);
    }
    std::sort(want.begin(), want.end());
    call(l, "sort");
    EXPECT_EQ(values(l), want);
    RecordProperty("comparisons_for_10000_random_items", g_lt_calls);
    EXPECT_LT(g_lt_calls, 4 * n * 14); // n log n, not n squared

    // Descending, from a fresh random order, and the key is called once per item.
    for (size_t i = n - 1; i > 0; --i) {
        std::swap(as_list(l)->items[i], as_list(l)->items[next_random() % (i + 1)]);
    }
    g_key_calls = 0;
    call(l, "sort", {}, {{"key", ov_obj_from_ptr(&counting_key_obj)}, {"reverse", ov_const_true}});
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(values(l), want);
    EXPECT_EQ(g_key_calls, n);

    ov_obj_t mixed = L({I(1), Q("a")});
    // As in the reference, the later item is compared with the earlier one.
    EXPECT_EQ(raise_text([&] { call(mixed, "sort"); }), "TypeError: unsupported types for __lt__: 'str', 'int'");
}

// Comparisons that answer at random must still end, leaving a permutation.
TEST_F(List, SortEndsWhateverTheComparisonsAnswer) {
    reset_probes();
    g_random_lt = true;
    for (int n : {2, 3, 7, 100, 1000}) {
        ov_obj_t l = ov_obj_new_list(0, nullptr);
        for (int i = 0; i < n; ++i) {
            ov_obj_list_append(l, P(i));
        }
        call(l, "sort");
        std::vector<int> v = values(l);
        std::sort(v.begin(), v.end());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(v[i], i);
        }
    }
}

// A __lt__ or key function that changes the list being sorted changes only
// a stand-in array; the sort finishes on its own array, puts it back and
// reports the change.  An exception leaves a permutation of the items.
TEST_F(List, SortSurvivesChangesToTheList) {
    struct Case {
        void (*hook)(ov_obj_t);
        bool through_key;
    } cases[] = {{grow_hook, false}, {append_hook, false}, {grow_hook, true}, {append_hook, true}};
    for (const Case &c : cases) {
        reset_probes();
        g_key_calls = 0;
        ov_obj_t l = ov_obj_new_list(0, nullptr);
        for (int i = 0; i < 50; ++i) {
            ov_obj_list_append(l, P((i * 37) % 50));
        }
        ov_obj_t fence = T({I(0)});
        g_victim = l;
        g_hook = c.hook;
        g_hook_at = 5;
        std::string err = raise_text([&] {
            if (c.through_key) {
                call(l, "sort", {}, {{"key", ov_obj_from_ptr(&counting_key_obj)}});
            } else {
                call(l, "sort");
            }
        });
        EXPECT_EQ(err, "ValueError: list modified during sort");
        std::vector<int> v = values(l), want;
        for (int i = 0; i < 50; ++i) {
            want.push_back(i);
        }
        EXPECT_EQ(v, want); // sorted all the same
        gc_keep_alive((void *)fence);
    }

    reset_probes();
    g_key_calls = 0;
    ov_obj_t l = L({I(5), I(3), I(9), I(1), I(7), I(2), I(8), I(6)});
    EXPECT_EQ(raise_text([&] {
                  call(l, "sort", {}, {{"key", ov_obj_from_ptr(&raising_key_obj)}});
              }),
              "ValueError: key failed");
    std::vector<int> v = values(l);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9}));
}

// __eq__ that changes the list while index/count/remove walk it: the walk
// reads the array anew at every step and never past the current length.
TEST_F(List, SearchesSurviveChangesToTheList) {
    struct Case {
        const char *method;
        void (*hook)(ov_obj_t);
        int target;
        const char *want; // the result, or the error
    } cases[] = {
        // Emptied at the third comparison: the walk stops there.
        {"index", clear_hook, 30, "ValueError: object not in sequence"},
        {"count", clear_hook, 30, "0"},
        {"remove", clear_hook, 30, "ValueError: object not in sequence"},
        // Grown (its array moved) at the third comparison, which matches
        // probe 2; count then also meets the small int 2 that was appended.
        {"index", grow_hook, 2, "2"},
        {"count", grow_hook, 2, "2"},
        {"remove", grow_hook, 2, "None"},
    };
    for (const Case &c : cases) {
        reset_probes();
        ov_obj_t l = ov_obj_new_list(0, nullptr);
        for (int i = 0; i < 40; ++i) {
            ov_obj_list_append(l, P(i));
        }
        ov_obj_t fence = T({I(0)});
        g_victim = l;
        g_hook = c.hook;
        g_hook_at = 3;
        std::string got;
        std::string err = raise_text([&] { got = repr(call(l, c.method, {I(c.target)})); });
        EXPECT_EQ(err.empty() ? got : err, c.want) << c.method;
        gc_keep_alive((void *)fence);
    }
}

} // namespace
