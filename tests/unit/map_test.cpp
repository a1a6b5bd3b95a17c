// The map and set tables: the growth list, capacities reached by insertion,
// slot placement and the order it gives, probing past deleted slots and the
// rule that turns a deletion back into an empty slot, the interned-string
// fast path, ordered and fixed maps, and failures that must leave a table
// as it was (unhashable keys, no memory for a rehash).
#include <gtest/gtest.h>

#include <vector>

#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

ov_obj_t I(int v) { return ov_obj_new_small_int(v); }
ov_obj_t Q(const char *s) { return ov_obj_new_qstr(qstr_from_str(s)); }

// Run f; the exception it raised, or OV_NO_OBJECT.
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

ov_obj_t add(ov_map_t *m, ov_obj_t key, ov_obj_t value) {
    ov_map_elem_t *e = ov_map_lookup(m, key, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    e->value = value;
    return e->key;
}

// Keys of the live slots, in slot order.
std::vector<ov_obj_t> slot_keys(const ov_map_t &m) {
    std::vector<ov_obj_t> keys;
    for (size_t i = 0; i < m.alloc; ++i) {
        if (ov_map_slot_is_filled(&m, i)) {
            keys.push_back(m.table[i].key);
        }
    }
    return keys;
}

// A key type that counts how often it is hashed and compared; every
// instance hashes to 1 and equals nothing but itself.
int probe_hashes, probe_compares;
ov_obj_t probe_unary_op(ov_unary_op_t op, ov_obj_t self) {
    if (op == OV_UNARY_OP_HASH) {
        ++probe_hashes;
        return ov_obj_new_small_int(1);
    }
    return OV_NO_OBJECT;
}
ov_obj_t probe_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op == OV_BINARY_OP_EQUAL) {
        ++probe_compares;
        return ov_obj_new_bool(lhs == rhs);
    }
    return OV_NO_OBJECT;
}
OV_DEFINE_CONST_OBJ_TYPE(probe_type, OV_QSTR_object, OV_TYPEBIT_EQ_ANY_TYPE, unary_op, probe_unary_op, binary_op,
                         probe_binary_op);
const ov_obj_base_t probe_a = {&probe_type}, probe_b = {&probe_type};

class MapTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 32768; }
};

TEST(MapGrowth, SizeForRequest) {
    const struct {
        size_t request, size;
    } cases[] = {
        {0, 0},           {1, 2},     {2, 2},       {3, 4},         {12, 12},
        {13, 17},         {168, 223}, {3230, 4831}, {54907, 54907}, {54908, 82363}, // past the list: x + x/2, odd
        {100000, 150001},
    };
    for (auto c : cases) {
        EXPECT_EQ(ov_map_growth_size(c.request), c.size) << "request " << c.request;
    }
}

TEST_F(MapTest, GrowsOnlyWhenFullThroughTheList) {
    ov_map_t m;
    ov_map_init(&m, 0);
    std::vector<size_t> capacities;
    for (int k = 0; k < 37; ++k) {
        size_t before = m.alloc;
        add(&m, I(k), I(k));
        if (m.alloc != before) {
            EXPECT_EQ(m.used - 1, before) << "grew before the table was full";
            capacities.push_back(m.alloc);
        }
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{2, 4, 6, 8, 10, 12, 17, 23, 29, 37}));
    for (int k = 0; k < 37; ++k) {
        ov_map_elem_t *e = ov_map_lookup(&m, I(k), OV_MAP_LOOKUP);
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->value, I(k));
    }
}

// Entries stay in insertion order whatever the table's size (no index,
// one-byte and two-byte index cells), across deletions, growth and the
// rebuild that drops deleted entries; every key stays reachable.
TEST_F(MapTest, InsertionOrderAcrossDeletionGrowthAndRebuild) {
    for (int n : {6, 40, 300}) {
        for (bool ordered : {false, true}) {
            ov_map_t m;
            ov_map_init(&m, 0);
            m.is_ordered = ordered;
            std::vector<ov_obj_t> expect;
            auto key = [](int i) { return i % 2 ? I(i * 7919 % 100003) : Q(("k" + std::to_string(i)).c_str()); };
            for (int i = 0; i < n; ++i) {
                add(&m, key(i), I(i));
                expect.push_back(key(i));
            }
            for (int i = 0; i < n; i += 3) {
                ov_map_elem_t *e = ov_map_lookup(&m, key(i), OV_MAP_LOOKUP_REMOVE_IF_FOUND);
                ASSERT_NE(e, nullptr);
                EXPECT_FALSE(ov_map_slot_is_filled(&m, (size_t)(e - m.table)));
                EXPECT_EQ(e->value, I(i)); // handed out for the caller to read
                e->value = OV_NO_OBJECT;
                std::erase(expect, key(i));
            }
            // Enough new keys to force at least one rebuild.
            for (int i = n; i < 2 * n + 10; ++i) {
                add(&m, key(i), I(i));
                expect.push_back(key(i));
            }
            EXPECT_EQ(slot_keys(m), expect) << "n " << n;
            EXPECT_EQ(m.used, expect.size());
            for (int i = 0; i < 2 * n + 10; ++i) {
                ov_map_elem_t *e = ov_map_lookup(&m, key(i), OV_MAP_LOOKUP);
                if (i < n && i % 3 == 0) {
                    EXPECT_EQ(e, nullptr) << i;
                } else {
                    ASSERT_NE(e, nullptr) << i;
                    EXPECT_EQ(e->value, I(i));
                }
            }
            EXPECT_EQ(ov_map_lookup(&m, I(-1), OV_MAP_LOOKUP), nullptr);
            EXPECT_EQ(m.is_ordered, ordered);
            ov_map_deinit(&m);
        }
    }
}

// A table whose entries are used up by insertions and deletions is rebuilt
// at the same capacity when a quarter or more are dead, so a steady
// delete-and-insert loop neither grows the table nor fails to find keys.
TEST_F(MapTest, RebuildDropsDeadEntriesBeforeGrowing) {
    for (int n : {5, 97}) {
        ov_map_t m;
        ov_map_init(&m, 0);
        for (int i = 0; i < n; ++i) {
            add(&m, I(i), I(i));
        }
        size_t alloc = 0;
        for (int i = n; i < 50 * n; ++i) {
            if (i == 3 * n) {
                alloc = m.alloc; // settled after at most one growth
            }
            ov_map_lookup(&m, I(i - n), OV_MAP_LOOKUP_REMOVE_IF_FOUND)->value = OV_NO_OBJECT;
            add(&m, I(i), I(i));
        }
        EXPECT_EQ(m.alloc, alloc) << n;
        EXPECT_LE(m.alloc, ov_map_growth_size((size_t)n * 4 / 3 + 2));
        EXPECT_EQ(m.used, (size_t)n);
        EXPECT_EQ(slot_keys(m).front(), I(49 * n));
        EXPECT_EQ(ov_map_lookup(&m, I(50 * n - 1), OV_MAP_LOOKUP)->value, I(50 * n - 1));
        ov_map_deinit(&m);
    }
}

// Popping the last entry and moving entries keep the order and the index.
TEST_F(MapTest, LastEntryAndMoves) {
    for (int n : {4, 30}) {
        ov_map_t m;
        ov_map_init(&m, 0);
        std::vector<ov_obj_t> expect;
        for (int i = 0; i < n; ++i) {
            add(&m, I(i * 5), I(i));
            expect.push_back(I(i * 5));
        }
        ov_map_move_entry(&m, ov_map_lookup(&m, I(5), OV_MAP_LOOKUP), true);
        ov_map_move_entry(&m, ov_map_lookup(&m, I(10), OV_MAP_LOOKUP), false);
        std::erase(expect, I(5));
        std::erase(expect, I(10));
        expect.push_back(I(5));
        expect.insert(expect.begin(), I(10));
        EXPECT_EQ(slot_keys(m), expect);
        while (!expect.empty()) {
            ov_map_elem_t *e = ov_map_last(&m);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->key, expect.back());
            ov_map_remove_entry(&m, e);
            expect.pop_back();
            EXPECT_EQ(slot_keys(m), expect);
            for (ov_obj_t k : expect) {
                ASSERT_NE(ov_map_lookup(&m, k, OV_MAP_LOOKUP), nullptr);
            }
        }
        EXPECT_EQ(ov_map_last(&m), nullptr);
        ov_map_deinit(&m);
    }
}

TEST_F(MapTest, EqualKeyKeepsTheStoredKey) {
    ov_map_t m;
    ov_map_init(&m, 0);
    add(&m, I(1), Q("a"));
    EXPECT_EQ(add(&m, ov_const_true, Q("b")), I(1));
    EXPECT_EQ(m.used, 1u);
    EXPECT_EQ(ov_map_lookup(&m, I(1), OV_MAP_LOOKUP)->value, Q("b"));
}

TEST_F(MapTest, InternedFastPath) {
    ov_map_t m;
    ov_map_init(&m, 0);
    add(&m, Q("alpha"), I(1));
    add(&m, Q("beta"), I(2));
    ASSERT_TRUE(m.all_keys_are_qstrs);

    // A probe that is neither interned nor a str cannot be there: no hash, no comparison.
    probe_hashes = probe_compares = 0;
    EXPECT_EQ(ov_map_lookup(&m, ov_obj_from_ptr(&probe_a), OV_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ov_map_lookup(&m, ov_obj_from_ptr(&probe_a), OV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(probe_hashes + probe_compares, 0);

    // A str object equal to an interned key is found by equality, and is not
    // interned on the way.
    ov_obj_t late = ov_obj_new_str("tw_map_late_name", 16);
    ASSERT_FALSE(ov_obj_is_qstr(late));
    ov_obj_t late_q = Q("tw_map_late_name");
    add(&m, late_q, I(3));
    ov_map_elem_t *e = ov_map_lookup(&m, late, OV_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, late_q);
    EXPECT_TRUE(m.all_keys_are_qstrs);

    // Inserting another kind of key ends the fast path; from then on keys compare by equality.
    add(&m, ov_obj_from_ptr(&probe_a), I(4));
    EXPECT_FALSE(m.all_keys_are_qstrs);
    EXPECT_EQ(probe_hashes, 1);
    EXPECT_EQ(ov_map_lookup(&m, ov_obj_from_ptr(&probe_b), OV_MAP_LOOKUP), nullptr);
    EXPECT_GT(probe_compares, 0);
    ASSERT_NE(ov_map_lookup(&m, ov_obj_from_ptr(&probe_a), OV_MAP_LOOKUP), nullptr);

    // Clearing restores it.
    ov_map_clear(&m);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.table, nullptr);
}

const ov_rom_map_elem_t rom_table[] = {
    {OV_ROM_QSTR(OV_QSTR_keys), OV_ROM_INT(1)},
    {OV_ROM_QSTR(OV_QSTR_values), OV_ROM_INT(-2)},
    {OV_ROM_QSTR(OV_QSTR_items), OV_ROM_NONE},
};
OV_DEFINE_CONST_MAP(rom_map, rom_table);

TEST_F(MapTest, FixedTablesAreReadOnly) {
    ov_map_t wrapped;
    ov_map_init_fixed_table(&wrapped, OV_ARRAY_SIZE(rom_table), rom_table);
    for (ov_map_t *m : {&wrapped, (ov_map_t *)&rom_map}) {
        EXPECT_TRUE(m->is_fixed && m->is_ordered && m->all_keys_are_qstrs);
        EXPECT_EQ(m->used, 3u);
        EXPECT_EQ(m->alloc, 3u);
        EXPECT_EQ(ov_map_lookup(m, ov_obj_new_qstr(OV_QSTR_values), OV_MAP_LOOKUP)->value, I(-2));
        EXPECT_EQ(ov_map_lookup(m, ov_obj_new_qstr(OV_QSTR_items), OV_MAP_LOOKUP)->value, ov_const_none);
        EXPECT_EQ(ov_map_lookup(m, ov_obj_new_qstr(OV_QSTR_get), OV_MAP_LOOKUP), nullptr);
        for (auto kind : {OV_MAP_LOOKUP_ADD_IF_NOT_FOUND, OV_MAP_LOOKUP_REMOVE_IF_FOUND}) {
            ov_obj_t exc = raised_by([&] { ov_map_lookup(m, ov_obj_new_qstr(OV_QSTR_keys), kind); });
            ASSERT_NE(exc, OV_NO_OBJECT);
            EXPECT_EQ(ov_obj_get_type(exc), &ov_type_TypeError);
            EXPECT_EQ(ov_obj_exception_get_value(exc), ov_const_none); // no message
        }
        EXPECT_EQ(m->used, 3u);
    }
    // Deinit of a fixed map frees nothing and keeps its flags.
    ov_map_deinit(&wrapped);
    EXPECT_TRUE(wrapped.is_fixed);
    EXPECT_EQ(rom_table[0].value, OV_ROM_INT(1));
}

// A borrowed read-only table whose memory is filled anew at the same place
// is searched anew: nothing found in it before can answer wrongly.
TEST_F(MapTest, ReusedFixedTableIsNeverAnsweredFromBefore) {
    ov_map_elem_t elems[4] = {{Q("a"), I(1)}, {Q("b"), I(2)}, {Q("c"), I(3)}, {Q("d"), I(4)}};
    ov_map_t m;
    ov_map_init_fixed_table(&m, 4, (const ov_rom_map_elem_t *)elems);
    EXPECT_EQ(ov_map_lookup(&m, Q("c"), OV_MAP_LOOKUP), &elems[2]);
    EXPECT_EQ(ov_map_lookup(&m, Q("c"), OV_MAP_LOOKUP), &elems[2]);
    struct {
        std::vector<ov_obj_t> keys;
        size_t n;
        int expect;
    } cases[] = {
        {{Q("c"), Q("a"), Q("b"), Q("d")}, 4, 0},  // moved
        {{Q("a"), Q("b"), Q("x"), Q("d")}, 4, -1}, // gone
        {{Q("a"), Q("b"), Q("c"), Q("d")}, 2, -1}, // beyond a shorter table
        {{Q("a"), Q("b"), Q("c"), Q("d")}, 3, 2},  // back
    };
    for (auto &c : cases) {
        for (size_t i = 0; i < 4; ++i) {
            elems[i].key = c.keys[i];
        }
        ov_map_init_fixed_table(&m, c.n, (const ov_rom_map_elem_t *)elems);
        ov_map_elem_t *e = ov_map_lookup(&m, Q("c"), OV_MAP_LOOKUP);
        EXPECT_EQ(e, c.expect < 0 ? nullptr : &elems[c.expect]);
    }
}

TEST_F(MapTest, UnhashableKeyLeavesTheTableAlone) {
    ov_obj_t unhashable = ov_obj_new_dict(0);
    ov_map_t m;
    ov_map_init(&m, 0);
    ov_obj_t exc = raised_by([&] { ov_map_lookup(&m, unhashable, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
    ASSERT_NE(exc, OV_NO_OBJECT);
    EXPECT_EQ(ov_obj_get_type(exc), &ov_type_TypeError);
    EXPECT_EQ(m.alloc, 0u);

    add(&m, I(1), I(1));
    add(&m, I(2), I(2)); // full
    exc = raised_by([&] { ov_map_lookup(&m, unhashable, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
    EXPECT_NE(exc, OV_NO_OBJECT);
    EXPECT_EQ(m.alloc, 2u);
    EXPECT_EQ(m.used, 2u);
}

TEST_F(MapTest, NoMemoryForRehashKeepsEverything) {
    ov_map_t m;
    ov_map_init(&m, 0);
    // The map header lives here, on the machine stack, so the collector sees its table.
    int stored = 0;
    ov_obj_t exc = raised_by([&] {
        for (;; ++stored) {
            add(&m, I(stored), I(-stored));
        }
    });
    ASSERT_NE(exc, OV_NO_OBJECT);
    EXPECT_EQ(ov_obj_get_type(exc), &ov_type_MemoryError);
    ASSERT_GT(stored, 100);
    EXPECT_EQ(m.used, (size_t)stored);
    for (int k = 0; k < stored; ++k) {
        ov_map_elem_t *e = ov_map_lookup(&m, I(k), OV_MAP_LOOKUP);
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->value, I(-k));
    }
}

// --- sets ------------------------------------------------------------------------

TEST_F(MapTest, SetProbingGrowthAndRemoveFirst) {
    ov_set_t s;
    ov_set_init(&s, 0);
    for (int k : {7, 3, 5}) {
        EXPECT_EQ(ov_set_lookup(&s, I(k), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(k));
    }
    // Grown to 4 slots at the second item (2 of 2 would pass three quarters):
    // 7 -> 3, 3 -> 3 taken -> 0, 5 -> 1.
    ASSERT_EQ(s.alloc, 4u);
    EXPECT_EQ(s.table[0], I(3));
    EXPECT_EQ(s.table[1], I(5));
    EXPECT_EQ(s.table[3], I(7));
    EXPECT_EQ(ov_set_lookup(&s, ov_const_true, OV_MAP_LOOKUP), OV_NO_OBJECT);

    // Removing 3 leaves a marker; 5 is still found past it.
    ov_set_lookup(&s, I(3), OV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(s.table[0], OV_MARKER_OBJECT);
    EXPECT_EQ(ov_set_lookup(&s, I(5), OV_MAP_LOOKUP), I(5));

    // Kind 3 adds when absent (into the marker slot) and removes when present.
    ov_set_lookup(&s, I(11), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND); // 11 % 4 = 3 -> 0
    EXPECT_EQ(s.table[0], I(11));
    EXPECT_EQ(s.used, 3u);
    ov_set_lookup(&s, I(11), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(s.used, 2u);
    EXPECT_EQ(ov_set_lookup(&s, I(11), OV_MAP_LOOKUP), OV_NO_OBJECT);

    std::vector<ov_obj_t> popped;
    ov_obj_t item;
    while ((item = ov_set_remove_first(&s)) != OV_NO_OBJECT) {
        popped.push_back(item);
    }
    EXPECT_EQ(popped, (std::vector<ov_obj_t>{I(5), I(7)}));
    EXPECT_EQ(s.used, 0u);
    ov_set_clear(&s);
    EXPECT_EQ(s.alloc, 0u);

    // Live and deleted slots never pass three quarters, even under a steady
    // add-and-discard churn, so every miss meets a free slot.
    for (int k = 0; k < 13; ++k) {
        ov_set_lookup(&s, I(k * 31), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    EXPECT_EQ(s.alloc, 23u);
    for (int k = 13; k < 2000; ++k) {
        ov_set_lookup(&s, I(k * 31), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        ov_set_lookup(&s, I((k - 13) * 31), OV_MAP_LOOKUP_REMOVE_IF_FOUND);
        size_t taken = 0;
        for (size_t i = 0; i < s.alloc; ++i) {
            taken += s.table[i] != OV_NO_OBJECT;
        }
        ASSERT_LE(taken * 4, s.alloc * 3) << k;
    }
    EXPECT_EQ(s.used, 13u);
    ov_set_clear(&s);
}

} // namespace

namespace {

// A key whose equality test grows the map it is being looked up in, as a
// user __eq__ may: the lookup must go on in the new table, never the freed one.
ov_map_t *mutated_map;
int mutating_compares;
ov_obj_t mutating_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op != OV_BINARY_OP_EQUAL) {
        return OV_NO_OBJECT;
    }
    if (mutating_compares++ == 0) {
        for (int k = 100; k < 140; ++k) {
            ov_map_lookup(mutated_map, ov_obj_new_small_int(k), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ov_const_none;
        }
    }
    return ov_obj_new_bool(lhs == rhs);
}
ov_obj_t colliding_hash(ov_unary_op_t op, ov_obj_t) {
    return op == OV_UNARY_OP_HASH ? ov_obj_new_small_int(3) : OV_NO_OBJECT;
}
OV_DEFINE_CONST_OBJ_TYPE(mutating_type, OV_QSTR_object, OV_TYPEBIT_EQ_ANY_TYPE, unary_op, colliding_hash, binary_op,
                         mutating_binary_op);
const ov_obj_base_t mut_a = {&mutating_type}, mut_b = {&mutating_type};

} // namespace

TEST_F(MapTest, EqualityThatRebuildsTheTableRestartsTheProbe) {
    for (bool ordered : {false, true}) {
        ov_map_t m;
        ov_map_init(&m, 0);
        m.is_ordered = ordered;
        mutated_map = &m;
        mutating_compares = 0;
        add(&m, ov_obj_from_ptr(&mut_a), I(1));
        // Looking up b compares with a, which grows the table underneath.
        ov_map_elem_t *e = ov_map_lookup(&m, ov_obj_from_ptr(&mut_b), OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        e->value = I(2);
        EXPECT_EQ(m.used, 42u) << "ordered " << ordered;
        ov_map_elem_t *a = ov_map_lookup(&m, ov_obj_from_ptr(&mut_a), OV_MAP_LOOKUP);
        ov_map_elem_t *b = ov_map_lookup(&m, ov_obj_from_ptr(&mut_b), OV_MAP_LOOKUP);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->value, I(1));
        EXPECT_EQ(b->value, I(2));
        ov_map_deinit(&m);
    }
}
