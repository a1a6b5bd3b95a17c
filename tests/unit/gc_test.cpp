// The garbage-collected heap: area layout, first-fit allocation and its
// search index, free and resize rules (also at the very end of an area),
// what a collection keeps (roots, deep and wide structures) and frees
// (interior pointers, pointers only inside unscanned blocks), growth from
// the outer heap and giving areas back, the out-of-memory errors, the frame
// stack and the statistics.
//
// Conservative scanning means a stale copy of a pointer on the machine stack
// keeps its block alive.  Tests that expect a block to be freed therefore
// hold only disguised handles (the address with low bits set, never a
// candidate pointer), build and inspect objects in non-inlined helpers, and
// wipe the dead stack below them before collecting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs.h"
#include "ports/zephyr-tw/supervisor/port_heap.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/modgc.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objexcept.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/ovinit.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/vm_fixture.h"

namespace {

constexpr size_t B = 16; // bytes per block

// --- handles and stack hygiene -------------------------------------------------------

typedef uintptr_t handle_t;
constexpr uintptr_t kDisguise = 5; // an unaligned word is never taken for a pointer
handle_t hide(const void *p) { return (uintptr_t)p ^ kDisguise; }
void *unhide(handle_t h) { return (void *)(h ^ kDisguise); }

__attribute__((noinline)) void clean_collect() {
    VmFixture::vm_wipe_dead_stack();
    gc_collect();
}

__attribute__((noinline)) bool alive(handle_t h) { return gc_nbytes(unhide(h)) != 0; }

// --- table inspection --------------------------------------------------------------------

ov_state_mem_area_t *area_of(const void *p) {
    for (ov_state_mem_area_t *a = &ov_state_ctx.mem.area; a != nullptr; a = a->next) {
        if ((const uint8_t *)p >= a->gc_pool_start && (const uint8_t *)p < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}
size_t block_of(const void *p) { return ((const uint8_t *)p - area_of(p)->gc_pool_start) / B; }
size_t n_blocks(const ov_state_mem_area_t *a) { return a->gc_alloc_table_byte_len * 4; }
unsigned kind_at(const ov_state_mem_area_t *a, size_t b) {
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}
bool finaliser_bit(const void *p) {
    size_t b = block_of(p);
    return (area_of(p)->gc_finaliser_table_start[b / 8] >> (b % 8)) & 1;
}
bool collect_bit(const void *p) {
    size_t b = block_of(p);
    return (area_of(p)->gc_collect_table_start[b / 8] >> (b % 8)) & 1;
}
size_t count_areas() {
    size_t n = 0;
    for (ov_state_mem_area_t *a = &ov_state_ctx.mem.area; a != nullptr; a = a->next) {
        ++n;
    }
    return n;
}
// The lowest free block of the first area, or its block count.
size_t lowest_free_block() {
    const ov_state_mem_area_t *a = &ov_state_ctx.mem.area;
    for (size_t b = 0; b < n_blocks(a); ++b) {
        if (kind_at(a, b) == 0) {
            return b;
        }
    }
    return n_blocks(a);
}

// The first block of the lowest run of n free blocks in the first area
// (its block count when there is none): where first fit must put n blocks.
size_t first_fit(size_t n) {
    const ov_state_mem_area_t *a = &ov_state_ctx.mem.area;
    size_t run = 0;
    for (size_t b = 0; b < n_blocks(a); ++b) {
        run = kind_at(a, b) == 0 ? run + 1 : 0;
        if (run == n) {
            return b + 1 - n;
        }
    }
    return n_blocks(a);
}

// Eight words of the collector's roots that tests may use.
ov_obj_t *root_slots() { return ov_state_ctx.roots.readline_hist; }

// --- catching --------------------------------------------------------------------------------

struct caught_t {
    bool raised;
    const ov_obj_type_t *type;
    std::string message;
};

template <typename F>
caught_t catch_raise(F f) {
    caught_t c = {false, nullptr, ""};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return c;
    }
    ov_obj_t exc = nlr.ret_val;
    c.raised = true;
    c.type = ((ov_obj_base_t *)exc)->type;
    ov_obj_t value = ov_obj_exception_get_value(exc);
    if (value != ov_const_none) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(value, &len);
        c.message.assign((const char *)data, len);
    }
    return c;
}

class Gc : public VmFixture {};

// For tests of where blocks go: no collection behind their back (the stress
// build would otherwise collect blocks that only a dead local pointed to).
class GcPlacement : public VmFixture {
  protected:
    void SetUp() override {
        VmFixture::SetUp();
        ov_state_ctx.mem.gc_auto_collect_enabled = 0;
    }
};

// --- layout and allocation -------------------------------------------------------------------

// The tables from the region's start, the pool at its (rounded) end: for
// T bytes, A = ((T - 1) * 8) / 528 table bytes and bit tables of (4A + 7) / 8.
TEST_F(Gc, AreaLayoutFollowsTheTableFormula) {
    gc_deinit();
    alignas(16) static uint8_t region[8192 + 16];
    const struct {
        size_t offset, atb_len, bit_len;
    } cases[] = {{0, 124, 62}, {4, 124, 62}, {8, 123, 62}, {12, 123, 62}};
    for (const auto &c : cases) {
        uint8_t *start = region + c.offset;
        gc_init(start, start + 8192);
        const ov_state_mem_area_t &a = ov_state_ctx.mem.area;
        EXPECT_EQ(a.gc_alloc_table_start, start);
        EXPECT_EQ(a.gc_alloc_table_byte_len, c.atb_len) << c.offset;
        EXPECT_EQ(a.gc_finaliser_table_start, start + c.atb_len + 1);
        EXPECT_EQ(a.gc_collect_table_start, start + c.atb_len + 1 + c.bit_len);
        EXPECT_EQ(a.gc_pool_end, region + 8192);
        EXPECT_EQ(a.gc_pool_start, region + 8192 - c.atb_len * 64);
        EXPECT_EQ(a.next, nullptr);
        EXPECT_TRUE(gc_alloc_possible());
        EXPECT_EQ(ov_state_ctx.mem.gc_auto_collect_enabled, 1);
        EXPECT_EQ(ov_state_ctx.mem.gc_last_free_area, &ov_state_ctx.mem.area);
        gc_deinit();
        EXPECT_FALSE(gc_alloc_possible());
    }
    gc_init(heap_, heap_ + heap_bytes()); // for the fixture's tear-down
}

// Sizes are read back from the allocation table, which is skipped a word
// at a time over long runs: allocations packed back to back, of every
// length across the word boundaries, each report exactly their own size.
class GcPacked : public GcPlacement {
  protected:
    size_t heap_bytes() const override { return 64 * 1024; }
};

TEST_F(GcPacked, SizesOfAdjacentAllocations) {
    std::vector<void *> blocks;
    for (size_t n = 1; n <= 70; ++n) {
        void *p = m_malloc(n * B);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        ASSERT_EQ((uint8_t *)blocks[i] + (i + 1) * B, blocks[i + 1]) << "not packed";
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(gc_nbytes(blocks[i]), (i + 1) * B) << i + 1;
    }
    // Growing in place stops at the neighbour; the last one grows into the free space.
    EXPECT_EQ(m_realloc_maybe(blocks[20], 40 * B, false), nullptr);
    EXPECT_EQ(m_realloc_maybe(blocks.back(), 200 * B, false), blocks.back());
    EXPECT_EQ(gc_nbytes(blocks.back()), 200 * B);
}

TEST_F(GcPlacement, AllocationTakesWholeZeroedBlocks) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(m_malloc(0), nullptr); // no error either
    const struct { size_t bytes, blocks; } cases[] = {{1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {1000, 63}};
    for (const auto &c : cases) {
        uint8_t *p = (uint8_t *)m_malloc(c.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * B) << c.bytes;
        memset(p, 0x5C, c.blocks * B);
        m_free(p);
        // First fit gives the same blocks back, zeroed again.
        uint8_t *q = (uint8_t *)m_malloc(c.bytes);
        ASSERT_EQ(q, p);
        for (size_t i = 0; i < c.blocks * B; ++i) {
            ASSERT_EQ(q[i], 0) << c.bytes << " byte " << i;
        }
        m_free(q);
    }
}

TEST_F(GcPlacement, FrontEndFlagsSelectScanAndFinaliserBits) {
    static const ov_obj_type_t some_record = {};
    const ov_obj_type_t *some_type = &some_record;
    const struct {
        void *p;
        bool scanned, finalised;
    } cases[] = {
        {m_malloc(20), true, false},
        {m_malloc_maybe(20), true, false},
        {m_malloc_without_collect(20), false, false},
        {m_malloc_maybe_without_collect(20), false, false},
        {ov_obj_malloc_helper(20, some_type), true, false},
        {ov_obj_malloc_with_finaliser_helper(20, some_type), true, true},
    };
    for (size_t i = 0; i < OV_ARRAY_SIZE(cases); ++i) {
        ASSERT_NE(cases[i].p, nullptr);
        EXPECT_EQ(collect_bit(cases[i].p), cases[i].scanned) << i;
        EXPECT_EQ(finaliser_bit(cases[i].p), cases[i].finalised) << i;
    }
    EXPECT_EQ(((ov_obj_base_t *)cases[5].p)->type, some_type);
    // Freeing clears the finaliser bit.
    m_free(cases[5].p);
    EXPECT_FALSE(finaliser_bit(cases[5].p));
}

// The search index only moves past blocks that are surely taken, so a
// single-block request always gets the lowest free block.
TEST_F(GcPlacement, SingleBlockRequestsGetTheLowestFreeBlock) {
    const ov_state_mem_area_t &a = ov_state_ctx.mem.area;
    std::vector<uint8_t *> live;
    uint32_t seed = 12345;
    auto next_rand = [&seed]() {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7FFF;
    };
    for (int step = 0; step < 600; ++step) {
        unsigned r = next_rand() % 10;
        if (r < 4 && !live.empty()) {
            size_t i = next_rand() % live.size();
            gc_free(live[i]);
            EXPECT_LE(a.gc_last_free_atb_index, block_of(live[i]) / 4);
            live.erase(live.begin() + i);
        } else if (r < 7) {
            size_t expect = lowest_free_block();
            uint8_t *p = (uint8_t *)gc_alloc(B, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            if (expect == n_blocks(&a)) {
                break; // full; the heap would grow
            }
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(block_of(p), expect) << "step " << step;
            EXPECT_EQ(a.gc_last_free_atb_index, (expect + 1) / 4);
            live.push_back(p);
        } else {
            size_t before = a.gc_last_free_atb_index;
            uint8_t *p = (uint8_t *)gc_alloc((2 + next_rand() % 5) * B, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            if (p == nullptr || area_of(p) != &a) {
                break;
            }
            // A longer run may skip single free blocks: it leaves the index alone.
            EXPECT_EQ(a.gc_last_free_atb_index, before);
            live.push_back(p);
        }
    }
}

// Runs of several blocks also go to the lowest run that fits, whatever
// the searches and frees before (the search resumes where the last one of
// as many blocks or more ended, until something is freed), and the heap
// grows only when no run fits.
TEST_F(GcPlacement, MultiBlockRequestsGetTheLowestRunThatFits) {
    const ov_state_mem_area_t &a = ov_state_ctx.mem.area;
    std::vector<uint8_t *> live;
    uint32_t seed = 777;
    auto next_rand = [&seed]() {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7FFF;
    };
    size_t used = 0; // blocks held, kept near half the area so that it never fills
    for (int step = 0; step < 4000; ++step) {
        unsigned r = next_rand() % 16;
        if ((r < 3 || used > n_blocks(&a) / 2) && !live.empty()) {
            size_t i = next_rand() % live.size();
            used -= gc_nbytes(live[i]) / B;
            gc_free(live[i]);
            live.erase(live.begin() + i);
            continue;
        }
        // Mostly growing sizes with now and then a small one, as a filling
        // heap sees them; a few reallocations in place or moved.
        size_t n = r < 6 ? 1 + next_rand() % 3 : 2 + next_rand() % 24;
        size_t expect = first_fit(n);
        if (expect == n_blocks(&a)) {
            break; // the heap would grow
        }
        uint8_t *p;
        if (r == 15 && !live.empty()) {
            size_t i = next_rand() % live.size();
            used -= gc_nbytes(live[i]) / B;
            p = (uint8_t *)gc_realloc(live[i], n * B, true);
            ASSERT_NE(p, nullptr);
            live.erase(live.begin() + i);
        } else {
            p = (uint8_t *)gc_alloc(n * B, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(block_of(p), expect) << "step " << step << ", " << n << " blocks";
        }
        used += n;
        live.push_back(p);
    }
    EXPECT_EQ(count_areas(), 1u);
}

TEST_F(GcPlacement, FirstFitSkipsHolesThatAreTooSmall) {
    uint8_t *a = (uint8_t *)gc_alloc(B, 0);
    uint8_t *b = (uint8_t *)gc_alloc(B, 0);
    uint8_t *c = (uint8_t *)gc_alloc(B, 0);
    ASSERT_EQ(b, a + B);
    ASSERT_EQ(c, b + B);
    gc_free(b);
    uint8_t *big = (uint8_t *)gc_alloc(2 * B, 0);
    EXPECT_EQ(big, c + B);        // the one-block hole is too small
    EXPECT_EQ(gc_alloc(B, 0), b); // and is found by the next single block
}

// --- free and resize ------------------------------------------------------------------------------------

TEST_F(GcPlacement, FreeIgnoresNullAndLockedHeap) {
    gc_free(nullptr);
    uint8_t *p = (uint8_t *)gc_alloc(3 * B, 0);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(B, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 6 * B, true), nullptr);
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 3 * B); // still there
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 0u);
}

TEST_F(GcPlacement, ReallocShrinksGrowsAndMovesByTheRules) {
    EXPECT_EQ(gc_realloc(nullptr, 0, true), nullptr);
    uint8_t *p = (uint8_t *)gc_realloc(nullptr, 4 * B, false); // as an allocation
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(collect_bit(p));
    for (size_t i = 0; i < 4 * B; ++i) {
        p[i] = (uint8_t)(i + 1);
    }
    EXPECT_EQ(gc_realloc(p, 4 * B - 3, false), p); // same block count

    // Shrinking frees the tail blocks for immediate reuse.
    EXPECT_EQ(gc_realloc(p, B, false), p);
    EXPECT_EQ(gc_nbytes(p), B);
    uint8_t *q = (uint8_t *)gc_alloc(3 * B, 0);
    EXPECT_EQ(q, p + B);
    memset(q, 0x77, 3 * B); // so that growing over these blocks must zero them
    gc_free(q);

    // Growing into free blocks stays in place and zeroes the new bytes.
    EXPECT_EQ(gc_realloc(p, 3 * B, false), p);
    EXPECT_EQ(gc_nbytes(p), 3 * B);
    for (size_t i = 0; i < B; ++i) {
        EXPECT_EQ(p[i], (uint8_t)(i + 1));
    }
    for (size_t i = B; i < 3 * B; ++i) {
        EXPECT_EQ(p[i], 0);
    }

    // A used block behind it: no growth without moving ...
    uint8_t *wall = (uint8_t *)gc_alloc(B, 0);
    ASSERT_EQ(wall, p + 3 * B);
    EXPECT_EQ(gc_realloc(p, 4 * B, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 3 * B);
    // ... and moving keeps the contents and frees the old blocks.
    uint8_t *m = (uint8_t *)gc_realloc(p, 5 * B, true);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, p);
    EXPECT_EQ(gc_nbytes(m), 5 * B);
    EXPECT_EQ(gc_nbytes(p), 0u);
    for (size_t i = 0; i < B; ++i) {
        EXPECT_EQ(m[i], (uint8_t)(i + 1));
    }

    EXPECT_EQ(gc_realloc(m, 0, true), nullptr); // frees
    EXPECT_EQ(gc_nbytes(m), 0u);
}

TEST_F(GcPlacement, MovedBlockKeepsItsFinaliserAndScanBits) {
    const struct {
        unsigned flags;
        bool finalised, scanned;
    } cases[] = {
        {0, false, true},
        {GC_ALLOC_FLAG_DO_NOT_COLLECT, false, false},
        {GC_ALLOC_FLAG_HAS_FINALISER, true, true},
        {GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_COLLECT, true, false},
    };
    for (const auto &c : cases) {
        void *p = gc_alloc(B, c.flags);
        void *wall = gc_alloc(B, 0);
        void *m = gc_realloc(p, 4 * B, true);
        ASSERT_NE(m, p);
        EXPECT_EQ(finaliser_bit(m), c.finalised) << c.flags;
        EXPECT_EQ(collect_bit(m), c.scanned) << c.flags;
        EXPECT_FALSE(finaliser_bit(p));
        gc_free(m);
        gc_free(wall);
    }
}

// An area over a buffer with guard bytes behind it: growing the allocation
// in the area's last block must neither run into the gap byte and the bit
// tables (read as free blocks) nor write past the pool.
TEST_F(Gc, ReallocAtTheVeryEndOfAnAreaNeverGrowsPastIt) {
    gc_deinit();
    alignas(16) static uint8_t region[4096 + 64];
    memset(region + 4096, 0xE7, 64);
    gc_init(region, region + 4096);
    ov_state_ctx.mem.gc_auto_collect_enabled = 0;
    const ov_state_mem_area_t &a = ov_state_ctx.mem.area;
    ASSERT_EQ(a.gc_pool_end, region + 4096);
    size_t total = n_blocks(&a);

    // Some finaliser bits set, so the tables behind the gap are not all zero.
    uint8_t *fin = (uint8_t *)gc_alloc(B, GC_ALLOC_FLAG_HAS_FINALISER);
    uint8_t *filler = (uint8_t *)gc_alloc((total - 2) * B, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    uint8_t *last = (uint8_t *)gc_alloc(B, 0);
    ASSERT_NE(fin, nullptr);
    ASSERT_NE(filler, nullptr);
    ASSERT_EQ(last, a.gc_pool_end - B);

    std::vector<uint8_t> tables(a.gc_alloc_table_start, a.gc_pool_start);
    for (size_t grow = 2; grow <= 8; ++grow) {
        EXPECT_EQ(gc_realloc(last, grow * B, false), nullptr) << grow;
        EXPECT_EQ(gc_nbytes(last), B);
    }
    // With moving allowed it goes to a new area from the outer heap.
    uint8_t *moved = (uint8_t *)gc_realloc(last, 3 * B, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(area_of(moved), &a);
    EXPECT_EQ(gc_nbytes(last), 0u);

    // Only the last block changed (freed) in the tables; nothing behind the pool.
    tables[(total - 1) / 4] &= (uint8_t) ~(3u << (2 * ((total - 1) % 4)));
    EXPECT_TRUE(std::equal(tables.begin(), tables.end(), a.gc_alloc_table_start));
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(region[4096 + i], 0xE7) << i;
    }
    // The whole area is one allocation plus free blocks: shrink the filler and
    // grow it back in place up to the last block, not beyond.
    EXPECT_EQ(gc_realloc(filler, B, false), filler);
    EXPECT_EQ(gc_realloc(filler, (total - 1) * B, false), filler);
    EXPECT_EQ(gc_realloc(filler, total * B, false), nullptr);
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(region[4096 + i], 0xE7) << i;
    }
    gc_deinit();
    gc_init(heap_, heap_ + heap_bytes()); // for the fixture's tear-down
}

// --- what a collection keeps ----------------------------------------------------------------------------

// A scanned two-block parent whose first word points to a child.
__attribute__((noinline)) handle_t make_pair(handle_t *child) {
    void **parent = (void **)gc_alloc(2 * B, 0);
    void *c = gc_alloc(B, 0);
    parent[0] = c;
    *child = hide(c);
    return hide(parent);
}

enum class root_kind {
    none,
    state_block,
    pystack,
    pystack_released,
    collect_root,
    collect_ptr,
    interior,
    interior_unaligned,
    unscanned_holder
};

__attribute__((noinline)) void collect_with_root(root_kind kind, handle_t parent) {
    void *p = unhide(parent);
    void *holder = nullptr;
    switch (kind) {
        case root_kind::state_block: root_slots()[5] = (ov_obj_t)p; break;
        case root_kind::pystack:
        case root_kind::pystack_released: {
            void **frame = (void **)ov_pystack_alloc(16);
            frame[1] = p;
            if (kind == root_kind::pystack_released) {
                ov_pystack_free(frame);
            }
            break;
        }
        case root_kind::unscanned_holder:
            holder = gc_alloc(B, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            *(void **)holder = p;
            root_slots()[6] = (ov_obj_t)holder;
            break;
        default: break;
    }
    gc_collect_start();
    void *word = p;
    switch (kind) {
        case root_kind::collect_root: gc_collect_root(&word, 1); break;
        case root_kind::collect_ptr: gc_collect_ptr(p); break;
        case root_kind::interior:
            word = (uint8_t *)p + B; // the parent's second block
            gc_collect_root(&word, 1);
            break;
        case root_kind::interior_unaligned:
            word = (uint8_t *)p + 4;
            gc_collect_root(&word, 1);
            break;
        default: break;
    }
    gc_collect_end();
    if (kind == root_kind::unscanned_holder) {
        EXPECT_NE(gc_nbytes(holder), 0u);
    }
}

TEST_F(Gc, CollectionKeepsExactlyWhatTheRootsReach) {
    const struct {
        root_kind kind;
        bool kept;
        const char *what;
    } cases[] = {
        {root_kind::none, false, "no root"},
        {root_kind::state_block, true, "state roots"},
        {root_kind::pystack, true, "used pystack"},
        {root_kind::pystack_released, false, "released pystack frame"},
        {root_kind::collect_root, true, "gc_collect_root"},
        {root_kind::collect_ptr, true, "gc_collect_ptr"},
        {root_kind::interior, false, "pointer to a tail block"},
        {root_kind::interior_unaligned, false, "pointer into the head block"},
        {root_kind::unscanned_holder, false, "pointer inside an unscanned block"},
    };
    for (const auto &c : cases) {
        handle_t child;
        handle_t parent = make_pair(&child);
        collect_with_root(c.kind, parent);
        EXPECT_EQ(alive(parent), c.kept && c.kind != root_kind::unscanned_holder) << c.what;
        EXPECT_EQ(alive(child), c.kept) << c.what;
        memset(root_slots(), 0, 8 * sizeof(ov_obj_t));
        ov_pystack_free(ov_state_ctx.thread.pystack_start);
        gc_collect_start();
        gc_collect_end();
        EXPECT_FALSE(alive(parent)) << c.what;
        EXPECT_FALSE(alive(child)) << c.what;
    }
}

__attribute__((noinline)) void check_stack_holds(handle_t parent, handle_t child) {
    void *volatile on_stack = unhide(parent);
    clean_collect();
    EXPECT_TRUE(alive(parent));
    EXPECT_TRUE(alive(child));
    (void)on_stack;
}

// A root word the collector must scan wherever it sits in the record: the
// first, the open string chunk (its strings point inside it, which alone
// keeps nothing) and the mount list at the end.
void **root_word(int which) {
    auto &roots = ov_state_ctx.roots;
    void **words[] = {(void **)&roots.dict_locals, (void **)&roots.qstr_last_chunk, (void **)&roots.vfs.mount_table};
    return words[which];
}

__attribute__((noinline)) void set_root_word(int which, handle_t h) { *root_word(which) = unhide(h); }

TEST_F(Gc, MachineStackAndEveryWordOfTheRootsAreRoots) {
    handle_t child;
    handle_t parent = make_pair(&child);
    check_stack_holds(parent, child);
    clean_collect();
    EXPECT_FALSE(alive(parent));
    EXPECT_FALSE(alive(child));

    for (int which = 0; which < 3; ++which) {
        parent = make_pair(&child);
        set_root_word(which, parent);
        clean_collect();
        EXPECT_TRUE(alive(parent)) << which;
        EXPECT_TRUE(alive(child)) << which;
        *root_word(which) = nullptr;
        clean_collect();
#ifndef TW_GC_STRESS
        // Under gcstress the extra collections inside the helpers can leave a
        // copy of the pointer in a callee-saved register, which keeps it.
        EXPECT_FALSE(alive(parent)) << which;
#endif
    }
}

// The run cycle relies on ov_init keeping what outlives a run (the root
// drive's mount record, the stack guard, the heap) and forgetting the rest.
TEST_F(Gc, InitClearsOneRunsStateAndKeepsTheMountList) {
    static ov_vfs_mount_t drive = {"/", 1, ov_const_none, nullptr};
    auto &roots = ov_state_ctx.roots;
    roots.vfs.mount_table = roots.vfs.cur = &drive;
    roots.readline_hist[0] = roots.ov_sys_argv = ov_const_none;
    roots.cwd_path = (char *)"/lib";
    ov_state_ctx.run.qstr_last_used = 7;
    ov_state_ctx.run.warnings_action = 1;
    const size_t limit = ov_state_ctx.thread.stack_limit;
    const size_t pool_bytes = ov_state_ctx.mem.area.gc_pool_end - ov_state_ctx.mem.area.gc_pool_start;

    ov_init();
    EXPECT_EQ(roots.vfs.mount_table, &drive);
    EXPECT_EQ(roots.vfs.cur, &drive);
    EXPECT_EQ(roots.readline_hist[0], OV_NO_OBJECT);
    EXPECT_EQ(roots.ov_sys_argv, OV_NO_OBJECT);
    EXPECT_EQ(roots.cwd_path, nullptr);
    EXPECT_EQ(ov_state_ctx.run.warnings_action, 0);
    EXPECT_EQ(ov_state_ctx.thread.stack_limit, limit);
    EXPECT_EQ((size_t)(ov_state_ctx.mem.area.gc_pool_end - ov_state_ctx.mem.area.gc_pool_start), pool_bytes);
}

// A spine of scanned nodes, each holding a leaf and the next node: marking
// keeps one leaf on the mark stack per level, so past 64 levels the rest of
// the spine is only reached by the overflow rescan.  Each leaf has a child.
__attribute__((noinline)) void build_comb(size_t depth, handle_t *nodes) {
    void **prev = nullptr;
    for (size_t i = 0; i < depth; ++i) {
        void **node = (void **)gc_alloc(2 * sizeof(void *), 0);
        void **leaf = (void **)gc_alloc(sizeof(void *), 0);
        leaf[0] = gc_alloc(B, GC_ALLOC_FLAG_DO_NOT_COLLECT);
        node[0] = leaf;
        if (prev == nullptr) {
            root_slots()[0] = (ov_obj_t)node;
        } else {
            prev[1] = node;
        }
        prev = node;
        nodes[3 * i] = hide(node);
        nodes[3 * i + 1] = hide(leaf);
        nodes[3 * i + 2] = hide(leaf[0]);
    }
}

// One scanned node with many children, each with a child of its own.
__attribute__((noinline)) void build_fan(size_t width, handle_t *nodes) {
    void **hub = (void **)gc_alloc(width * sizeof(void *), 0);
    root_slots()[1] = (ov_obj_t)hub;
    for (size_t i = 0; i < width; ++i) {
        void **kid = (void **)gc_alloc(sizeof(void *), 0);
        kid[0] = gc_alloc(B, 0);
        hub[i] = kid;
        nodes[2 * i] = hide(kid);
        nodes[2 * i + 1] = hide(kid[0]);
    }
}

class GcBig : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 64 * 1024; }
};

TEST_F(GcBig, StructuresBeyondTheMarkStackAreFullyMarked) {
    constexpr size_t kDepth = 300, kWidth = 200;
    static handle_t comb[3 * kDepth], fan[2 * kWidth];
    ov_state_ctx.mem.gc_auto_collect_enabled = 0;
    build_comb(kDepth, comb);
    build_fan(kWidth, fan);
    ASSERT_EQ(count_areas(), 1u);
    gc_collect_start();
    gc_collect_end();
    for (size_t i = 0; i < 3 * kDepth; ++i) {
        ASSERT_TRUE(alive(comb[i])) << "comb " << i / 3 << "." << i % 3;
    }
    for (size_t i = 0; i < 2 * kWidth; ++i) {
        ASSERT_TRUE(alive(fan[i])) << "fan " << i / 2 << "." << i % 2;
    }
    memset(root_slots(), 0, 8 * sizeof(ov_obj_t));
    gc_collect_start();
    gc_collect_end();
    for (size_t i = 0; i < 3 * kDepth; ++i) {
        ASSERT_FALSE(alive(comb[i])) << i;
    }
}

// Long lists whose nodes hold their values before or after the next node,
// and one whose every node holds two values after it (so that the values
// pile up on the mark stack): all marked without one rescan of the heap.
__attribute__((noinline)) void build_list(size_t n, size_t next_at, size_t slot, handle_t *first_last) {
    void **prev = nullptr;
    for (size_t i = 0; i < n; ++i) {
        void **node = (void **)gc_alloc(3 * sizeof(void *), 0);
        for (size_t w = 0; w < 3; ++w) {
            if (w != next_at) {
                node[w] = gc_alloc(sizeof(void *), 0);
            }
        }
        if (prev == nullptr) {
            root_slots()[slot] = (ov_obj_t)node;
            first_last[0] = hide(node);
        } else {
            prev[next_at] = node;
        }
        prev = node;
    }
    first_last[1] = hide(prev);
    first_last[2] = hide(prev[next_at == 0 ? 2 : 0]);
}

TEST_F(GcBig, LongListsAreMarkedWithoutRescanning) {
    constexpr size_t kNodes = 600;
    ov_state_ctx.mem.gc_auto_collect_enabled = 0;
    handle_t ends[3][3];
    for (size_t next_at = 0; next_at < 3; ++next_at) {
        build_list(kNodes, next_at, next_at, ends[next_at]);
    }
    size_t rescans = gc_mark_rescans();
    gc_collect_start();
    gc_collect_end();
    EXPECT_EQ(gc_mark_rescans(), rescans);
    for (auto &e : ends) {
        for (handle_t h : e) {
            EXPECT_TRUE(alive(h));
        }
    }
    memset(root_slots(), 0, 8 * sizeof(ov_obj_t));
    gc_collect_start();
    gc_collect_end();
    for (auto &e : ends) {
        EXPECT_FALSE(alive(e[1]));
    }
}

// --- finalisers ---------------------------------------------------------------------------------------------

// A type whose namespace has a native __del__ that records its calls, what
// the heap looked like inside, and optionally raises by allocating.
struct fin_record_t {
    int calls;
    bool locked_inside;
    bool alloc_refused_inside;
    bool raise_inside;
};
fin_record_t fin_record;

ov_obj_t fin_del(ov_obj_t self) {
    ++fin_record.calls;
    fin_record.locked_inside = gc_is_locked();
    fin_record.alloc_refused_inside = m_malloc_maybe(B) == nullptr;
    if (fin_record.raise_inside) {
        m_malloc(B); // MemoryError: the heap is locked
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_1(fin_del_obj, fin_del);
const ov_rom_map_elem_t fin_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&fin_del_obj)},
};
OV_DEFINE_CONST_DICT(fin_locals_dict, fin_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(fin_type, OV_QSTR_object, 0, locals_dict, (ov_obj_dict_t *)&fin_locals_dict);

__attribute__((noinline)) handle_t make_finalised(size_t root_slot) {
    void *o = ov_obj_malloc_with_finaliser_helper(2 * B, &fin_type);
    if (root_slot < 8) {
        root_slots()[root_slot] = (ov_obj_t)o;
    }
    return hide(o);
}

TEST_F(Gc, FinalisersRunOnceForUnreachableObjectsWithTheHeapLocked) {
    fin_record = {};
    handle_t kept = make_finalised(7);
    handle_t dropped = make_finalised(8);
    handle_t untyped = hide(gc_alloc(B, GC_ALLOC_FLAG_HAS_FINALISER)); // type word still zero
    gc_collect_start();
    gc_collect_end();
    EXPECT_EQ(fin_record.calls, 1);
    EXPECT_TRUE(fin_record.locked_inside);
    EXPECT_TRUE(fin_record.alloc_refused_inside);
    EXPECT_TRUE(alive(kept));
    EXPECT_FALSE(alive(dropped));
    EXPECT_FALSE(alive(untyped));
    EXPECT_FALSE(gc_is_locked());

    gc_collect_start();
    gc_collect_end();
    EXPECT_EQ(fin_record.calls, 1); // the survivor's finaliser waits for its end

    // The end of a run: a sweep without roots finalises everything left.
    gc_deinit();
    EXPECT_EQ(fin_record.calls, 2);
    root_slots()[7] = 0;
    gc_init(heap_, heap_ + heap_bytes()); // for the fixture's tear-down
}

TEST_F(Gc, FinaliserThatRaisesDoesNotStopTheCollection) {
    fin_record = {};
    fin_record.raise_inside = true;
    handle_t a = make_finalised(8);
    handle_t b = make_finalised(8);
    gc_collect_start();
    gc_collect_end(); // prints two MemoryError tracebacks
    EXPECT_EQ(fin_record.calls, 2);
    EXPECT_FALSE(alive(a));
    EXPECT_FALSE(alive(b));
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(B, 0), nullptr);
}

// An object whose printed form raises, and a __del__ that raises an
// exception carrying it: printing the finaliser's error raises again, and
// that must not leave the collection's lock bit set.
ov_obj_t raise_while_printing; // made before the collection: the heap is locked inside
void raising_print(const ov_print_t *, ov_obj_t, ov_print_kind_t) { nlr_jump(raise_while_printing); }
OV_DEFINE_CONST_OBJ_TYPE(raising_print_type, OV_QSTR_object, 0, print, raising_print);
const ov_obj_base_t raising_print_obj = {&raising_print_type};
ov_obj_t exc_with_bad_arg;
ov_obj_t raising_del(ov_obj_t self) { nlr_jump(exc_with_bad_arg); }
OV_DEFINE_CONST_FUN_OBJ_1(raising_del_obj, raising_del);
const ov_rom_map_elem_t raising_del_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&raising_del_obj)},
};
OV_DEFINE_CONST_DICT(raising_del_locals_dict, raising_del_locals_table);
OV_DEFINE_CONST_OBJ_TYPE(raising_del_type, OV_QSTR_object, 0, locals_dict, (ov_obj_dict_t *)&raising_del_locals_dict);

TEST_F(Gc, ExceptionWhilePrintingAFinalisersErrorLeavesTheHeapUnlocked) {
    ov_exceptions_init();
    raise_while_printing = ov_obj_new_exception(&ov_type_RuntimeError);
    ov_obj_t arg = ov_obj_from_ptr(&raising_print_obj);
    exc_with_bad_arg = ov_obj_new_exception_args(&ov_type_ValueError, 1, &arg);
    root_slots()[5] = raise_while_printing;
    root_slots()[6] = exc_with_bad_arg;
    handle_t doomed = hide(ov_obj_malloc_with_finaliser_helper(2 * B, &raising_del_type));
    gc_collect_start();
    gc_collect_end();
    EXPECT_FALSE(alive(doomed));
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(B, 0), nullptr);
    root_slots()[5] = root_slots()[6] = 0;
}

// --- growth and giving back -------------------------------------------------------------------------------

// A chain of n nodes of `bytes` each, rooted in slot 2; word 0 links them.
__attribute__((noinline)) void build_chain(size_t n, size_t bytes) {
    for (size_t i = 0; i < n; ++i) {
        void **node = (void **)m_malloc(bytes);
        node[0] = (void *)root_slots()[2];
        root_slots()[2] = (ov_obj_t)node;
    }
}
__attribute__((noinline)) size_t chain_length() {
    size_t n = 0;
    for (void **node = (void **)root_slots()[2]; node != nullptr; node = (void **)node[0]) {
        EXPECT_NE(gc_nbytes(node), 0u);
        ++n;
    }
    return n;
}

TEST_F(Gc, FullHeapGrowsFromTheOuterHeapAndGivesAreasBack) {
    for (bool auto_collect : {true, false}) {
        ov_state_ctx.mem.gc_auto_collect_enabled = auto_collect;
        gc_info_t before;
        gc_info(&before);
        size_t outer_before = tlsf_heap_used;
        // Twice the first area's pool, all reachable.
        size_t n = 2 * before.total / 64;
        build_chain(n, 64);
        EXPECT_EQ(chain_length(), n);
        EXPECT_GE(count_areas(), 2u) << auto_collect;
        gc_info_t grown;
        gc_info(&grown);
        EXPECT_GE(grown.total, 2 * before.total);
        EXPECT_GT(tlsf_heap_used, outer_before);
        // The first added area is about as big as the heap was.
        EXPECT_GE(n_blocks(ov_state_ctx.mem.area.next), n_blocks(&ov_state_ctx.mem.area));

        root_slots()[2] = 0;
        clean_collect();
        EXPECT_EQ(count_areas(), 1u);
        EXPECT_EQ(tlsf_heap_used, outer_before);
        gc_info_t after;
        gc_info(&after);
        EXPECT_EQ(after.total, before.total);
        EXPECT_EQ(after.used, 0u);
    }
}

TEST_F(Gc, DeinitRunsASweepWithoutRootsAndReturnsEveryArea) {
    build_chain(400, 64); // reachable, and more than the first area holds
    ASSERT_GE(count_areas(), 2u);
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(ov_state_ctx.mem.area.gc_alloc_table_start, nullptr);
    EXPECT_EQ(ov_state_ctx.mem.area.next, nullptr);
    EXPECT_EQ(tlsf_heap_used, outer_used_at_start_);
    root_slots()[2] = 0;
    gc_init(heap_, heap_ + heap_bytes()); // for the fixture's tear-down
}

TEST_F(Gc, RequestsTheOuterHeapCannotServeFailWithoutGrowing) {
    size_t huge = port_heap_get_largest_free_size() + 1;
    EXPECT_EQ(gc_alloc(huge, 0), nullptr);
    EXPECT_EQ(m_malloc_maybe(huge), nullptr);
    EXPECT_EQ(m_malloc_maybe_without_collect(huge), nullptr);
    EXPECT_EQ(count_areas(), 1u);
    void *p = m_malloc(B);
    EXPECT_EQ(m_realloc_maybe(p, huge, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), B); // the old block stays
}

TEST_F(Gc, OutOfMemoryRaisesMemoryErrorWithTheExactMessage) {
    caught_t c = catch_raise([] { m_malloc(0x100000); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.type, &ov_type_MemoryError);
    EXPECT_EQ(c.message, "memory allocation failed, allocating 1048576 bytes");

    void *p = m_malloc(B);
    c = catch_raise([p] { m_realloc(p, 0x100000); });
    EXPECT_EQ(c.message, "memory allocation failed, allocating 1048576 bytes");
    EXPECT_EQ(gc_nbytes(p), B);
}

// Also what a finaliser that allocates sees: the message must survive a heap
// that cannot hold it.
TEST_F(Gc, LockedHeapRaisesMemoryErrorHeapIsLocked) {
    gc_lock();
    caught_t c = catch_raise([] { m_malloc(B); });
    gc_unlock();
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.type, &ov_type_MemoryError);
    EXPECT_EQ(c.message, "memory allocation failed, heap is locked");
}

// --- frame stack and stack guard ---------------------------------------------------------------------------

TEST_F(Gc, PystackHandsOutAlignedFramesLastInFirstOut) {
    uint8_t *start = ov_state_ctx.thread.pystack_start;
    uint8_t *a = (uint8_t *)ov_pystack_alloc(1);
    uint8_t *b = (uint8_t *)ov_pystack_alloc(12);
    uint8_t *c = (uint8_t *)ov_pystack_alloc(8);
    EXPECT_EQ(a, start);
    EXPECT_EQ(b, start + 8);
    EXPECT_EQ(c, start + 24);
    EXPECT_EQ(ov_pystack_usage(), 32u);
    ov_pystack_free(b);
    EXPECT_EQ(ov_pystack_usage(), 8u);
    EXPECT_EQ(ov_pystack_alloc(kPystackBytes - 8), start + 8); // exactly full
    ov_pystack_free(start);
}

TEST_F(Gc, PystackExhaustionRaisesAndLeavesTheStackUsable) {
    ov_pystack_alloc(kPystackBytes - 16);
    uint8_t *cur = ov_state_ctx.thread.pystack_cur;
    for (size_t n : {(size_t)17, (size_t)4096, (size_t)-1}) {
        caught_t c = catch_raise([n] { ov_pystack_alloc(n); });
        EXPECT_TRUE(c.raised) << n;
        EXPECT_EQ(c.type, &ov_type_RuntimeError);
        EXPECT_EQ(c.message, "pystack exhausted");
        EXPECT_EQ(ov_state_ctx.thread.pystack_cur, cur);
    }
    EXPECT_EQ(ov_pystack_alloc(16), cur);
}

__attribute__((noinline)) int recurse_until_guard(int depth) {
    ov_cstack_check();
    volatile char pad[256];
    pad[0] = (char)depth;
    if (depth > 1000000) {
        return 0; // never: the guard raises long before
    }
    return recurse_until_guard(depth + 1) + pad[0];
}

TEST_F(Gc, StackGuardRaisesRecursionDepth) {
    ov_stack_ctrl_init();
    ov_stack_set_limit(16 * 1024);
    caught_t c = catch_raise([] { recurse_until_guard(0); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.type, &ov_type_RuntimeError);
    EXPECT_EQ(c.message, "maximum recursion depth exceeded");
    ov_cstack_check(); // usable again at this depth
    ov_stack_set_top(thread_stack_top());
}

// --- statistics ----------------------------------------------------------------------------------------------

TEST_F(GcPlacement, InfoCountsBlocksRunsAndAllocations) {
    const size_t blocks = n_blocks(&ov_state_ctx.mem.area);
    gc_info_t i0;
    gc_info(&i0);
    EXPECT_EQ(i0.total, blocks * B);
    EXPECT_EQ(i0.free, i0.total);
    EXPECT_EQ(i0.used, 0u);
    EXPECT_EQ(i0.max_free, blocks);
    EXPECT_EQ(i0.max_block, 0u);
    EXPECT_EQ(i0.max_new_split, port_heap_get_largest_free_size());

    void *one[3], *two[2];
    for (auto &p : one) p = gc_alloc(B, 0);
    for (auto &p : two) p = gc_alloc(2 * B, 0);
    void *five = gc_alloc(5 * B, 0);
    void *after = gc_alloc(B, 0);
    gc_free(two[0]); // a two-block hole
    gc_info_t i1;
    gc_info(&i1);
    EXPECT_EQ(i1.num_1block, 4u);
    EXPECT_EQ(i1.num_2block, 1u);
    EXPECT_EQ(i1.max_block, 5u);
    EXPECT_EQ(i1.used, (4 + 2 + 5) * B);
    EXPECT_EQ(i1.free, i1.total - i1.used);
    EXPECT_EQ(i1.max_free, blocks - (3 + 4 + 5 + 1));
    (void)five;
    (void)after;
}

TEST_F(GcPlacement, GcModuleReportsAndSwitchesAutomaticCollection) {
    EXPECT_EQ(modgc_isenabled(), ov_const_false); // the placement fixture turned it off
    EXPECT_EQ(modgc_enable(), ov_const_none);
    EXPECT_EQ(modgc_isenabled(), ov_const_true);
    EXPECT_EQ(ov_state_ctx.mem.gc_auto_collect_enabled, 1);
    EXPECT_EQ(modgc_disable(), ov_const_none);
    EXPECT_EQ(ov_state_ctx.mem.gc_auto_collect_enabled, 0);

    void *p = gc_alloc(5 * B, 0);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(ov_obj_small_int_value(modgc_mem_alloc()), (ov_int_t)(5 * B));
    EXPECT_EQ(ov_obj_small_int_value(modgc_mem_free()), (ov_int_t)(info.free + port_heap_get_largest_free_size()));
    EXPECT_EQ(modgc_collect(), ov_const_none);
    EXPECT_EQ(gc_nbytes(p), 5 * B); // held by this frame
    EXPECT_EQ(gc_collect_obj.fun._0, &modgc_collect);
}

#if defined(TW_SANITIZED)
TEST_F(Gc, FreedBlocksArePoisonedForTheAddressChecker) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    volatile uint8_t *p = (volatile uint8_t *)gc_alloc(3 * B, 0);
    p[3 * B - 1] = 1; // allocated: fine
    gc_free((void *)p);
    EXPECT_DEATH(p[B] = 1, "use-after-poison");
}
#endif

#if TW_GC_STRESS
// An unrooted three-block allocation with a rooted block right behind it.
__attribute__((noinline)) handle_t make_unrooted_before_wall() {
    uint8_t *p = (uint8_t *)gc_alloc(3 * B, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    memset(p, 0x11, 3 * B);
    root_slots()[4] = (ov_obj_t)gc_alloc(B, 0);
    return hide(p);
}
__attribute__((noinline)) void allocate_after_wipe(size_t bytes) {
    VmFixture::vm_wipe_dead_stack();
    root_slots()[3] = (ov_obj_t)gc_alloc(bytes, 0);
}
__attribute__((noinline)) bool poisoned(handle_t h, size_t bytes) {
    const uint8_t *p = (const uint8_t *)unhide(h);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0xAA) {
            return false;
        }
    }
    return true;
}
TEST_F(Gc, StressBuildCollectsOnEveryAllocationAndPoisonsFreedBlocks) {
    handle_t h = make_unrooted_before_wall();
    ASSERT_TRUE(alive(h));
    allocate_after_wipe(4 * B); // too big for the hole: goes behind the wall
    EXPECT_FALSE(alive(h));
    EXPECT_TRUE(poisoned(h, 3 * B));

    void *p = gc_alloc(2 * B, 0);
    handle_t hp = hide(p);
    gc_free(p);
    EXPECT_TRUE(poisoned(hp, 2 * B));
}
#endif

} // namespace
