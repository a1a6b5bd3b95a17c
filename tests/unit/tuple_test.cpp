// Tuples: the shared empty tuple, printing, length/truth/hash, item load
// through the index rules, and iteration in the caller's buffer.
#include <gtest/gtest.h>

#include <string>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Sink for ov_print_t: data is the std::string that was set as the printer's first member. It
// appends exactly len bytes, so str needs no terminator.
void append_to_string(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

std::string printed(ov_obj_t o, ov_print_kind_t kind = PRINT_REPR) {
    std::string out;
    ov_print_t print = {&out, append_to_string};
    ov_obj_print_helper(&print, o, kind);
    return out;
}

ov_obj_t I(ov_int_t v) { return ov_obj_new_small_int(v); }

class Tuple : public VmFixture {
  protected:
    // ItemLoad catches raised exceptions, so their set-up runs here, once the base fixture is
    // ready.
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
    }
};

TEST_F(Tuple, EmptyIsShared) {
    EXPECT_EQ(ov_obj_new_tuple(0, nullptr), ov_const_empty_tuple);
    ov_obj_t one = I(1);
    // A length of 0 alone decides: a valid items pointer still yields the shared tuple, not a new
    // object.
    EXPECT_EQ(ov_obj_new_tuple(0, &one), ov_const_empty_tuple);
    EXPECT_EQ(ov_obj_new_tuple_maybe(0, nullptr), ov_const_empty_tuple);
    ov_obj_tuple_del(ov_const_empty_tuple); // left alone
    EXPECT_EQ(ov_const_empty_tuple_obj.len, 0u);
}

TEST_F(Tuple, Printing) {
    // The cases below take prefixes of this array: length 1 gives (1,), length 2 adds 'value',
    // length 3 adds None.
    ov_obj_t items[] = {I(1), ov_obj_new_qstr(OV_QSTR_value), ov_const_none};
    ov_obj_t inner = ov_obj_new_tuple(1, items);
    ov_obj_t nested[] = {inner, ov_const_empty_tuple};
    struct Case {
        ov_obj_t t;
        ov_print_kind_t kind;
        const char *want;
    };
    const Case cases[] = {
        {ov_const_empty_tuple, PRINT_REPR, "()"},
        {inner, PRINT_REPR, "(1,)"},
        {ov_obj_new_tuple(2, items), PRINT_REPR, "(1, 'value')"},
        {ov_obj_new_tuple(3, items), PRINT_STR, "(1, 'value', None)"}, // items print as repr
        {ov_obj_new_tuple(2, nested), PRINT_REPR, "((1,), ())"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(printed(c.t, c.kind), c.want);
    }
    // JSON prints a list with the printer's separator.
    std::string out;
    // The separators have no spaces, so the expected text is "[1,2,true]" and not "[1, 2, true]".
    // The printer functions take the base member, which carries the sink.
    ov_print_ext_t json = {{&out, append_to_string}, ",", ":"};
    ov_obj_t jitems[] = {I(1), I(2), ov_const_true};
    ov_obj_print_helper(&json.base, ov_obj_new_tuple(3, jitems), PRINT_JSON);
    EXPECT_EQ(out, "[1,2,true]");
}

TEST_F(Tuple, LengthTruthAndHash) {
    ov_obj_t items[] = {I(3), ov_obj_new_qstr(OV_QSTR_value)};
    ov_obj_t a = ov_obj_new_tuple(2, items);
    ov_obj_t b = ov_obj_new_tuple(2, items);
    EXPECT_EQ(ov_obj_len(a), I(2));
    EXPECT_TRUE(ov_obj_is_true(a));
    EXPECT_FALSE(ov_obj_is_true(ov_const_empty_tuple));
    // The handles differ, so the equal hashes below must come from the contents and not from the
    // object's identity.
    EXPECT_NE(a, b);
    EXPECT_EQ(ov_obj_hash(a), ov_obj_hash(b)); // equal contents, equal hashes
    ov_obj_t swapped[] = {items[1], items[0]};
    // Length 1 takes just the first entry of swapped, so c is ('value',) and differs from a in
    // length as well as in its first item.
    ov_obj_t c = ov_obj_new_tuple(1, swapped);
    EXPECT_NE(ov_obj_hash(a), ov_obj_hash(c));
    EXPECT_TRUE(ov_obj_is_small_int(ov_obj_hash(ov_const_empty_tuple)));
}

TEST_F(Tuple, ItemLoad) {
    ov_obj_t items[] = {I(10), I(20), I(30)};
    // Static storage keeps t out of registers, so its value is sure after the non-local jump that
    // a raise makes back to nlr_push.
    static ov_obj_t t;
    t = ov_obj_new_tuple(3, items);
    EXPECT_EQ(ov_obj_subscr(t, I(0), OV_MARKER_OBJECT), I(10));
    // Negative indices count from the end: -1 + 3 = 2, the item 30. True then acts as index 1.
    EXPECT_EQ(ov_obj_subscr(t, I(-1), OV_MARKER_OBJECT), I(30));
    EXPECT_EQ(ov_obj_subscr(t, ov_const_true, OV_MARKER_OBJECT), I(20));
    // The value selects the operation: OV_MARKER_OBJECT loads, OV_NO_OBJECT deletes, and another
    // object such as I(5) is stored.
    struct Bad {
        ov_obj_t index, value;
        const ov_obj_type_t *type;
        const char *msg;
    };
    // For length 3, the indices 3 and -4 are the first ones outside the range on either side,
    // since -4 + 3 is still -1.
    static const Bad bad[] = {
        {I(3), OV_MARKER_OBJECT, &ov_type_IndexError, "index out of range"},
        {I(-4), OV_MARKER_OBJECT, &ov_type_IndexError, "index out of range"},
        {ov_const_none, OV_MARKER_OBJECT, &ov_type_TypeError, "tuple indices must be integers, not NoneType"},
        {I(0), I(5), &ov_type_TypeError, "'tuple' object doesn't support item assignment"},
        {I(0), OV_NO_OBJECT, &ov_type_TypeError, "'tuple' object doesn't support item deletion"},
    };
    static const Bad *cur;
    for (const Bad &c : bad) {
        cur = &c;
        nlr_buf_t nlr;
        // nlr_push returns 0 on the direct pass; a raise returns here a second time with a nonzero
        // result and the exception in nlr.ret_val. The direct pass must pop the buffer itself and
        // skip the checks, as ret_val holds no exception then.
        if (nlr_push(&nlr) == 0) {
            ov_obj_subscr(t, cur->index, cur->value);
            nlr_pop();
            ADD_FAILURE() << c.msg;
            continue;
        }
        EXPECT_EQ(ov_obj_get_type(nlr.ret_val), c.type);
        EXPECT_EQ(printed(nlr.ret_val, PRINT_STR), c.msg);
    }
    EXPECT_EQ(ov_obj_subscr(t, I(1), OV_MARKER_OBJECT), I(20)); // unchanged
}

TEST_F(Tuple, IterationInTheCallersBuffer) {
    ov_obj_t items[] = {I(1), I(2), I(3)};
    ov_obj_t t = ov_obj_new_tuple(3, items);
    ov_obj_iter_buf_t buf;
    const ov_obj_type_t *type = ov_obj_get_type(t);
    ov_obj_t it = OV_OBJ_TYPE_GET_SLOT(type, iter)(t, &buf);
    // The iterator lives in buf itself, so buf must outlast it.
    EXPECT_EQ(it, ov_obj_from_ptr(&buf));
    const ov_obj_type_t *it_type = ov_obj_get_type(it);
    ASSERT_TRUE(it_type->flags & OV_TYPEBIT_SELF_ITERATOR);
    ov_int_t sum = 0;
    int steps = 0;
    for (ov_obj_t x; (x = OV_OBJ_TYPE_GET_ITERNEXT(it_type)(it)) != OV_ITER_DONE; ++steps) {
        sum += ov_obj_small_int_value(x);
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(OV_OBJ_TYPE_GET_ITERNEXT(it_type)(it), OV_ITER_DONE); // stays done

    // Reusing buf overwrites the finished iterator, so it must not be used from here on.
    ov_obj_t empty_it = OV_OBJ_TYPE_GET_SLOT(type, iter)(ov_const_empty_tuple, &buf);
    EXPECT_EQ(OV_OBJ_TYPE_GET_ITERNEXT(it_type)(empty_it), OV_ITER_DONE);
}

TEST_F(Tuple, ItemsMayBeFilledByTheCreator) {
    // Null items with a nonzero length leave the slots at OV_NO_OBJECT. The creator fills them
    // through the pointer from ov_obj_tuple_get, which reaches the tuple's own storage, before the
    // tuple is printed.
    ov_obj_t t = ov_obj_new_tuple(2, nullptr);
    size_t len;
    ov_obj_t *items;
    ov_obj_tuple_get(t, &len, &items);
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(items[0], OV_NO_OBJECT);
    items[0] = I(5);
    items[1] = I(6);
    EXPECT_EQ(printed(t), "(5, 6)");
    EXPECT_EQ(ov_obj_get_type(t)->flags, 0x0800);
}

} // namespace
