// dict, OrderedDict, the views, set and frozenset through their C++ entry
// points and type slots: construction and the update rule, methods and
// their errors, read-only dictionaries, equality rules, operators, views,
// printing (repr and JSON) and iteration order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objdict.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Builds dicts and sets from small ints, interned strings and tuples, passes them to the object
// functions directly or through the slots of their types, and compares the result by object word,
// by repr or by sorted contents. Because binop and unop call the slot itself, an unsupported
// operation shows as OV_NO_OBJECT rather than as an exception. Errors leave the called code by a
// non-local jump, which raised_by catches for the two EXPECT_RAISES macros. Tests of slot order
// rely on small ints hashing to themselves.
ov_obj_t I(int v) { return ov_obj_new_small_int(v); }
// Interning gives equal text the same object word, so EXPECT_EQ on two such objects compares their
// contents.
ov_obj_t Q(const char *s) { return ov_obj_new_qstr(qstr_from_str(s)); }

// T({}) gives the empty tuple, used below as an update item that is too short.
ov_obj_t T(std::initializer_list<ov_obj_t> items) { return ov_obj_new_tuple(items.size(), items.begin()); }

// Runs f and returns what it raised, or OV_NO_OBJECT when it came back normally. The jump goes
// straight to nlr_push, so f should hold nothing whose destructor must run.
template <typename F>
ov_obj_t raised_by(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return OV_NO_OBJECT;
    }
    return nlr.ret_val;
}

std::string text_of(ov_obj_t s) {
    size_t len;
    const uint8_t *d = ov_obj_str_get_data(s, &len);
    return std::string((const char *)d, len);
}

// The raised exception must be of type t with the given message.
#define EXPECT_RAISES_MSG(t, msg, body)                                         \
    do {                                                                        \
        ov_obj_t exc_ = raised_by([&] { body; });                               \
        ASSERT_NE(exc_, OV_NO_OBJECT) << "nothing raised";                      \
        EXPECT_EQ(ov_obj_get_type(exc_), &(t));                                 \
        EXPECT_EQ(text_of(ov_obj_exception_get_value(exc_)), std::string(msg)); \
    } while (0)
// ... of type t whose argument is the value v (KeyError(key); None for no message).
#define EXPECT_RAISES_ARG(t, v, body)                      \
    do {                                                   \
        ov_obj_t exc_ = raised_by([&] { body; });          \
        ASSERT_NE(exc_, OV_NO_OBJECT) << "nothing raised"; \
        EXPECT_EQ(ov_obj_get_type(exc_), &(t));            \
        EXPECT_EQ(ov_obj_exception_get_value(exc_), (v));  \
    } while (0)

// Takes the length from n, so a printed piece needs no terminating NUL.
void append_to_string(void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }

// The printer carries a pointer to the local string, and each printed piece is appended to it
// through the callback.
std::string repr(ov_obj_t o) {
    std::string out;
    ov_print_t p = {&out, append_to_string};
    ov_obj_print_helper(&p, o, PRINT_REPR);
    return out;
}

// The JSON printer: a printer followed by its two separators.
struct json_print_t {
    // Has to stay the first member: json passes only &p.base, and the separators are found behind
    // it at the same address.
    ov_print_t base;
    const char *item_separator;
    const char *key_separator;
};
std::string json(ov_obj_t o, const char *item_sep, const char *key_sep) {
    std::string out;
    json_print_t p = {{&out, append_to_string}, item_sep, key_sep};
    ov_obj_print_helper(&p.base, o, PRINT_JSON);
    return out;
}

// Argument lists are initializer lists (stack arrays): nothing to leak when a call raises.
ov_obj_t make(const ov_obj_type_t *type, std::initializer_list<ov_obj_t> args, size_t n_kw = 0) {
    // args holds the positional arguments first and then name and value pairs, so each keyword
    // takes two places. With {pairs, x, 4} and n_kw 1, that leaves 3 - 2 = 1 positional argument.
    return OV_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size() - 2 * n_kw, n_kw, args.begin());
}
ov_obj_t binop(ov_binary_op_t op, ov_obj_t a, ov_obj_t b) {
    // Only the left operand's type is asked; there is no second try with the operands swapped and
    // no TypeError for an unsupported pair.
    return OV_OBJ_TYPE_GET_SLOT(ov_obj_get_type(a), binary_op)(op, a, b);
}
ov_obj_t unop(ov_unary_op_t op, ov_obj_t a) { return OV_OBJ_TYPE_GET_SLOT(ov_obj_get_type(a), unary_op)(op, a); }

std::vector<ov_obj_t> iterate(ov_obj_t o) {
    std::vector<ov_obj_t> out;
    // The iterator may live in this buffer, so the buffer has to last as long as the loop.
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(o, &buf);
    ov_obj_t item;
    // OV_ITER_DONE is a sentinel, not an item, and is tested before the value is used.
    while ((item = ov_iternext(it)) != OV_ITER_DONE) {
        out.push_back(item);
    }
    return out;
}

// The small ints of a set, sorted: contents without slot order.
std::vector<int> ints_of(ov_obj_t s) {
    std::vector<int> out;
    for (ov_obj_t o : iterate(s)) {
        // Every item must be a small int; the value is extracted without a check.
        out.push_back(ov_obj_small_int_value(o));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Stores the entries one by one in list order, so a repeated key keeps its last value, and an
// ordered dict prints in the order written in the test.
ov_obj_t dict_of(std::initializer_list<std::pair<ov_obj_t, ov_obj_t>> items, bool ordered = false) {
    ov_obj_t d = ordered ? make(&ov_type_ordereddict, {}) : ov_obj_new_dict(0);
    for (auto &kv : items) {
        ov_obj_dict_store(d, kv.first, kv.second);
    }
    return d;
}
// A frozenset is built as an ordinary set and gets its type changed afterwards, since both share
// the ov_obj_set_t layout. This is sound only while nobody else has seen the object.
ov_obj_t set_of(std::initializer_list<ov_obj_t> items, bool frozen = false) {
    ov_obj_t s = ov_obj_new_set(items.size(), items.begin());
    if (frozen) {
        ((ov_obj_set_t *)s)->base.type = &ov_type_frozenset;
    }
    return s;
}
// For methods with optional arguments, which take a count and an array; element 0 is the object
// itself, or the type for fromkeys.
ov_obj_t call2(ov_obj_t (*f)(size_t, const ov_obj_t *), std::initializer_list<ov_obj_t> args) {
    return f(args.size(), args.begin());
}

class DictSetTest : public VmFixture {
  protected:
    // Several tests build a whole table of containers before the first comparison, so the heap has
    // to hold them all together.
    size_t heap_bytes() const override { return 32768; }
};

// --- dict ----------------------------------------------------------------------------

TEST_F(DictSetTest, StoreLoadDeleteAndMissingKeys) {
    ov_obj_t d = ov_obj_new_dict(0);
    ov_obj_dict_store(d, Q("a"), I(1));
    ov_obj_dict_store(d, I(1), Q("one"));
    EXPECT_EQ(ov_obj_dict_get(d, Q("a")), I(1));
    EXPECT_EQ(ov_obj_dict_len(d), 2u);
    // {1: 'one'}[True] finds key 1; storing under True keeps the key 1.
    EXPECT_EQ(ov_obj_subscr(d, ov_const_true, OV_MARKER_OBJECT), Q("one"));
    // The third argument of ov_obj_subscr selects the operation: OV_MARKER_OBJECT loads,
    // OV_NO_OBJECT deletes, and an ordinary value is stored.
    ov_obj_subscr(d, ov_const_true, Q("uno"));
    // Looks at the key in the slot itself: True and 1 are equal, so only the stored object tells
    // whether the key was replaced.
    EXPECT_EQ(ov_map_lookup(ov_obj_dict_get_map(d), I(1), OV_MAP_LOOKUP)->key, I(1));
    EXPECT_EQ(ov_obj_dict_get(d, I(1)), Q("uno"));

    EXPECT_RAISES_ARG(ov_type_KeyError, Q("zz"), ov_obj_dict_get(d, Q("zz")));
    EXPECT_RAISES_ARG(ov_type_KeyError, I(7), ov_obj_subscr(d, I(7), OV_MARKER_OBJECT));
    ov_obj_subscr(d, Q("a"), OV_NO_OBJECT);
    // The entry was just deleted through the subscript form, so the second delete must fail and
    // leave the count at one.
    EXPECT_RAISES_ARG(ov_type_KeyError, Q("a"), ov_obj_dict_delete(d, Q("a")));
    EXPECT_EQ(ov_obj_dict_len(d), 1u);
    EXPECT_EQ(ov_obj_is_true(d), true);
    EXPECT_EQ(ov_obj_is_true(ov_obj_new_dict(3)), false);
    // Unhashable.
    EXPECT_NE(raised_by([&] { unop(OV_UNARY_OP_HASH, d); }), OV_NO_OBJECT);
}

TEST_F(DictSetTest, GetPopSetdefault) {
    ov_obj_t d = dict_of({{Q("a"), I(1)}});
    EXPECT_EQ(call2(ov_dict_get, {d, Q("a")}), I(1));
    // A get that misses adds nothing, unlike setdefault below, which stores its default.
    EXPECT_EQ(call2(ov_dict_get, {d, Q("b")}), ov_const_none);
    EXPECT_EQ(call2(ov_dict_get, {d, Q("b"), I(9)}), I(9));

    EXPECT_EQ(call2(ov_dict_setdefault, {d, Q("a"), I(5)}), I(1));
    // Without a default, None is stored under the key, not merely returned; it counts in the
    // length of 2 checked further down.
    EXPECT_EQ(call2(ov_dict_setdefault, {d, Q("b")}), ov_const_none);
    EXPECT_EQ(call2(ov_dict_setdefault, {d, Q("c"), I(3)}), I(3));
    EXPECT_EQ(ov_obj_dict_get(d, Q("c")), I(3));

    EXPECT_EQ(call2(ov_dict_pop, {d, Q("a")}), I(1));
    // The key is gone by now, so the default is returned; without one the same call raises
    // KeyError.
    EXPECT_EQ(call2(ov_dict_pop, {d, Q("a"), I(0)}), I(0));
    EXPECT_RAISES_ARG(ov_type_KeyError, Q("a"), call2(ov_dict_pop, {d, Q("a")}));
    EXPECT_EQ(ov_obj_dict_len(d), 2u);
    // The popped value does not linger in the table.
    ov_map_t *m = ov_obj_dict_get_map(d);
    // Walks the raw table, because no method shows a value left in an unused slot, and such a
    // value could keep its object alive. The remaining values are None and 3, so a 1 can only come
    // from the popped entry.
    for (size_t i = 0; i < m->alloc; ++i) {
        if (!ov_map_slot_is_filled(m, i)) {
            EXPECT_NE(m->table[i].value, I(1)) << "slot " << i;
        }
    }
}

TEST_F(DictSetTest, PopitemOrderAndEmpty) {
    // The last entry in insertion order first, for a dict of any size.
    for (int n : {3, 40}) {
        ov_obj_t d = ov_obj_new_dict(0);
        for (int i = 0; i < n; ++i) {
            // 7 shares no factor with 3 or 40, so each key from 0 to n - 1 comes up once. For 40
            // the keys run 0, 7, 14 and so on, so insertion order is not key order.
            ov_obj_dict_store(d, I((i * 7) % n), I(i));
        }
        // Key 0 was stored first, so this leaves a gap at the front, and the loop below stops
        // before i = 0.
        ov_obj_dict_delete(d, I(0));
        for (int i = n - 1; i > 0; --i) {
            // For n = 40 the first pop has i = 39 and key 273 % 40 = 33, so "(33, 39)" is
            // expected.
            EXPECT_EQ(repr(ov_dict_popitem(d)), "(" + std::to_string((i * 7) % n) + ", " + std::to_string(i) + ")");
        }
        EXPECT_RAISES_MSG(ov_type_KeyError, "pop from empty dict", ov_dict_popitem(d));
    }
    // Ordered: the last entry; iteration and printing follow insertion order.
    ov_obj_t od = dict_of({{I(3), I(30)}, {I(1), I(10)}, {I(2), I(20)}}, true);
    EXPECT_EQ(repr(od), "OrderedDict({3: 30, 1: 10, 2: 20})");
    EXPECT_EQ(repr(ov_dict_popitem(od)), "(2, 20)");
    EXPECT_EQ(iterate(od), (std::vector<ov_obj_t>{I(3), I(1)}));
    // A key stored after a pop goes to the end, behind the entries that are left.
    ov_obj_dict_store(od, I(9), I(90));
    EXPECT_EQ(repr(od), "OrderedDict({3: 30, 1: 10, 9: 90})");
    ov_dict_popitem(od);
    ov_dict_popitem(od);
    ov_dict_popitem(od);
    EXPECT_RAISES_MSG(ov_type_KeyError, "pop from empty dict", ov_dict_popitem(od));
}

TEST_F(DictSetTest, ConstructionAndUpdateForms) {
    ov_obj_t kw_args[] = {Q("x"), I(1), Q("y"), I(2)};
    // Four array elements, all of them keyword pairs, so there is no positional argument.
    ov_obj_t d = make(&ov_type_dict, {kw_args[0], kw_args[1], kw_args[2], kw_args[3]}, 2);
    EXPECT_EQ(ov_obj_dict_get(d, Q("y")), I(2));

    // Pairs from any iterable, then keywords last (they win).
    ov_obj_t pairs = T({T({I(1), I(2)}), T({Q("x"), I(3)})});
    // The pairs set x to 3 first and the keyword then replaces it with 4, so two entries result,
    // not three.
    d = make(&ov_type_dict, {pairs, Q("x"), I(4)}, 1);
    EXPECT_EQ(ov_obj_dict_len(d), 2u);
    EXPECT_EQ(ov_obj_dict_get(d, I(1)), I(2));
    EXPECT_EQ(ov_obj_dict_get(d, Q("x")), I(4));

    // Another dict: its entries; itself: nothing changes.
    ov_obj_t e = dict_of({{I(1), I(5)}, {I(6), I(7)}});
    ov_obj_t args[] = {d, e};
    ov_dict_update(2, args, nullptr);
    // d was {1: 2, 'x': 4}; the update replaces the value of key 1 and adds key 6, which makes
    // three entries.
    EXPECT_EQ(ov_obj_dict_get(d, I(1)), I(5));
    EXPECT_EQ(ov_obj_dict_len(d), 3u);
    ov_obj_t self_args[] = {d, d};
    // Source and target are the same table here, so the update must not grow it or lose entries
    // while walking it.
    ov_dict_update(2, self_args, nullptr);
    EXPECT_EQ(ov_obj_dict_len(d), 3u);

    // Keyword map (as a call passes it).
    ov_map_t kw;
    ov_map_init(&kw, 0);
    // Marked ordered before the first entry is added, so that entries are placed in insertion
    // order from the start.
    kw.is_ordered = 1;
    // The lookup returns the slot it has just added, and the caller fills in the value.
    ov_map_lookup(&kw, Q("z"), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(26);
    ov_dict_update(1, &d, &kw);
    EXPECT_EQ(ov_obj_dict_get(d, Q("z")), I(26));

    // Every item must give exactly two elements.
    for (ov_obj_t bad : {T({I(1), I(2), I(3)}), T({I(1)}), T({})}) {
        // A good pair comes first, so the error is found in the middle of the walk and not at its
        // first item. The bad items have three, one and no elements.
        ov_obj_t seq = T({T({I(8), I(9)}), bad});
        EXPECT_RAISES_MSG(ov_type_ValueError, "dict update sequence has wrong length", make(&ov_type_dict, {seq}));
    }
    // An argument that cannot be walked at all is a TypeError, whereas an item of the wrong length
    // is a ValueError.
    EXPECT_RAISES_MSG(ov_type_TypeError, "'int' object isn't iterable", make(&ov_type_dict, {I(5)}));
}

TEST_F(DictSetTest, FromkeysCopyClear) {
    // The repeated 'a' must end up as one entry.
    ov_obj_t keys = T({Q("a"), Q("b"), Q("a")});
    ov_obj_t d = call2(ov_dict_fromkeys, {ov_obj_from_ptr(&ov_type_dict), keys});
    EXPECT_EQ(ov_obj_get_type(d), &ov_type_dict);
    EXPECT_EQ(ov_obj_dict_len(d), 2u);
    EXPECT_EQ(ov_obj_dict_get(d, Q("a")), ov_const_none);
    EXPECT_EQ(ov_obj_dict_get(d, Q("b")), ov_const_none);
    // The first argument decides the type of the result, and the optional third one replaces None
    // as the value of every key.
    ov_obj_t od = call2(ov_dict_fromkeys, {ov_obj_from_ptr(&ov_type_ordereddict), T({I(2), I(1)}), I(0)});
    EXPECT_EQ(repr(od), "OrderedDict({2: 0, 1: 0})");
    EXPECT_TRUE(ov_obj_dict_get_map(od)->is_ordered);

    // A copy has the same type, flags, capacity and slot layout, and is independent.
    ov_obj_t src = dict_of({{I(7), I(1)}, {I(3), I(2)}, {I(5), I(3)}});
    ov_obj_t c = ov_dict_copy(src);
    ov_map_t *ms = ov_obj_dict_get_map(src), *mc = ov_obj_dict_get_map(c);
    EXPECT_EQ(mc->alloc, ms->alloc);
    EXPECT_EQ(mc->used, ms->used);
    EXPECT_EQ(mc->all_keys_are_qstrs, ms->all_keys_are_qstrs);
    // The copy needs a table of its own; sharing one would let the store below show up in the
    // source.
    EXPECT_NE(mc->table, ms->table);
    // Equal iteration order without sorting is what shows that the slot layout was taken over.
    EXPECT_EQ(iterate(c), iterate(src));
    ov_obj_dict_store(c, I(100), I(100));
    EXPECT_EQ(ov_obj_dict_len(src), 3u);
    EXPECT_EQ(ov_obj_get_type(ov_dict_copy(od)), &ov_type_ordereddict);

    ov_dict_clear(src);
    EXPECT_EQ(ov_obj_dict_len(src), 0u);
    EXPECT_EQ(repr(src), "{}");
    // A cleared dict must accept new entries again.
    ov_obj_dict_store(src, Q("k"), I(1));
    EXPECT_EQ(repr(src), "{'k': 1}");
}

TEST_F(DictSetTest, MoveToEnd) {
    ov_obj_t od = dict_of({{Q("a"), I(1)}, {Q("b"), I(2)}, {Q("c"), I(3)}}, true);
    ov_obj_t a1[] = {od, Q("a")};
    // Without a keyword map or a third argument, the entry goes to the end.
    ov_dict_move_to_end(2, a1, nullptr);
    EXPECT_EQ(repr(od), "OrderedDict({'b': 2, 'c': 3, 'a': 1})");
    // A false third argument moves the entry to the front: b, c, a becomes c, b, a.
    ov_obj_t a2[] = {od, Q("c"), ov_const_false};
    ov_dict_move_to_end(3, a2, nullptr);
    EXPECT_EQ(repr(od), "OrderedDict({'c': 3, 'b': 2, 'a': 1})");
    // last=False as a keyword.
    ov_map_t kw;
    ov_map_init(&kw, 0);
    kw.is_ordered = 1;
    ov_map_lookup(&kw, ov_obj_new_qstr(OV_QSTR_last), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ov_const_false;
    ov_obj_t a3[] = {od, Q("a")};
    ov_dict_move_to_end(2, a3, &kw);
    EXPECT_EQ(repr(od), "OrderedDict({'a': 1, 'c': 3, 'b': 2})");

    ov_obj_t a4[] = {od, Q("zz")};
    EXPECT_RAISES_ARG(ov_type_KeyError, Q("zz"), ov_dict_move_to_end(2, a4, nullptr));
    // The dict is empty, so the key is missing as well; the TypeError shows that the type is
    // checked before the key is looked up.
    ov_obj_t a5[] = {ov_obj_new_dict(0), Q("a")};
    EXPECT_RAISES_MSG(ov_type_TypeError, "self must be of type OrderedDict, not dict",
                      ov_dict_move_to_end(2, a5, nullptr));
}

// The entries are const data, so each changing call has to refuse before it writes to a slot.
const ov_rom_map_elem_t ro_table[] = {
    {OV_ROM_QSTR(OV_QSTR_keys), OV_ROM_INT(1)},
};
OV_DEFINE_CONST_DICT(ro_dict, ro_table);

TEST_F(DictSetTest, ReadOnlyDictRefusesEveryChange) {
    ov_obj_t ro = ov_obj_from_ptr(&ro_dict);
    EXPECT_EQ(ov_obj_dict_get(ro, ov_obj_new_qstr(OV_QSTR_keys)), I(1));
    EXPECT_TRUE(ov_obj_is_dict_or_ordereddict(ro));
    ov_obj_t k = ov_obj_new_qstr(OV_QSTR_keys);
    ov_obj_t other = dict_of({{I(1), I(1)}});
    ov_obj_t upd[] = {ro, other};
    // One array serves two calls: pop takes the first two elements and setdefault all three. The
    // key exists, so setdefault would change nothing on a normal dict, yet it has to raise here
    // too.
    ov_obj_t kv[] = {ro, k, I(2)};
    // The expected argument None means that the TypeError carries no message.
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_obj_dict_store(ro, Q("new"), I(1)));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_obj_subscr(ro, k, I(2)));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_obj_subscr(ro, k, OV_NO_OBJECT));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_dict_clear(ro));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_dict_popitem(ro));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_dict_pop(2, kv));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_dict_setdefault(3, kv));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, ov_dict_update(2, upd, nullptr));
    EXPECT_RAISES_ARG(ov_type_TypeError, ov_const_none, binop(OV_BINARY_OP_INPLACE_OR, ro, other));
    EXPECT_EQ(repr(ro), "{'keys': 1}");
    // Checks the table itself as well as the printed form, in case a refused call had already
    // written.
    EXPECT_EQ(ro_table[0].value, OV_ROM_INT(1));
}

TEST_F(DictSetTest, EqualityRules) {
    // The lambdas build a new dict on each call, so no case compares an object with itself.
    auto d1 = [] { return dict_of({{I(1), I(2)}, {I(3), I(4)}}); };
    auto od12 = [] { return dict_of({{I(1), I(2)}, {I(3), I(4)}}, true); };
    auto od21 = [] { return dict_of({{I(3), I(4)}, {I(1), I(2)}}, true); };
    // Order counts only when both sides are ordered. The slot of the left operand's type gives the
    // answer, so swapping a dict and an OrderedDict can change the result.
    const struct {
        ov_obj_t lhs, rhs;
        bool equal;
        const char *what;
    } cases[] = {
        {d1(), dict_of({{I(3), I(4)}, {I(1), I(2)}}), true, "same contents"},
        {d1(), dict_of({{I(1), I(2)}, {I(3), I(5)}}), false, "a value differs"},
        {d1(), dict_of({{I(1), I(2)}}), false, "sizes differ"},
        {od12(), od12(), true, "ordered, same order"},
        {od12(), od21(), false, "ordered, other order"},
        {od21(), d1(), true, "ordered left, dict right: contents"},
        {d1(), od12(), false, "dict left, ordered right"},
        {d1(), I(1), false, "not a dict"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(binop(OV_BINARY_OP_EQUAL, c.lhs, c.rhs), ov_obj_new_bool(c.equal)) << c.what;
    }
}

TEST_F(DictSetTest, OrOperators) {
    ov_obj_t a = dict_of({{I(1), I(1)}, {I(2), I(2)}});
    ov_obj_t b = dict_of({{I(2), I(20)}, {I(3), I(30)}});
    // The result is a new dict in which the right operand wins for a shared key: key 2 gets 20 but
    // keeps its place. The repr of a on the next lines shows that the left operand is untouched.
    ov_obj_t c = binop(OV_BINARY_OP_OR, a, b);
    EXPECT_EQ(repr(c), "{1: 1, 2: 20, 3: 30}");
    EXPECT_EQ(repr(a), "{1: 1, 2: 2}");
    // The in-place form must return the left object itself, because the interpreter stores the
    // result back under the same name.
    EXPECT_EQ(binop(OV_BINARY_OP_INPLACE_OR, a, b), a);
    EXPECT_EQ(repr(a), "{1: 1, 2: 20, 3: 30}");
    EXPECT_EQ(binop(OV_BINARY_OP_CONTAINS, a, I(3)), ov_const_true);
    EXPECT_EQ(binop(OV_BINARY_OP_CONTAINS, a, I(4)), ov_const_false);
    // Subtraction is not defined for dicts, and the slot says so by returning OV_NO_OBJECT without
    // raising.
    EXPECT_EQ(binop(OV_BINARY_OP_SUBTRACT, a, b), OV_NO_OBJECT);
}

TEST_F(DictSetTest, ViewsPrintIterateAndMeasure) {
    ov_obj_t d = dict_of({{Q("a"), I(1)}, {Q("b"), I(2)}});
    ov_obj_t keys = ov_dict_keys(d), values = ov_dict_values(d), items = ov_dict_items(d);
    // Slot order of the two names, whatever their hashes make it.
    std::vector<ov_obj_t> order = iterate(d);
    // ASSERT, because the next lines index both entries.
    ASSERT_EQ(order.size(), 2u);
    std::string k0 = repr(order[0]), k1 = repr(order[1]);
    std::string v0 = repr(ov_obj_dict_get(d, order[0])), v1 = repr(ov_obj_dict_get(d, order[1]));
    // The three views must follow the same order as the dict itself, so all expected strings are
    // built from one walk over it.
    EXPECT_EQ(repr(keys), "dict_keys([" + k0 + ", " + k1 + "])");
    EXPECT_EQ(repr(values), "dict_values([" + v0 + ", " + v1 + "])");
    EXPECT_EQ(repr(items), "dict_items([(" + k0 + ", " + v0 + "), (" + k1 + ", " + v1 + ")])");
    EXPECT_EQ(repr(d), "{" + k0 + ": " + v0 + ", " + k1 + ": " + v1 + "}");
    EXPECT_EQ(iterate(keys), order);
    std::vector<ov_obj_t> its = iterate(items);
    ASSERT_EQ(its.size(), 2u);
    // An items view yields a key and value tuple; the second one has to match the second key of
    // the plain walk.
    EXPECT_EQ(((ov_obj_tuple_t *)its[1])->items[0], order[1]);
    EXPECT_EQ(((ov_obj_tuple_t *)its[1])->items[1], ov_obj_dict_get(d, order[1]));

    // Live: length and truth follow the dictionary.
    EXPECT_EQ(unop(OV_UNARY_OP_LEN, values), I(2));
    // The views were made before this store and are not made again, so the new length shows that
    // they refer to the dict and hold no copy.
    ov_obj_dict_store(d, Q("c"), I(3));
    EXPECT_EQ(unop(OV_UNARY_OP_LEN, items), I(3));
    ov_dict_clear(d);
    EXPECT_EQ(unop(OV_UNARY_OP_BOOL, keys), ov_const_false);
    EXPECT_EQ(repr(keys), "dict_keys([])");

    // `in` on keys only; a values view hashes by identity, the others are unhashable.
    ov_obj_dict_store(d, Q("a"), I(1));
    EXPECT_EQ(binop(OV_BINARY_OP_CONTAINS, keys, Q("a")), ov_const_true);
    EXPECT_EQ(binop(OV_BINARY_OP_CONTAINS, values, I(1)), OV_NO_OBJECT);
    EXPECT_EQ(binop(OV_BINARY_OP_CONTAINS, items, Q("a")), OV_NO_OBJECT);
    // The same view object gives the same hash twice, while a second view of the same dict gives
    // another one.
    EXPECT_EQ(ov_obj_hash(values), ov_obj_hash(values));
    EXPECT_NE(ov_obj_hash(values), ov_obj_hash(ov_dict_values(d)));
    EXPECT_NE(raised_by([&] { unop(OV_UNARY_OP_HASH, keys); }), OV_NO_OBJECT);
    EXPECT_NE(raised_by([&] { unop(OV_UNARY_OP_HASH, items); }), OV_NO_OBJECT);
}

TEST_F(DictSetTest, PrintingForms) {
    EXPECT_EQ(repr(ov_obj_new_dict(0)), "{}");
    EXPECT_EQ(repr(dict_of({{I(1), I(2)}})), "{1: 2}");
    EXPECT_EQ(repr(dict_of({}, true)), "OrderedDict({})");
    EXPECT_EQ(repr(dict_of({{I(1), dict_of({{I(2), Q("x")}})}})), "{1: {2: 'x'}}");
    // Mixes a boolean and an int value, so that JSON's lower-case true is covered along with int
    // keys, which JSON has to print as quoted strings.
    ov_obj_t d = dict_of({{I(3), ov_const_true}, {I(1), I(2)}});
    // The separators are printed exactly as given, so the spaces here come from the arguments and
    // not from the printer.
    EXPECT_EQ(json(d, ", ", ": "), "{\"3\": true, \"1\": 2}");
    EXPECT_EQ(json(d, ",", ":"), "{\"3\":true,\"1\":2}");
    // An OrderedDict is plain braces in JSON.
    EXPECT_EQ(json(dict_of({{I(5), ov_const_none}}, true), ",", ":"), "{\"5\":null}");
}

TEST_F(DictSetTest, IterationSurvivesGrowth) {
    // Storing while iterating is not refused: the iterator re-reads the
    // table, so growth under it ends the walk cleanly.
    ov_obj_t d = dict_of({{I(0), I(0)}});
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(d, &buf);
    int steps = 0, next_key = 1;
    // The limit of 1000 steps turns an endless walk into a failed check instead of a hanging test.
    while (ov_iternext(it) != OV_ITER_DONE && steps < 1000) {
        ++steps;
        if (next_key < 40) {
            // Each step adds at most one key, so the table has to grow several times while the
            // iterator is in use.
            ov_obj_dict_store(d, I(next_key), I(next_key));
            ++next_key;
        }
    }
    EXPECT_LT(steps, 1000);
    // Key 0 and the keys 1 to 39 make 40, which is reached only if the walk takes at least 39
    // steps despite the growth.
    EXPECT_EQ(ov_obj_dict_len(d), 40u);
}

TEST_F(DictSetTest, MethodTables) {
    ov_map_t *dm = &OV_OBJ_TYPE_GET_SLOT(&ov_type_dict, locals_dict)->map;
    ov_map_t *om = &OV_OBJ_TYPE_GET_SLOT(&ov_type_ordereddict, locals_dict)->map;
    ov_map_t *sm = &OV_OBJ_TYPE_GET_SLOT(&ov_type_set, locals_dict)->map;
    ov_map_t *fm = &OV_OBJ_TYPE_GET_SLOT(&ov_type_frozenset, locals_dict)->map;
    // Both types share one table, so move_to_end can be looked up on a plain dict too; the method
    // itself refuses it, as the MoveToEnd test shows.
    EXPECT_EQ(dm, om);
    // These tables are fixed, so methods cannot be added or removed at run time.
    EXPECT_TRUE(dm->is_fixed && sm->is_fixed && fm->is_fixed);
    for (qstr q : {OV_QSTR_fromkeys, OV_QSTR_move_to_end, OV_QSTR_popitem, OV_QSTR___delitem__}) {
        EXPECT_NE(ov_map_lookup(dm, ov_obj_new_qstr(q), OV_MAP_LOOKUP), nullptr) << qstr_str(q);
    }
    for (qstr q : {OV_QSTR_add, OV_QSTR_symmetric_difference_update, OV_QSTR___contains__}) {
        EXPECT_NE(ov_map_lookup(sm, ov_obj_new_qstr(q), OV_MAP_LOOKUP), nullptr) << qstr_str(q);
    }
    EXPECT_NE(ov_map_lookup(fm, ov_obj_new_qstr(OV_QSTR_union), OV_MAP_LOOKUP), nullptr);
    // A frozenset must not offer any of these changing methods, so the lookup has to come back
    // empty.
    for (qstr q : {OV_QSTR_add, OV_QSTR_pop, OV_QSTR_update, OV_QSTR_intersection_update}) {
        EXPECT_EQ(ov_map_lookup(fm, ov_obj_new_qstr(q), OV_MAP_LOOKUP), nullptr) << qstr_str(q);
    }
}

// --- set and frozenset -------------------------------------------------------------------

TEST_F(DictSetTest, SetMethodsAndErrors) {
    // The repeated 2 is stored once.
    ov_obj_t s = make(&ov_type_set, {T({I(1), I(2), I(2), I(3)})});
    EXPECT_EQ(ov_obj_get_type(s), &ov_type_set);
    EXPECT_EQ(repr(s), "{1, 2, 3}");
    ov_obj_set_add(s, I(4));
    ov_obj_set_discard(s, I(1));
    // Discarding an item that is not there does nothing, whereas remove raises KeyError with that
    // item.
    ov_obj_set_discard(s, I(99));
    ov_obj_set_remove(s, I(2));
    EXPECT_RAISES_ARG(ov_type_KeyError, I(2), ov_obj_set_remove(s, I(2)));
    // 6 slots (4 would pass the load bound) [_, 1, 2, 3, 4, _] less 1 and 2:
    // pop takes the lowest slot first.
    EXPECT_EQ(repr(s), "{3, 4}");
    EXPECT_EQ(ov_obj_set_pop(s), I(3));
    EXPECT_EQ(ov_obj_set_pop(s), I(4));
    EXPECT_RAISES_MSG(ov_type_KeyError, "pop from empty set", ov_obj_set_pop(s));
    // The empty set prints as a call because {} would be an empty dict.
    EXPECT_EQ(repr(s), "set()");

    // The copy must stay a frozenset; falling back to a plain set would make it unhashable.
    ov_obj_t c = ov_obj_set_copy(set_of({I(5), I(6)}, true));
    EXPECT_EQ(ov_obj_get_type(c), &ov_type_frozenset);
    EXPECT_EQ(repr(c), "frozenset({5, 6})"); // 4 slots: 5 at 1, 6 at 2
    EXPECT_EQ(repr(make(&ov_type_frozenset, {})), "frozenset()");

    // Element 0 is the set to change, and the rest are sources of different kinds; a dict
    // contributes its keys, here 3.
    ov_obj_t upd[] = {s, T({I(1)}), set_of({I(2)}), dict_of({{I(3), I(0)}})};
    ov_obj_set_update(4, upd);
    EXPECT_EQ(repr(s), "{1, 2, 3}");
    ov_obj_set_clear(s);
    EXPECT_EQ(unop(OV_UNARY_OP_LEN, s), I(0));
    // The only argument is a keyword pair, so the positional count is 0 and the refusal comes from
    // the keyword alone.
    EXPECT_RAISES_MSG(ov_type_TypeError, "function doesn't take keyword arguments",
                      make(&ov_type_set, {Q("x"), I(1)}, 1));
}

TEST_F(DictSetTest, SetAlgebra) {
    // A new set for each case, so an operation that wrongly changed its operand could not disturb
    // the others.
    auto A = [] { return set_of({I(1), I(2), I(3)}); };
    ov_obj_t B = set_of({I(2), I(3), I(4)});
    // Shared by several cases on purpose; the check after the loop confirms that it still holds 1
    // and 2.
    ov_obj_t F12 = set_of({I(1), I(2)}, true);
    // Except for intersection, the result takes the type of the left operand, so F12 | B is a
    // frozenset and B | F12 a set. Difference takes several arguments: {1, 2, 3} less 1 and less 3
    // leaves {2}.
    const struct {
        ov_obj_t got;
        const ov_obj_type_t *type;
        std::vector<int> want;
    } cases[] = {
        {ov_obj_set_union(A(), B), &ov_type_set, {1, 2, 3, 4}},
        {ov_obj_set_union(A(), T({I(9)})), &ov_type_set, {1, 2, 3, 9}},
        {ov_obj_set_intersection(A(), B), &ov_type_set, {2, 3}},
        {call2(ov_obj_set_difference, {A(), B}), &ov_type_set, {1}},
        {call2(ov_obj_set_difference, {A(), T({I(1)}), T({I(3)})}), &ov_type_set, {2}},
        {ov_obj_set_symmetric_difference(A(), B), &ov_type_set, {1, 4}},
        // A repeated item in a non-set argument counts once.
        {ov_obj_set_symmetric_difference(A(), T({I(4), I(4)})), &ov_type_set, {1, 2, 3, 4}},
        {binop(OV_BINARY_OP_OR, A(), B), &ov_type_set, {1, 2, 3, 4}},
        {binop(OV_BINARY_OP_AND, A(), B), &ov_type_set, {2, 3}},
        {binop(OV_BINARY_OP_SUBTRACT, A(), B), &ov_type_set, {1}},
        {binop(OV_BINARY_OP_XOR, A(), B), &ov_type_set, {1, 4}},
        {binop(OV_BINARY_OP_OR, F12, B), &ov_type_frozenset, {1, 2, 3, 4}},
        {binop(OV_BINARY_OP_SUBTRACT, F12, B), &ov_type_frozenset, {1}},
        {binop(OV_BINARY_OP_OR, B, F12), &ov_type_set, {1, 2, 3, 4}},
        // The intersection is always a plain set.
        {binop(OV_BINARY_OP_AND, F12, set_of({I(2)})), &ov_type_set, {2}},
        {ov_obj_set_intersection(F12, T({I(2)})), &ov_type_set, {2}},
    };
    for (size_t i = 0; i < OV_ARRAY_SIZE(cases); ++i) {
        EXPECT_EQ(ov_obj_get_type(cases[i].got), cases[i].type) << "case " << i;
        EXPECT_EQ(ints_of(cases[i].got), cases[i].want) << "case " << i;
    }
    EXPECT_EQ(ints_of(F12), (std::vector<int>{1, 2}));
    EXPECT_EQ(ov_obj_set_isdisjoint(A(), T({I(7)})), ov_const_true);
    EXPECT_EQ(ov_obj_set_isdisjoint(A(), B), ov_const_false);
    // The methods accept any iterable, whereas the operators below want a set on both sides.
    EXPECT_EQ(ov_obj_set_issubset(set_of({I(2)}), T({I(2), I(5)})), ov_const_true);
    EXPECT_EQ(ov_obj_set_issubset(A(), B), ov_const_false);
    // The repeated 1 must not be counted twice, or the argument would seem to hold three items.
    EXPECT_EQ(ov_obj_set_issuperset(A(), T({I(1), I(1), I(3)})), ov_const_true);
    EXPECT_EQ(ov_obj_set_issuperset(A(), B), ov_const_false);
    // Right operand not a set: not supported by the operator (the dispatcher raises).
    EXPECT_EQ(binop(OV_BINARY_OP_OR, A(), T({I(2)})), OV_NO_OBJECT);
    EXPECT_EQ(binop(OV_BINARY_OP_LESS, A(), T({I(2)})), OV_NO_OBJECT);
    EXPECT_EQ(binop(OV_BINARY_OP_INPLACE_OR, A(), T({I(2)})), OV_NO_OBJECT);
}

TEST_F(DictSetTest, SetComparisons) {
    // same is a frozenset with the items of a in another order, so every comparison with it also
    // crosses the two types.
    ov_obj_t a = set_of({I(1), I(2)}), same = set_of({I(2), I(1)}, true), sup = set_of({I(1), I(2), I(3)});
    // LESS and MORE are strict, so they are false for equal contents, while the forms with EQUAL
    // are true.
    const struct {
        ov_binary_op_t op;
        ov_obj_t lhs, rhs;
        bool want;
    } cases[] = {
        {OV_BINARY_OP_LESS, a, sup, true},        {OV_BINARY_OP_LESS, a, same, false},
        {OV_BINARY_OP_LESS_EQUAL, a, same, true}, {OV_BINARY_OP_MORE, sup, a, true},
        {OV_BINARY_OP_MORE, a, same, false},      {OV_BINARY_OP_MORE_EQUAL, sup, a, true},
        {OV_BINARY_OP_MORE_EQUAL, a, sup, false}, {OV_BINARY_OP_EQUAL, a, same, true},
        {OV_BINARY_OP_EQUAL, a, sup, false},      {OV_BINARY_OP_CONTAINS, a, I(2), true},
        {OV_BINARY_OP_CONTAINS, a, I(3), false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(binop(c.op, c.lhs, c.rhs), ov_obj_new_bool(c.want)) << "op " << c.op;
    }
    // set == frozenset through generic equality, either way round.
    EXPECT_TRUE(ov_obj_equal(a, same));
    // Both directions are tried because generic equality may start with either operand's type.
    EXPECT_TRUE(ov_obj_equal(same, a));
}

TEST_F(DictSetTest, InPlaceOperators) {
    // Each case combines {1, 2} with {2, 3}: or gives {1, 2, 3}, and gives {2}, subtraction gives
    // {1} and xor gives {1, 3}.
    const struct {
        ov_binary_op_t op;
        std::vector<int> want;
    } cases[] = {
        {OV_BINARY_OP_INPLACE_OR, {1, 2, 3}},
        {OV_BINARY_OP_INPLACE_AND, {2}},
        {OV_BINARY_OP_INPLACE_SUBTRACT, {1}},
        {OV_BINARY_OP_INPLACE_XOR, {1, 3}},
    };
    for (auto &c : cases) {
        // A set changes in place and is returned ...
        ov_obj_t s = set_of({I(1), I(2)});
        EXPECT_EQ(binop(c.op, s, set_of({I(2), I(3)})), s);
        EXPECT_EQ(ints_of(s), c.want) << "op " << c.op;
        // ... a frozenset stays as it was and answers with a new object.
        ov_obj_t f = set_of({I(1), I(2)}, true);
        ov_obj_t r = binop(c.op, f, set_of({I(2), I(3)}));
        // A frozenset may be a dict key or be shared, so its in-place operators must not return or
        // change the original.
        EXPECT_NE(r, f);
        EXPECT_EQ(ints_of(r), c.want) << "op " << c.op;
        EXPECT_EQ(ints_of(f), (std::vector<int>{1, 2}));
    }
    // Update forms with the set itself.
    ov_obj_t s = set_of({I(1), I(2)});
    ov_obj_t self_args[] = {s, s};
    // Target and argument are one table, so removing items while walking the argument would change
    // the walk; the result must still be empty.
    ov_obj_set_difference_update(2, self_args);
    EXPECT_EQ(repr(s), "set()");
    s = set_of({I(1), I(2)});
    // Toggling items one by one in the table being walked could leave some behind, so this form
    // also needs care with itself as argument.
    ov_obj_set_symmetric_difference_update(s, s);
    EXPECT_EQ(repr(s), "set()");
    s = set_of({I(1), I(2), I(3)});
    // 9 is not in the set and must not be added; 2 is missing from the argument and goes.
    ov_obj_set_intersection_update(s, T({I(3), I(1), I(9)}));
    EXPECT_EQ(ints_of(s), (std::vector<int>{1, 3}));
    EXPECT_EQ(ov_obj_get_type(s), &ov_type_set);
}

TEST_F(DictSetTest, Hashing) {
    // Equal frozensets hash equal whatever their insertion order; a set is unhashable.
    ov_obj_t f1 = set_of({I(1), I(2), Q("x")}, true);
    ov_obj_t f2 = set_of({Q("x"), I(2), I(1)}, true);
    EXPECT_EQ(ov_obj_hash(f1), ov_obj_hash(f2));
    // The hash is a sum: the address of the type object plus the hash of each item, here 1, 2 and
    // the string's hash. Addition does not depend on order, which is why f1 and f2 agree.
    ov_int_t want = (ov_int_t)(uintptr_t)&ov_type_frozenset + 1 + 2 + (ov_int_t)qstr_hash(qstr_from_str("x"));
    EXPECT_EQ(ov_obj_hash(f1), ov_obj_new_small_int(want));
    // With no items to add, only the address of the type is left.
    EXPECT_EQ(ov_obj_hash(set_of({}, true)), ov_obj_new_small_int((ov_int_t)(uintptr_t)&ov_type_frozenset));
    EXPECT_NE(raised_by([&] { unop(OV_UNARY_OP_HASH, set_of({I(1)})); }), OV_NO_OBJECT);
    // So a frozenset can key a dict, and an equal one finds it.
    ov_obj_t d = dict_of({{f1, I(1)}});
    EXPECT_EQ(ov_obj_dict_get(d, f2), I(1));
    // The unhashable key has to be refused before a slot is taken, so the count below stays at
    // one.
    ov_obj_t exc = raised_by([&] { ov_obj_dict_store(d, set_of({I(1)}), I(2)); });
    EXPECT_NE(exc, OV_NO_OBJECT);
    EXPECT_EQ(ov_obj_dict_len(d), 1u);
}

TEST_F(DictSetTest, SetIterationFollowsSlots) {
    // Small ints hash to themselves: 17 slots place 20 at 3, 5 at 5, 1 at 1.
    ov_obj_t s = set_of({});
    ov_set_t *st = &((ov_obj_set_t *)s)->set;
    // Sets the slot count by hand before the first store, so that the positions can be worked out
    // in advance.
    ov_set_init(st, 17);
    for (int k : {20, 5, 1}) {
        ov_obj_set_store(s, I(k));
    }
    // 20 % 17 = 3, so the walk meets 1 at slot 1, 20 at slot 3 and 5 at slot 5. That is neither
    // insertion order nor sorted order.
    EXPECT_EQ(iterate(s), (std::vector<ov_obj_t>{I(1), I(20), I(5)}));
    EXPECT_EQ(repr(s), "{1, 20, 5}");
}

} // namespace
