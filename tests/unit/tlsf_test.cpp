// The TLSF allocator against a shadow model: random traces of malloc, free
// and realloc must keep blocks aligned, disjoint and intact, keep the
// structure sound after every step, fail only when no free block could fit,
// and coalesce back to one free block when everything is freed.
#include "lib/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

struct Block {
    void *ptr;
    size_t size;
    bool used;
};

std::vector<Block> walk(std::initializer_list<pool_t> pools) {
    std::vector<Block> out;
    for (pool_t p : pools)
        tlsf_walk_pool(
            p,
            [](void *ptr, size_t size, int used, void *user) {
                static_cast<std::vector<Block> *>(user)->push_back({ptr, size, used != 0});
            },
            &out);
    return out;
}

size_t largest_free(const std::vector<Block> &blocks) {
    size_t l = 0;
    for (const Block &b : blocks)
        if (!b.used) l = std::max(l, b.size);
    return l;
}

uint8_t pattern(uint8_t seed, size_t i) { return uint8_t(seed + i * 7); }

void fill(void *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t *>(p)[i] = pattern(seed, i);
}

bool intact(const void *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<const uint8_t *>(p)[i] != pattern(seed, i)) return false;
    return true;
}

// Memory for an instance: 8-aligned storage, indexable by bytes.
struct Arena {
    std::vector<uint64_t> words;
    explicit Arena(size_t bytes) : words((bytes + 7) / 8) {}
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(words.data()); }
};

struct Live {
    size_t req;   // bytes the caller asked for and filled
    uint8_t seed; // fill pattern
};

// Everything the shadow knows must match what the pools say.
void expect_consistent(tlsf_t t, pool_t a, pool_t b, const std::map<uintptr_t, Live> &live) {
    ASSERT_EQ(tlsf_check(t), 0);
    std::vector<Block> blocks = walk({a, b});
    size_t used = 0;
    const Block *prev = nullptr;
    for (const Block &blk : blocks) {
        if (prev && tlsf_pool_contains(a, prev->ptr) == tlsf_pool_contains(a, blk.ptr)) {
            ASSERT_LT(static_cast<uint8_t *>(prev->ptr) + prev->size, static_cast<uint8_t *>(blk.ptr))
                << "blocks overlap or touch without a header";
            ASSERT_FALSE(!prev->used && !blk.used) << "adjacent free blocks were not coalesced";
        }
        prev = &blk;
        if (!blk.used) continue;
        ++used;
        auto it = live.find(reinterpret_cast<uintptr_t>(blk.ptr));
        ASSERT_NE(it, live.end()) << "pool has a used block the caller never got";
        ASSERT_EQ(reinterpret_cast<uintptr_t>(blk.ptr) % 8, 0u);
        ASSERT_EQ(tlsf_block_size(blk.ptr), blk.size);
        ASSERT_GE(blk.size, it->second.req);
    }
    ASSERT_EQ(used, live.size()) << "a live block is missing from the pools";
}

size_t pick_size(std::mt19937 &rng) {
    unsigned kind = rng() % 100;
    if (kind < 2) return 0;
    if (kind < 42) return 1 + rng() % 64;
    if (kind < 77) return 65 + rng() % 960;
    if (kind < 97) return 1025 + rng() % 7168;
    return 8193 + rng() % 32000;
}

class TlsfTrace : public ::testing::TestWithParam<unsigned> {};

TEST_P(TlsfTrace, MatchesShadowModel) {
    Arena mem_a(96 * 1024), mem_b(32 * 1024);
    tlsf_t t = tlsf_create_with_pool(mem_a.bytes(), 96 * 1024, 0x70000);
    ASSERT_NE(t, nullptr);
    pool_t a = tlsf_get_pool(t);
    pool_t b = tlsf_add_pool(t, mem_b.bytes(), 32 * 1024);
    ASSERT_NE(b, nullptr);

    std::mt19937 rng(GetParam());
    std::map<uintptr_t, Live> live;
    uint8_t next_seed = 1;
    unsigned failures = 0;

    auto random_live = [&]() {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        return it;
    };

    for (int step = 0; step < 4000; ++step) {
        unsigned op = rng() % 100;
        // Free more often when crowded so the trace keeps visiting both ends.
        unsigned free_share = live.size() > 40 ? 55 : 30;
        if (op < free_share && !live.empty()) {
            auto it = random_live();
            void *p = reinterpret_cast<void *>(it->first);
            ASSERT_TRUE(intact(p, it->second.req, it->second.seed)) << "step " << step;
            tlsf_free(t, p);
            live.erase(it);
        } else if (op < free_share + 20 && !live.empty()) {
            auto it = random_live();
            void *p = reinterpret_cast<void *>(it->first);
            Live old = it->second;
            size_t want = pick_size(rng);
            void *q = tlsf_realloc(t, p, want);
            if (want == 0) {
                ASSERT_EQ(q, nullptr);
                live.erase(it);
            } else if (!q) {
                ++failures;
                ASSERT_TRUE(intact(p, old.req, old.seed)) << "failed realloc harmed the block, step " << step;
            } else {
                ASSERT_TRUE(intact(q, std::min(old.req, want), old.seed)) << "realloc lost contents, step " << step;
                live.erase(it);
                fill(q, want, next_seed);
                live[reinterpret_cast<uintptr_t>(q)] = {want, next_seed++};
            }
        } else {
            size_t want = pick_size(rng);
            size_t fit = tlsf_fit_size(t, largest_free(walk({a, b})));
            void *p = tlsf_malloc(t, want);
            if (!p) {
                ++failures;
                ASSERT_GT(want, fit) << "a request within the fit size failed, step " << step;
            } else {
                ASSERT_EQ(live.count(reinterpret_cast<uintptr_t>(p)), 0u);
                fill(p, want, next_seed);
                live[reinterpret_cast<uintptr_t>(p)] = {want, next_seed++};
            }
        }
        ASSERT_NO_FATAL_FAILURE(expect_consistent(t, a, b, live)) << "step " << step;
    }
    EXPECT_GT(failures, 0u) << "the trace never ran the pools dry";

    for (auto &[addr, l] : live) {
        ASSERT_TRUE(intact(reinterpret_cast<void *>(addr), l.req, l.seed));
        tlsf_free(t, reinterpret_cast<void *>(addr));
    }
    live.clear();
    ASSERT_NO_FATAL_FAILURE(expect_consistent(t, a, b, live));
    EXPECT_EQ(walk({a}).size(), 1u);
    EXPECT_EQ(walk({b}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TlsfTrace, ::testing::Values(1u, 7u, 42u, 20240601u));

// Fill the pool with requests of one pattern until it refuses, then free in
// random order: the refusals are clean, the space comes back, and freeing
// everything leaves the single block the pool started with.
struct DryCase {
    const char *name;
    size_t lo, hi; // request sizes drawn from [lo, hi]
};

void PrintTo(const DryCase &c, std::ostream *os) { *os << c.name; }

class TlsfDry : public ::testing::TestWithParam<DryCase> {};

TEST_P(TlsfDry, RunsDryAndRecovers) {
    const DryCase &c = GetParam();
    Arena mem(64 * 1024);
    tlsf_t t = tlsf_create_with_pool(mem.bytes(), 64 * 1024, 64 * 1024);
    ASSERT_NE(t, nullptr);
    pool_t pool = tlsf_get_pool(t);
    std::vector<Block> initial = walk({pool});
    ASSERT_EQ(initial.size(), 1u);
    ASSERT_FALSE(initial[0].used);

    std::mt19937 rng(5);
    auto fill_up = [&](std::vector<void *> &got) {
        for (;;) {
            size_t want = c.lo + rng() % (c.hi - c.lo + 1);
            void *p = tlsf_malloc(t, want);
            if (!p) {
                EXPECT_GT(want, tlsf_fit_size(t, largest_free(walk({pool}))));
                break;
            }
            got.push_back(p);
        }
        EXPECT_EQ(tlsf_check(t), 0);
    };

    std::vector<void *> got;
    fill_up(got);
    ASSERT_GT(got.size(), 1u);
    EXPECT_EQ(tlsf_malloc(t, 64 * 1024), nullptr);

    // Half back, then the pool serves again.
    std::shuffle(got.begin(), got.end(), rng);
    size_t half = got.size() / 2;
    for (size_t i = 0; i < half; ++i) tlsf_free(t, got[i]);
    got.erase(got.begin(), got.begin() + half);
    ASSERT_EQ(tlsf_check(t), 0);
    size_t before = got.size();
    fill_up(got);
    EXPECT_GT(got.size(), before) << "freed space was not reusable";

    std::shuffle(got.begin(), got.end(), rng);
    for (void *p : got) {
        tlsf_free(t, p);
        ASSERT_EQ(tlsf_check(t), 0);
    }
    std::vector<Block> after = walk({pool});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(after[0].used);
    EXPECT_EQ(after[0].size, initial[0].size);
    EXPECT_EQ(after[0].ptr, initial[0].ptr);
}

INSTANTIATE_TEST_SUITE_P(Patterns, TlsfDry,
                         ::testing::Values(DryCase{"tiny", 1, 8}, DryCase{"fixed200", 200, 200},
                                           DryCase{"mixed", 1, 3000}, DryCase{"large", 5000, 20000}),
                         [](const auto &info) { return std::string(info.param.name); });

// For a pool whose only free block has size L, tlsf_fit_size(L) is the
// largest request that succeeds: it succeeds and one byte more fails.
// The pool sizes put L on, just above and just below class boundaries.
TEST(TlsfFit, LargestRequestThatFitsTheOnlyFreeBlock) {
    const size_t ctl = tlsf_control_size(0x70000);
    const size_t extra[] = {32,   40,   64,   280,   300,   536,    537,     1024,
                            4120, 4121, 4200, 65560, 65600, 100000, 0x40018, 0x6FF00};
    for (size_t e : extra) {
        SCOPED_TRACE(e);
        Arena mem(ctl + e);
        tlsf_t t = tlsf_create_with_pool(mem.bytes(), ctl + e, 0x70000);
        ASSERT_NE(t, nullptr);
        std::vector<Block> blocks = walk({tlsf_get_pool(t)});
        ASSERT_EQ(blocks.size(), 1u);
        size_t l = blocks[0].size;
        size_t fit = tlsf_fit_size(t, l);
        EXPECT_LE(fit, l);
        EXPECT_GE(fit, l - l / 32) << "fit size wastes more than one class";
        EXPECT_EQ(tlsf_malloc(t, fit + 1), nullptr);
        void *p = tlsf_malloc(t, fit);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(tlsf_block_size(p), fit);
        EXPECT_EQ(tlsf_check(t), 0);
    }
    // The board's case: the whole RAM region under an index sized for it.
    Arena mem(0x70000);
    tlsf_t t = tlsf_create_with_pool(mem.bytes(), 0x70000, 0x70000);
    ASSERT_NE(t, nullptr);
    size_t l = largest_free(walk({tlsf_get_pool(t)}));
    EXPECT_GT(l, 0x70000u - 4096);
    EXPECT_NE(tlsf_malloc(t, tlsf_fit_size(t, l)), nullptr);
}

// tlsf_create_size_for is exact: with that many bytes the requests are all
// served in order, with 8 bytes fewer one of them fails.  The cases put
// requests on and off class boundaries, and push the pool past the index
// width the caller asked for (the control record grows with it).
TEST(TlsfCreateSize, ServesTheRequestsAndNoByteLess) {
    const std::vector<std::vector<size_t>> cases = {
        {1},          {2048, 8192},    {2048, 8193},      {4096, 4096, 4096},
        {0x7F00, 17}, {1000000, 2048}, {2048, 0x1000000}, {3, 250, 257, 65537, 0x50000}};
    for (const auto &reqs : cases) {
        for (size_t max_pool : {size_t(0x70000), size_t(4096)}) {
            SCOPED_TRACE(::testing::Message()
                         << reqs.size() << " requests, first " << reqs[0] << ", max pool " << max_pool);
            size_t need = tlsf_create_size_for(reqs.data(), reqs.size(), max_pool);
            ASSERT_GT(need, 0u);
            for (size_t bytes : {need, need - 8}) {
                Arena mem(bytes);
                tlsf_t t = tlsf_create_with_pool(mem.bytes(), bytes, max_pool);
                bool all = t != nullptr;
                for (size_t r : reqs) all = all && tlsf_malloc(t, r) != nullptr;
                EXPECT_EQ(all, bytes == need) << bytes << " bytes";
                if (t) {
                    EXPECT_EQ(tlsf_check(t), 0);
                }
            }
        }
    }
    const size_t huge[] = {size_t(1) << 31};
    EXPECT_EQ(tlsf_create_size_for(huge, 1, 0x70000), 0u);
}

TEST(TlsfRealloc, ResizesInPlaceWhenTheNeighbourAllows) {
    Arena mem(16 * 1024);
    tlsf_t t = tlsf_create_with_pool(mem.bytes(), 16 * 1024, 16 * 1024);
    void *a = tlsf_malloc(t, 100);
    void *b = tlsf_malloc(t, 400);
    void *guard = tlsf_malloc(t, 16);
    ASSERT_TRUE(a && b && guard);
    fill(a, 100, 9);
    tlsf_free(t, b);

    void *grown = tlsf_realloc(t, a, 450);
    EXPECT_EQ(grown, a) << "free neighbour not used for growth";
    EXPECT_TRUE(intact(a, 100, 9));
    EXPECT_GE(tlsf_block_size(a), 450u);
    EXPECT_EQ(tlsf_check(t), 0);

    void *shrunk = tlsf_realloc(t, a, 24);
    EXPECT_EQ(shrunk, a);
    EXPECT_TRUE(intact(a, 24, 9));
    EXPECT_LT(tlsf_block_size(a), 100u);
    std::vector<Block> blocks = walk({tlsf_get_pool(t)});
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_FALSE(blocks[1].used) << "the cut-off tail was not given back";
    EXPECT_EQ(tlsf_check(t), 0);

    // Growth past the guard must move and keep the contents.
    void *moved = tlsf_realloc(t, a, 2000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(intact(moved, 24, 9));

    // Impossible growth fails and keeps the block.
    EXPECT_EQ(tlsf_realloc(t, moved, 1u << 20), nullptr);
    EXPECT_TRUE(intact(moved, 24, 9));

    // Null acts as malloc; size 0 frees.
    void *fresh = tlsf_realloc(t, nullptr, 32);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(tlsf_realloc(t, fresh, 0), nullptr);
    EXPECT_EQ(tlsf_realloc(t, moved, 0), nullptr);
    tlsf_free(t, guard);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(walk({tlsf_get_pool(t)}).size(), 1u);
}

TEST(TlsfBadInput, RefusedWithoutHarm) {
    // Memory too small for the control record and one block.
    Arena tiny(256);
    EXPECT_EQ(tlsf_create_with_pool(tiny.bytes(), 64, 0x70000), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 4096, 4096), nullptr);

    // A misaligned start still yields aligned blocks.
    Arena mem(8192);
    tlsf_t t = tlsf_create_with_pool(mem.bytes() + 3, 8000, 8192);
    ASSERT_NE(t, nullptr);
    void *p = tlsf_malloc(t, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_TRUE(tlsf_pool_contains(t, p));

    // Requests no pool could ever hold.
    EXPECT_EQ(tlsf_malloc(t, SIZE_MAX), nullptr);
    EXPECT_EQ(tlsf_malloc(t, SIZE_MAX - 3), nullptr);
    EXPECT_EQ(tlsf_realloc(t, p, SIZE_MAX), nullptr);

    // Foreign, interior, misaligned and doubly freed pointers are ignored.
    uint64_t outside[4] = {};
    tlsf_free(t, &outside[2]);
    tlsf_free(t, static_cast<uint8_t *>(p) + 1);
    EXPECT_EQ(tlsf_realloc(t, &outside[2], 64), nullptr);
    EXPECT_FALSE(tlsf_pool_contains(t, &outside[2]));
    tlsf_free(t, p);
    tlsf_free(t, p);
    tlsf_free(t, nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(walk({tlsf_get_pool(t)}).size(), 1u);

    // A pool over memory the instance already manages is refused.
    EXPECT_EQ(tlsf_add_pool(t, mem.bytes() + 4096, 2048), nullptr);
    EXPECT_EQ(tlsf_add_pool(t, tiny.bytes(), 16), nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
}

TEST(TlsfPools, SecondPoolServesWhenTheFirstIsFull) {
    Arena m1(4096), m2(4096);
    tlsf_t t = tlsf_create_with_pool(m1.bytes(), 4096, 8192);
    ASSERT_NE(t, nullptr);
    pool_t p1 = tlsf_get_pool(t);
    std::vector<void *> got;
    while (void *p = tlsf_malloc(t, 64)) got.push_back(p);
    pool_t p2 = tlsf_add_pool(t, m2.bytes(), 4096);
    ASSERT_NE(p2, nullptr);
    void *q = tlsf_malloc(t, 64);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(tlsf_pool_contains(p2, q));
    EXPECT_FALSE(tlsf_pool_contains(p1, q));
    EXPECT_TRUE(tlsf_pool_contains(t, q));
    for (void *p : got) EXPECT_TRUE(tlsf_pool_contains(p1, p));
    // Blocks of different pools never merge, even when both are free.
    for (void *p : got) tlsf_free(t, p);
    tlsf_free(t, q);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(walk({p1}).size(), 1u);
    EXPECT_EQ(walk({p2}).size(), 1u);
}

} // namespace
