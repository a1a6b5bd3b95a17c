// Interned strings: the hash, the built-in pools and their numbering,
// lookups, interning into run-time pools, and the length limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Checks string interning from the hash up to the pools that hold the strings. Pools are chained
// through prev, and ids run on from one to the next: the constant pool covers those below 217, the
// main pool continues up to OV_QSTRnumber_of, and names interned at run time follow. Tests that
// search for or add strings run on VmFixture, since the newest pool is reached through the VM
// state.
size_t hash_of(const char *s) { return qstr_compute_hash((const uint8_t *)s, strlen(s)); }

class Qstr : public VmFixture {};

} // namespace

TEST(QstrHash, KnownValuesAndRange) {
    EXPECT_EQ(hash_of(""), 5381u);
    EXPECT_EQ(hash_of("abc"), (size_t)(193409669u & 0xFFFF));
    // A string whose raw hash has zero low 16 bits is lifted to 1: search one.
    bool found_zero_case = false;
    for (int i = 0; i < 2000000 && !found_zero_case; ++i) {
        std::string s = "k" + std::to_string(i);
        uint32_t h = 5381;
        for (unsigned char c : s) {
            h = (h * 33) ^ c;
        }
        size_t got = hash_of(s.c_str());
        EXPECT_EQ(got, (h & 0xFFFF) == 0 ? 1u : (h & 0xFFFF));
        if ((h & 0xFFFF) == 0) {
            found_zero_case = true;
        }
    }
    EXPECT_TRUE(found_zero_case);
}

TEST(QstrPools, StaticNumberingIsFixed) {
    // Compiled-module files name these by number.
    EXPECT_EQ(OV_QSTR_, 1u);
    EXPECT_EQ(OV_QSTR___dir__, 2u);
    EXPECT_EQ(OV_QSTR__lt_module_gt_, 7u);
    EXPECT_EQ(OV_QSTR_ArithmeticError, 30u);
    EXPECT_EQ(OV_QSTR_zip, 165u);
    EXPECT_EQ(OV_QSTR___xor__, 216u);
    EXPECT_EQ(OV_QSTR_STATIC_COUNT, 217u);
    EXPECT_STREQ(qstr_str(3), "\n");
    EXPECT_STREQ(qstr_str(OV_QSTR_utf_hyphen_8), "utf-8");
    // Ids start at 1 but the length also counts slot 0, so the last id here is 216.
    EXPECT_EQ(ov_qstr_const_pool.len, 217u);
    EXPECT_EQ(ov_qstr_main_pool.total_prev_len, 217u);
    EXPECT_EQ(ov_qstr_main_pool.total_prev_len + ov_qstr_main_pool.len, (size_t)OV_QSTRnumber_of);
    // This is not the capacity, as the pool holds 217 entries. The run-time pools tested below
    // carry on the doubling: 10, 20, 40.
    EXPECT_EQ(ov_qstr_const_pool.alloc, 10u);
    EXPECT_EQ(ov_qstr_main_pool.alloc, 10u);
}

TEST_F(Qstr, EveryBuiltinIsFoundUnderItsOwnId) {
    for (qstr q = 1; q < OV_QSTRnumber_of; ++q) {
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        // Also proves that no text appears twice, since a lookup could return only one of the two
        // ids.
        ASSERT_EQ(qstr_find_strn((const char *)data, len), q) << qstr_str(q);
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash(data, len));
        EXPECT_EQ(qstr_len(q), len);
    }
    // Prefixes and extensions of pool strings are not found by accident.
    EXPECT_EQ(qstr_find_strn("__ad", 4), OV_QSTRnull);
    EXPECT_EQ(qstr_find_strn("__add__x", 8), OV_QSTRnull);
    EXPECT_EQ(qstr_find_strn("", 0), OV_QSTR_);
}

TEST_F(Qstr, InterningGrowsPoolsOfTwentyThenForty) {
    const qstr_pool_t *builtin = ov_state_ctx.roots.last_pool;
    qstr first = OV_QSTRnull;
    for (int i = 0; i < 21; ++i) {
        std::string name = "name_" + std::to_string(i);
        qstr q = qstr_from_str(name.c_str());
        if (i == 0) {
            first = q;
            EXPECT_EQ(q, (qstr)OV_QSTRnumber_of);
            EXPECT_EQ(ov_state_ctx.roots.last_pool->alloc, 20u);
        }
        EXPECT_EQ(q, first + i);
        EXPECT_EQ(qstr_from_str(name.c_str()), q); // interned once
        EXPECT_STREQ(qstr_str(q), name.c_str());
    }
    const qstr_pool_t *pool = ov_state_ctx.roots.last_pool;
    EXPECT_EQ(pool->alloc, 40u);
    EXPECT_EQ(pool->len, 1u);
    EXPECT_EQ(pool->prev->alloc, 20u);
    EXPECT_EQ(pool->prev->prev, builtin);
    // Interned names survive a collection: the pools are reached from the state.
    gc_collect();
    EXPECT_STREQ(qstr_str(first + 20), "name_20");
    EXPECT_EQ(qstr_find_strn("name_3", 6), first + 3);

    qstr_reset();
    EXPECT_EQ(qstr_find_strn("name_3", 6), OV_QSTRnull);
}

// Many run-time names over several pools, among them texts whose hashes
// collide: each is found under its own id, and near misses are not found.
TEST_F(Qstr, ManyNamesAreFoundThroughThePoolIndexes) {
    std::vector<qstr> ids;
    for (int i = 0; i < 700; ++i) {
        std::string name = "n" + std::to_string(i * 65536 % 7919) + "_" + std::to_string(i);
        ids.push_back(qstr_from_str(name.c_str()));
    }
    for (int i = 0; i < 700; ++i) {
        std::string name = "n" + std::to_string(i * 65536 % 7919) + "_" + std::to_string(i);
        ASSERT_EQ(qstr_find_strn(name.data(), name.size()), ids[i]) << name;
        std::string other = name + "x";
        EXPECT_EQ(qstr_find_strn(other.data(), other.size()), OV_QSTRnull);
    }
    // Texts with equal hashes: "Aa"/"BB"-style pairs for this hash are found by search.
    std::vector<std::pair<std::string, qstr>> same_hash;
    size_t target = qstr_compute_hash((const uint8_t *)"k0", 2);
    for (int i = 1; same_hash.size() < 3 && i < 3000000; ++i) {
        std::string t = "k" + std::to_string(i);
        if (qstr_compute_hash((const uint8_t *)t.data(), t.size()) == target) {
            same_hash.push_back({t, qstr_from_str(t.c_str())});
        }
    }
    ASSERT_EQ(same_hash.size(), 3u);
    EXPECT_EQ(qstr_find_strn("k0", 2), OV_QSTRnull);
    for (auto &[t, q] : same_hash) {
        EXPECT_EQ(qstr_find_strn(t.data(), t.size()), q);
    }
}

TEST_F(Qstr, LongestNameAndOneByteMore) {
    std::string ok(255, 'a');
    qstr q = qstr_from_strn(ok.data(), ok.size());
    EXPECT_EQ(qstr_len(q), 255u);

    std::string too_long(256, 'b');
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr_from_strn(too_long.data(), too_long.size());
        nlr_pop();
        FAIL() << "no exception";
    } else {
        EXPECT_TRUE(ov_obj_is_type(nlr.ret_val, &ov_type_RuntimeError) ||
                    ov_obj_get_type(nlr.ret_val) == &ov_type_RuntimeError);
    }
    // The refused name must leave no entry behind, and looking up a text of this length reports it
    // as not found instead of raising.
    EXPECT_EQ(qstr_find_strn(too_long.data(), too_long.size()), OV_QSTRnull);
}
