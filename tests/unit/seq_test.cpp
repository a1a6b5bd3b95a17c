// tuple (slices, operators, count/index), ov_obj_get_array, slice objects
// and slice binding, range (including bounds near the machine-integer
// limits), the fixed-size deque, and the iterator objects enumerate,
// filter, map, zip and reversed.  Expected values marked "as python3" were
// produced by Debian's /usr/bin/python3; the rest follow this system's rules.
#include <climits>

#include "py/objdeque.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "tests/unit/seq_helpers.h"

using namespace seqtest;

namespace {

// Each test starts from SeqFixture's SetUp, so it gets a fresh fixture with the 256 KiB heap
// request and the exception support already initialised, which raise_text needs.
class Seq : public SeqFixture {};

constexpr ov_obj_t N = ov_const_none;
// Because INT32_MIN stands for None here, no slice table can use it as a real bound. The range
// tables pass their start, stop and step straight to ov_obj_new_range, so there INT32_MIN is the
// plain number.
constexpr int X = INT32_MIN; // None in tables
ov_obj_t Int(int v) { return v == X ? N : I(v); }
// With c left out the step is None, as in a two-part slice a:b.
ov_obj_t S(int a, int b, int c = X) { return ov_obj_new_slice(Int(a), Int(b), Int(c)); }
// The third argument of ov_obj_subscr picks the operation: OV_MARKER_OBJECT loads, OV_NO_OBJECT
// deletes, and an ordinary value is stored. Tests call ov_obj_subscr directly for the last two.
ov_obj_t load(ov_obj_t o, ov_obj_t index) { return ov_obj_subscr(o, index, OV_MARKER_OBJECT); }
// Loads an attribute through the type's attr slot. OV_NO_OBJECT in dest[0] asks for a load, and
// the slot answers by overwriting it, so an attribute the slot does not handle comes back as
// OV_NO_OBJECT. The type must have an attr slot, as there is no check for one.
ov_obj_t attr(ov_obj_t o, qstr q) {
    ov_obj_t dest[2] = {OV_NO_OBJECT, OV_NO_OBJECT};
    OV_OBJ_TYPE_GET_SLOT(ov_obj_get_type(o), attr)(o, q, dest);
    return dest[0];
}

// --- tuple ----------------------------------------------------------------------------

TEST_F(Seq, TupleSlicesAndIndexing) {
    ov_obj_t t = T({I(0), I(1), I(2), I(3), I(4)});
    struct Case {
        // Negative bounds count from the end and are then clamped: for five items -2 becomes 3,
        // while -9 becomes -4 and then 0, which leaves nothing before the stop.
        int start, stop;
        const char *want; // as python3
    } cases[] = {{X, X, "(0, 1, 2, 3, 4)"}, {1, 3, "(1, 2)"}, {-2, X, "(3, 4)"}, {4, 1, "()"}, {X, -9, "()"}};
    for (const Case &c : cases) {
        EXPECT_EQ(repr(load(t, S(c.start, c.stop))), c.want) << c.start << ":" << c.stop;
    }
    // Compares the object itself, not its printed form: an empty result must be the one shared
    // empty tuple.
    EXPECT_EQ(load(t, S(4, 1)), ov_const_empty_tuple);
    EXPECT_EQ(repr(load(t, S(X, X, 2))), "(0, 2, 4)");
    // A negative step walks down from the start: index 3, then 1, and the next would be -1, which
    // is past the front.
    EXPECT_EQ(repr(load(t, S(3, X, -2))), "(3, 1)");
    EXPECT_EQ(raise_text([&] { load(t, S(X, X, 0)); }), "ValueError: slice step cannot be zero");
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(t, I(0), I(1)); }),
              "TypeError: 'tuple' object doesn't support item assignment");
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(t, S(0, 1), OV_NO_OBJECT); }),
              "TypeError: 'tuple' object doesn't support item deletion");

    EXPECT_EQ(call(t, "index", {I(2)}), I(2));
    // The search covers indexes 1 and 2 only, and the result is the position in the whole tuple,
    // not the offset from the start argument.
    EXPECT_EQ(call(t, "index", {I(2), I(1), I(3)}), I(2));
    // Searching from index 3 skips the only 2 in the tuple, so the value counts as absent.
    EXPECT_EQ(raise_text([&] { call(t, "index", {I(2), I(3)}); }), "ValueError: object not in sequence");
    EXPECT_EQ(call(T({I(1), I(2), I(1)}), "count", {I(1)}), I(2));
}

TEST_F(Seq, TupleOperators) {
    ov_obj_t a = T({I(1), I(2)});
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_ADD, a, T({I(3)}))), "(1, 2, 3)");
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_MULTIPLY, a, I(2))), "(1, 2, 1, 2)");
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_MULTIPLY, I(2), a)), "(1, 2, 1, 2)");
    // Zero and negative counts, and the sum of two empty tuples, all end in the shared empty
    // tuple, again checked by identity.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_MULTIPLY, a, I(0)), ov_const_empty_tuple);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_MULTIPLY, a, I(-5)), ov_const_empty_tuple);
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_ADD, T({}), T({})), ov_const_empty_tuple);
    // Two items repeated 2^29 times would be 2^30 items. The size must be refused as an overflow
    // before anything of a wrapped length is built.
    EXPECT_EQ(raise_text([&] { ov_binary_op(OV_BINARY_OP_MULTIPLY, a, I(1 << 29)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(raise_text([&] { ov_binary_op(OV_BINARY_OP_ADD, a, L({})); }),
              "TypeError: unsupported types for __add__: 'tuple', 'list'");

    struct Case {
        ov_binary_op_t op;
        // Operands are made by captureless lambdas, so each row builds its tuples when it runs,
        // not when the table is set up. They are built again for the failure text, which gtest
        // evaluates only on a mismatch.
        ov_obj_t (*a)();
        ov_obj_t (*b)();
        bool want; // as python3
    } cases[] = {
        {OV_BINARY_OP_LESS,
         [] {
             // When one tuple is a prefix of the other, the shorter one is the lesser.
             return T({I(1), I(2)});
         },
         [] {
             return T({I(1), I(2), I(3)});
         },
         true},
        {OV_BINARY_OP_MORE,
         [] {
             // The first differing item decides before the lengths do: 3 beats 2 at index 1,
             // although this tuple is shorter.
             return T({I(1), I(3)});
         },
         [] {
             return T({I(1), I(2), I(3)});
         },
         true},
        {OV_BINARY_OP_LESS_EQUAL, [] { return T({I(1)}); }, [] { return T({I(1)}); }, true},
        {OV_BINARY_OP_EQUAL,
         [] {
             return T({I(1), I(2)});
         },
         [] {
             return T({I(1), I(2)});
         },
         true},
        {OV_BINARY_OP_EQUAL,
         [] {
             // Equality between a tuple and a list is false even with equal items, and does not
             // raise. Ordering the same two types raises TypeError, as checked after the loop.
             return T({I(1), I(2)});
         },
         [] {
             return L({I(1), I(2)});
         },
         false},
        {OV_BINARY_OP_MORE_EQUAL, [] { return T({}); }, [] { return T({I(0)}); }, false},
        {OV_BINARY_OP_NOT_EQUAL, [] { return T({Q("a")}); }, [] { return T({Q("b")}); }, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ov_binary_op(c.op, c.a(), c.b()), ov_obj_new_bool(c.want)) << c.op << repr(c.a()) << repr(c.b());
    }
    EXPECT_EQ(raise_text([&] { ov_binary_op(OV_BINARY_OP_LESS, a, L({})); }),
              "TypeError: unsupported types for __lt__: 'tuple', 'list'");
    // Two separately built equal tuples must hash alike, or a dict could not find one by the
    // other.
    EXPECT_EQ(ov_obj_hash(T({I(1), Q("x")})), ov_obj_hash(T({I(1), Q("x")})));
    // Hashing a tuple hashes its items, so the error names the inner list, not the tuple.
    EXPECT_EQ(raise_text([&] { ov_obj_hash(T({L({})})); }), "TypeError: unhashable type: 'list'");
}

TEST_F(Seq, TupleConstructor) {
    ov_obj_t t = T({I(1), I(2)});
    EXPECT_EQ(make(&ov_type_tuple, {t}), t); // an exact tuple is shared
    EXPECT_EQ(make(&ov_type_tuple, {}), ov_const_empty_tuple);
    EXPECT_EQ(make(&ov_type_tuple, {L({})}), ov_const_empty_tuple);
    EXPECT_EQ(repr(make(&ov_type_tuple, {range_list(9)})), "(0, 1, 2, 3, 4, 5, 6, 7, 8)");
    EXPECT_EQ(raise_text([&] {
                  make(&ov_type_tuple, {t, t});
              }),
              "TypeError: function expected at most 1 arguments, got 2");
    // The keyword is refused even though the call has no positional argument to object to.
    EXPECT_EQ(raise_text([&] {
                  make(&ov_type_tuple, {}, {{"x", t}});
              }),
              "TypeError: function doesn't take keyword arguments");
}

TEST_F(Seq, GetArray) {
    size_t len;
    ov_obj_t *items;
    ov_obj_t t = T({I(1), I(2)});
    ov_obj_get_array(t, &len, &items);
    EXPECT_EQ(len, 2u);
    // The pointer must be the tuple's own storage, so no copy is made and a write through it would
    // change the tuple. The list below is held to the same rule.
    EXPECT_EQ(items, ((ov_obj_tuple_t *)t)->items);
    ov_obj_t l = L({I(3)});
    ov_obj_get_array(l, &len, &items);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(items, ((ov_obj_list_t *)l)->items);
    // The requested length equals the real one, so this returns without raising. The mismatch
    // case, 3 against 2, is at the end of the test.
    ov_obj_get_array_fixed_n(t, 2, &items);
    EXPECT_EQ(raise_text([&] { ov_obj_get_array(I(3), &len, &items); }),
              "TypeError: object 'int' isn't a tuple or list");
    // A range can be indexed and iterated, but it computes its items and has no array to hand out,
    // so it is refused like an int.
    EXPECT_EQ(raise_text([&] { ov_obj_get_array(ov_obj_new_range(0, 1, 1), &len, &items); }),
              "TypeError: object 'range' isn't a tuple or list");
    EXPECT_EQ(raise_text([&] { ov_obj_get_array_fixed_n(t, 3, &items); }),
              "ValueError: requested length 3 but object has length 2");
}

// --- slices -----------------------------------------------------------------------------

TEST_F(Seq, SliceIndicesAndFastBounds) {
    struct Case {
        // The fast bounds start from the indices() values. For a negative step the stop moves up
        // by one, so (4, -1, -1) gives 4 and 0. If the slice is empty the stop is then pulled to
        // the start: 3:1 gives 3 and 3, and with a negative step to start + 1, so 1:3:-1 gives 1
        // and 2.
        int start, stop, step, length;
        const char *want; // indices(): as python3
        int fast_start, fast_stop;
    } cases[] = {
        {X, X, -1, 5, "(4, -1, -1)", 4, 0},    {X, X, X, 5, "(0, 5, 1)", 0, 5},
        {-10, 10, X, 5, "(0, 5, 1)", 0, 5},    {3, -3, 2, 10, "(3, 7, 2)", 3, 7},
        {-1, X, -1, 0, "(-1, -1, -1)", -1, 0}, {X, X, -2, 7, "(6, -1, -2)", 6, 0},
        {10, -10, -3, 6, "(5, -1, -3)", 5, 0}, {2, 2, X, 4, "(2, 2, 1)", 2, 2},
        {-2, X, X, 1, "(0, 1, 1)", 0, 1},      {3, 1, X, 5, "(3, 1, 1)", 3, 3},
        {1, 3, -1, 5, "(1, 3, -1)", 1, 2},
    };
    for (const Case &c : cases) {
        ov_obj_t s = S(c.start, c.stop, c.step);
        EXPECT_EQ(repr(call(s, "indices", {I(c.length)})), c.want);
        ov_bound_slice_t b;
        bool step1 = ov_seq_get_fast_slice_indexes((size_t)c.length, s, &b);
        // The return value tells whether the step is 1, with None counting as 1. It does not tell
        // whether the slice is empty.
        EXPECT_EQ(step1, c.step == X || c.step == 1);
        EXPECT_EQ(b.start, c.fast_start) << c.want;
        EXPECT_EQ(b.stop, c.fast_stop) << c.want;
    }
    EXPECT_EQ(raise_text([&] { call(S(X, X, 0), "indices", {I(3)}); }), "ValueError: slice step cannot be zero");
}

TEST_F(Seq, SliceObject) {
    // A single argument is the stop, as with range, and the other two parts stay None.
    ov_obj_t s = make(&ov_type_slice, {I(3)});
    EXPECT_EQ(repr(s), "slice(None, 3, None)");
    // The constructor keeps its parts as given, so a string is accepted here and no conversion to
    // an integer takes place.
    EXPECT_EQ(repr(make(&ov_type_slice, {I(1), Q("a")})), "slice(1, 'a', None)");
    EXPECT_EQ(attr(s, OV_QSTR_stop), I(3));
    EXPECT_EQ(attr(s, OV_QSTR_start), N);
    EXPECT_EQ(attr(s, OV_QSTR_step), N);
    ov_obj_t dest[2] = {OV_MARKER_OBJECT, I(5)}; // a store is refused: the request stays
    OV_OBJ_TYPE_GET_SLOT(&ov_type_slice, attr)(s, OV_QSTR_stop, dest);
    EXPECT_EQ(dest[0], OV_MARKER_OBJECT);
    EXPECT_EQ(raise_text([&] { ov_obj_hash(s); }), "TypeError: unhashable type: 'slice'");
    EXPECT_EQ(raise_text([&] { make(&ov_type_slice, {}); }),
              "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raise_text([&] {
                  // Calls the slot with a type other than slice, as a subclass would. With no
                  // arguments given either, the error shows that the type is checked before the
                  // argument count.
                  OV_OBJ_TYPE_GET_SLOT(&ov_type_slice, make_new)
                  (&ov_type_list, 0, 0, nullptr);
              }),
              "NotImplementedError: Cannot subclass slice");
}

// The shared comparison over bytes (str and bytes use it): unsigned bytes,
// common prefix first, then the longer is the greater.
TEST_F(Seq, ByteSequenceComparison) {
    struct Case {
        const char *a, *b;
        // The row with 0xff against 0x01 would come out reversed if bytes were compared as signed
        // chars, since 0xff would be -1. Lengths come from strlen, so a row cannot contain a zero
        // byte.
        bool lt, le, eq, gt, ge; // as python3 over bytes
    } cases[] = {
        {"", "", false, true, true, false, true},        {"ab", "abc", true, true, false, false, false},
        {"abd", "abc", false, false, false, true, true}, {"b", "abc", false, false, false, true, true},
        {"abc", "abc", false, true, true, false, true},  {"\xff", "\x01", false, false, false, true, true},
    };
    const ov_binary_op_t ops[] = {OV_BINARY_OP_LESS, OV_BINARY_OP_LESS_EQUAL, OV_BINARY_OP_EQUAL, OV_BINARY_OP_MORE,
                                  OV_BINARY_OP_MORE_EQUAL};
    for (const Case &c : cases) {
        // Must stay in the same order as ops, since both are read with the same index.
        const bool want[] = {c.lt, c.le, c.eq, c.gt, c.ge};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(ov_seq_cmp_bytes(ops[i], (const uint8_t *)c.a, strlen(c.a), (const uint8_t *)c.b, strlen(c.b)),
                      want[i])
                << c.a << " " << c.b << " op " << ops[i];
        }
    }
}

// --- range -------------------------------------------------------------------------------

TEST_F(Seq, RangeLengthsNearTheLimits) {
    struct Case {
        ov_int_t start, stop, step;
        // Lengths need 64 bits: the full span from INT32_MIN to INT32_MAX has 2^32 - 1 items. With
        // a step of INT32_MAX the items are -2147483648, -1 and 2147483646, which makes 3.
        int64_t len; // as python3
    } cases[] = {
        {0, 10, 3, 4},
        {10, 0, -3, 4},
        {0, 0, 1, 0},
        {-5, 5, -1, 0},
        {2147483640, 2147483647, 5, 2},
        {INT32_MIN, INT32_MAX, 1, 4294967295LL},
        {INT32_MAX, INT32_MIN, -1, 4294967295LL},
        {INT32_MIN, INT32_MAX, INT32_MAX, 3},
        {0, 10, INT32_MAX, 1},
        {INT32_MAX, INT32_MIN, INT32_MIN, 2},
    };
    for (const Case &c : cases) {
        ov_obj_t r = ov_obj_new_range(c.start, c.stop, c.step);
        EXPECT_EQ(ov_obj_range_len((ov_obj_range_t *)r), c.len) << repr(r);
        EXPECT_EQ(ov_obj_is_true(r), c.len > 0);
    }
}

// Every step either yields an item or (until big integers exist) raises for
// an item beyond the small-int range; either way the walk must end after
// exactly len items instead of wrapping past the machine-int limit.
TEST_F(Seq, RangeIterationEndsAtTheLimits) {
    struct Case {
        // In the first row the items are 2147483640 and 2147483645, and adding 5 again would pass
        // INT32_MAX. A walk that wrapped there would see a value below the stop and go on. The
        // last row has step 0, which ov_obj_new_range accepts and which yields nothing, while the
        // range constructor raises for it.
        ov_int_t start, stop, step;
        int steps;
    } cases[] = {
        {2147483640, 2147483647, 5, 2},
        {INT32_MIN + 7, INT32_MIN, -5, 2},
        {0, INT32_MAX, 1 << 30, 2},
        {INT32_MAX - 1, INT32_MAX, INT32_MAX, 1},
        {1, 2, 0, 0},
    };
    for (const Case &c : cases) {
        ov_obj_t r = ov_obj_new_range(c.start, c.stop, c.step);
        ov_obj_iter_buf_t buf;
        ov_obj_t it = ov_getiter(r, &buf);
        int steps = 0;
        // The cap turns a walk that never ends into a failed count instead of a hung test. It must
        // stay above the largest expected step count.
        for (; steps < 10; ++steps) {
            // Reset on each round so that a raising call leaves no item from the round before.
            // Only a call that returns OV_ITER_DONE without raising ends the loop; a raise counts
            // as a step, so the iterator has to advance even then.
            ov_obj_t item = OV_NO_OBJECT;
            std::string err = raise_text([&] { item = ov_iternext(it); });
            if (err.empty() && item == OV_ITER_DONE) {
                break;
            }
        }
        EXPECT_EQ(steps, c.steps) << repr(r);
    }
    EXPECT_EQ(drain(make(&ov_type_range, {I(10), I(0), I(-3)})), "[10, 7, 4, 1]");
    EXPECT_EQ(drain(make(&ov_type_range, {I(3)})), "[0, 1, 2]");
}

TEST_F(Seq, RangeSubscriptionAndSlices) {
    ov_obj_t r = make(&ov_type_range, {I(10), I(0), I(-3)});
    EXPECT_EQ(load(r, I(1)), I(7));
    EXPECT_EQ(load(r, I(-1)), I(1));
    EXPECT_EQ(raise_text([&] { load(r, I(4)); }), "IndexError: index out of range");
    EXPECT_EQ(raise_text([&] { load(r, Q("a")); }), "TypeError: range indices must be integers, not str");
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(r, I(0), I(1)); }),
              "TypeError: 'range' object doesn't support item assignment");
    // The last index of a range longer than a machine int.
    ov_obj_t huge = ov_obj_new_range(INT32_MIN, INT32_MAX, 1);
    // Index -1 becomes 4294967294, and adding INT32_MIN gives 2147483646. That does not fit a
    // small int, so the values are compared with ov_obj_equal and not as object words.
    EXPECT_TRUE(ov_obj_equal(load(huge, I(-1)), ov_obj_new_int((ov_int_t)2147483646))); // a big int
    // The items are -2^31, -2^30, 0 and 2^30, so index -2 is the third one.
    EXPECT_EQ(load(ov_obj_new_range(INT32_MIN, INT32_MAX, 1 << 30), I(-2)), I(0));

    struct Case {
        ov_int_t start, stop, step;
        // Slice bounds are first resolved as indexes and then mapped to start + index * step. For
        // range(0, 10, 3) with -2::-1 the four items give index 2 and stop index -1, which become
        // 6 and -3, and the steps multiply to -3.
        int s_start, s_stop, s_step;
        const char *want; // as python3
    } cases[] = {
        {0, 10, 1, 2, 8, 2, "range(2, 8, 2)"},
        {0, 10, 1, X, X, -1, "range(9, -1, -1)"},
        {0, 20, 3, 1, -1, X, "range(3, 18, 3)"},
        {10, 0, -2, X, X, 2, "range(10, 0, -4)"},
        {0, 5, 1, 7, X, X, "range(5, 5)"},
        {0, 10, 3, -2, X, -1, "range(6, -3, -3)"},
        // python3: range(2147483640, 2147483650, 5); the stop is brought inside
        // the machine-int range with the same items.
        {2147483640, 2147483647, 5, X, X, X, "range(2147483640, 2147483646, 5)"},
        {INT32_MIN + 1, INT32_MAX, 1, X, X, -1, "range(2147483646, -2147483648, -1)"},
    };
    for (const Case &c : cases) {
        // The last row reverses all but one of the machine ints. Its stop, one below the first
        // item, is exactly INT32_MIN and still fits; one more item at the low end would push it
        // out of range, as in the refused case below.
        EXPECT_EQ(repr(load(ov_obj_new_range(c.start, c.stop, c.step), S(c.s_start, c.s_stop, c.s_step))), c.want);
    }
    // Where no machine-int step or stop gives the items, the slice is refused:
    // a step of 2^32 - 2, and the reversal of all 2^32 - 1 machine ints.
    EXPECT_EQ(raise_text([&] { load(ov_obj_new_range(INT32_MIN, INT32_MAX, INT32_MAX), S(X, X, 2)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(raise_text([&] { load(ov_obj_new_range(INT32_MIN, INT32_MAX, 1), S(X, X, -1)); }),
              "OverflowError: small int overflow");
}

TEST_F(Seq, RangeConstructionAndAttributes) {
    ov_obj_t r = make(&ov_type_range, {I(0), I(10), I(3)});
    EXPECT_EQ(repr(r), "range(0, 10, 3)");
    EXPECT_EQ(repr(make(&ov_type_range, {I(4)})), "range(0, 4)");
    EXPECT_EQ(ov_obj_len(r), I(4));
    EXPECT_FALSE(ov_obj_is_true(make(&ov_type_range, {I(0)})));
    EXPECT_EQ(attr(r, OV_QSTR_start), I(0));
    EXPECT_EQ(attr(r, OV_QSTR_stop), I(10));
    EXPECT_EQ(attr(r, OV_QSTR_step), I(3));
    EXPECT_EQ(raise_text([&] { make(&ov_type_range, {I(1), I(2), I(0)}); }), "ValueError: range step cannot be zero");
    EXPECT_EQ(raise_text([&] { make(&ov_type_range, {Q("a")}); }), "TypeError: can't convert str to int");
    EXPECT_EQ(raise_text([&] { make(&ov_type_range, {}); }),
              "TypeError: function missing 1 required positional arguments");
    // Only identity: two equal ranges are different values.
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_EQUAL, make(&ov_type_range, {I(2)}), make(&ov_type_range, {I(2)})),
              ov_const_false);
}

// --- deque --------------------------------------------------------------------------------

TEST_F(Seq, DequeOverwritesOrRefusesWhenFull) {
    // The second argument is the maximum length. Appending 1, 2, 3 to a deque of two drops the
    // oldest item, 1.
    ov_obj_t d = make(&ov_type_deque, {T({}), I(2)});
    for (int i = 1; i <= 3; ++i) {
        call(d, "append", {I(i)});
    }
    EXPECT_EQ(drain(d), "[2, 3]");
    call(d, "appendleft", {I(9)}); // the newest gives way
    EXPECT_EQ(drain(d), "[9, 2]");
    EXPECT_EQ(call(d, "pop"), I(2));
    EXPECT_EQ(call(d, "popleft"), I(9));
    EXPECT_FALSE(ov_obj_is_true(d));
    EXPECT_EQ(raise_text([&] { call(d, "pop"); }), "IndexError: empty");
    EXPECT_EQ(raise_text([&] { call(d, "popleft"); }), "IndexError: empty");
    ov_obj_deque_t *o = (ov_obj_deque_t *)d;
    // Popped slots must be emptied, since a value left in the ring would still be a reference and
    // could keep a dead object from being collected.
    for (size_t i = 0; i < o->alloc; ++i) {
        EXPECT_EQ(o->items[i], OV_NO_OBJECT);
    }

    // A third argument of 1 makes a full deque raise instead of dropping an item. Neither refused
    // call may change the contents, and filling from a too long iterable in the constructor raises
    // in the same way.
    ov_obj_t strict = make(&ov_type_deque, {L({I(1), I(2)}), I(2), I(1)});
    EXPECT_EQ(raise_text([&] { call(strict, "append", {I(3)}); }), "IndexError: full");
    EXPECT_EQ(raise_text([&] { call(strict, "appendleft", {I(0)}); }), "IndexError: full");
    EXPECT_EQ(drain(strict), "[1, 2]");
    EXPECT_EQ(raise_text([&] { make(&ov_type_deque, {range_list(3), I(2), I(1)}); }), "IndexError: full");

    // With a maximum length of 0 and no third argument, every item is dropped silently and the
    // deque stays empty.
    ov_obj_t zero = make(&ov_type_deque, {range_list(3), I(0)});
    EXPECT_EQ(ov_obj_len(zero), I(0));
}

TEST_F(Seq, DequeConstructionAndSubscription) {
    // The expected text is the bare type name because this exception carries no message.
    EXPECT_EQ(raise_text([&] { make(&ov_type_deque, {T({}), I(-1)}); }), "ValueError");
    // maxlen + 1 words would not be a byte count the allocator can be asked for.
    EXPECT_EQ(raise_text([&] {
                  make(&ov_type_deque, {T({}), I(OV_SMALL_INT_MAX)});
              }),
              "OverflowError: small int overflow");
    // Without a maxlen the ring grows instead of dropping items.
    ov_obj_t grows = make(&ov_type_deque, {T({})});
    for (int i = 0; i < 20; ++i) {
        call(grows, "append", {I(i)});
    }
    EXPECT_EQ(ov_obj_deque_len(grows), 20u);
    EXPECT_EQ(raise_text([&] {
                  make(&ov_type_deque, {T({}), I(1), I(0), I(0)});
              }),
              "TypeError: extra positional arguments given");

    ov_obj_t d = make(&ov_type_deque, {range_list(5), I(4)}); // ring wrapped: holds 1..4
    // Extending obeys the same limit as append: adding 5 and 6 to 1..4 pushes out 1 and 2.
    call(d, "extend", {T({I(5), I(6)})});
    EXPECT_EQ(drain(d), "[3, 4, 5, 6]");
    EXPECT_EQ(ov_obj_len(d), I(4));
    // Indexes count from the oldest item, wherever it lies in the ring, and negative ones count
    // back from the newest.
    EXPECT_EQ(load(d, I(0)), I(3));
    EXPECT_EQ(load(d, I(-1)), I(6));
    ov_obj_subscr(d, I(1), I(40));
    EXPECT_EQ(drain(d), "[3, 40, 5, 6]");
    EXPECT_EQ(raise_text([&] { load(d, I(4)); }), "IndexError: index out of range");
    EXPECT_EQ(raise_text([&] { ov_obj_subscr(d, I(0), OV_NO_OBJECT); }),
              "TypeError: 'deque' object doesn't support item deletion");

    // The iterator sees what is appended during the walk.
    ov_obj_t e = make(&ov_type_deque, {L({I(1)}), I(3)});
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(e, &buf);
    EXPECT_EQ(ov_iternext(it), I(1));
    call(e, "append", {I(2)});
    EXPECT_EQ(ov_iternext(it), I(2));
    EXPECT_EQ(ov_iternext(it), OV_ITER_DONE);
}

// --- iterator objects -----------------------------------------------------------------------

int g_calls;
// The argument is unpacked as a small int with no type check, so callers must pass small ints
// only. The same holds for add2.
ov_obj_t is_odd(ov_obj_t x) {
    ++g_calls;
    return ov_obj_new_bool(ov_obj_small_int_value(x) & 1);
}
OV_DEFINE_CONST_FUN_OBJ_1(is_odd_obj, is_odd);
ov_obj_t add2(ov_obj_t a, ov_obj_t b) { return I(ov_obj_small_int_value(a) + ov_obj_small_int_value(b)); }
OV_DEFINE_CONST_FUN_OBJ_2(add2_obj, add2);

TEST_F(Seq, EnumerateFilterMapZip) {
    EXPECT_EQ(drain(make(&ov_type_enumerate, {L({Q("a"), Q("b")})})), "[(0, 'a'), (1, 'b')]");
    EXPECT_EQ(drain(make(&ov_type_enumerate, {T({Q("a")})}, {{"start", I(-5)}})), "[(-5, 'a')]");
    EXPECT_EQ(raise_text([&] { make(&ov_type_enumerate, {}); }), "TypeError: 'iterable' argument required");

    ov_obj_t odd = ov_obj_from_ptr(&is_odd_obj);
    EXPECT_EQ(drain(make(&ov_type_filter, {odd, range_list(6)})), "[1, 3, 5]");
    // With None as the function the items are judged by their own truth, so 0, the empty tuple and
    // None fall out.
    EXPECT_EQ(drain(make(&ov_type_filter, {N, L({I(0), I(1), T({}), Q("x"), N, I(2)})})), "[1, 'x', 2]");

    ov_obj_t add = ov_obj_from_ptr(&add2_obj);
    // The walk stops at the shortest iterable: three sums, 0+10, 1+20 and 2+30, with 3 and 4 of
    // the list left unused.
    EXPECT_EQ(drain(make(&ov_type_map, {add, range_list(5), T({I(10), I(20), I(30)})})), "[10, 21, 32]");
    EXPECT_EQ(drain(make(&ov_type_map, {odd, T({I(3), I(4)})})), "[True, False]");
    // A function without any iterable is an error for map, while zip with no arguments below is
    // simply empty.
    EXPECT_EQ(raise_text([&] { make(&ov_type_map, {odd}); }),
              "TypeError: function missing 1 required positional arguments");

    EXPECT_EQ(drain(make(&ov_type_zip, {L({I(1), I(2), I(3)}), T({Q("a"), Q("b")})})), "[(1, 'a'), (2, 'b')]");
    EXPECT_EQ(drain(make(&ov_type_zip, {})), "[]");
    EXPECT_EQ(drain(make(&ov_type_zip, {range_list(2)})), "[(0,), (1,)]");

    // An exhausted iterator stays exhausted and pulls nothing more.
    g_calls = 0;
    // The single item is even, so the first ov_iternext calls is_odd once, rejects 2 and reaches
    // the end. The second must report the end without calling it again, which leaves the count at
    // 1.
    ov_obj_t f = make(&ov_type_filter, {odd, T({I(2)})});
    EXPECT_EQ(ov_iternext(f), OV_ITER_DONE);
    EXPECT_EQ(ov_iternext(f), OV_ITER_DONE);
    EXPECT_EQ(g_calls, 1);
    // Exact equality: the self-iterator bit must be set and no other flag with it.
    EXPECT_EQ(ov_obj_get_type(f)->flags, OV_TYPEBIT_SELF_ITERATOR);
}

TEST_F(Seq, Reversed) {
    EXPECT_EQ(drain(make(&ov_type_reversed, {range_list(4)})), "[3, 2, 1, 0]");
    EXPECT_EQ(drain(make(&ov_type_reversed, {T({})})), "[]");
    // The range holds 0, 3, 6 and 9, so reversal has to start from the last item, 9, and not from
    // the stop, 10.
    EXPECT_EQ(drain(make(&ov_type_reversed, {make(&ov_type_range, {I(0), I(10), I(3)})})), "[9, 6, 3, 0]");
    // An int is refused for having no length, so the argument's length is asked for when the
    // object is made, not at the first step of the walk.
    EXPECT_EQ(raise_text([&] { make(&ov_type_reversed, {I(3)}); }), "TypeError: object of type 'int' has no len()");
}

} // namespace
