// The heap's bookkeeping checked against its formulas on worked examples:
// where the table size steps (A = ((T - 1) * 8) / 528), tables that never
// reach into the pool, the size of each area taken while the heap grows
// (compute_heap_size: about doubling, at least what the request needs, at
// most what the outer heap has), and gc_info over several areas.
//
// gc_test.cpp covers the layout of one 8 KB area and the statistics of one
// area; this file adds the edges and the multi-area sums.
#include <gtest/gtest.h>

#ifdef TW_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

#include <cstring>

#include "ports/zephyr-tw/supervisor/port_heap.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/state.h"
#include "tests/unit/vm_fixture.h"

namespace {

constexpr size_t B = 16;

size_t table_bytes_for(size_t t) { return ((t - 1) * 8) / 528; }

// Area bytes for n blocks: pool, allocation table, two bit tables, and room
// for the record and the rounding of the pool's end.
size_t heap_size_for(size_t n) {
    n = (n + 3) & ~(size_t)3;
    return (16 * n + n / 4 + 2 * ((n + 7) / 8) + 68) & ~(size_t)15;
}

size_t blocks_of(const ov_state_mem_area_t *a) { return a->gc_alloc_table_byte_len * 4; }

ov_state_mem_area_t *last_area() {
    ov_state_mem_area_t *a = &ov_state_ctx.mem.area;
    while (a->next != nullptr) {
        a = a->next;
    }
    return a;
}

size_t total_blocks() {
    size_t n = 0;
    for (ov_state_mem_area_t *a = &ov_state_ctx.mem.area; a != nullptr; a = a->next) {
        n += blocks_of(a);
    }
    return n;
}

// An added area was laid out over [area, area + size): its tables start
// after its record, its pool ends at the region's end rounded down to 16
// and holds the blocks the table formula gives for what lies between.
void expect_area_over(const ov_state_mem_area_t *a, size_t size) {
    const uint8_t *region = (const uint8_t *)a;
    const uint8_t *end = (const uint8_t *)((uintptr_t)(region + size) & ~(uintptr_t)15);
    const uint8_t *tables = region + sizeof(ov_state_mem_area_t);
    size_t atb = table_bytes_for((size_t)(end - tables));
    EXPECT_EQ(a->gc_alloc_table_start, tables);
    EXPECT_EQ(a->gc_pool_end, end) << "region of " << size << " bytes";
    EXPECT_EQ(a->gc_alloc_table_byte_len, atb) << "region of " << size << " bytes";
    EXPECT_EQ(a->gc_pool_start, end - 64 * atb);
}

TEST(GcFormula, WorkedExamples) {
    // Region bytes -> table bytes: the step lies between 66A and 66A + 1.
    const struct {
        size_t t, a;
    } tables[] = {{67, 1}, {66, 0}, {8185, 124}, {8184, 123}, {65536, 992}, {262144, 3971}, {262153, 3972}};
    for (const auto &c : tables) {
        EXPECT_EQ(table_bytes_for(c.t), c.a) << c.t;
    }
    // Blocks -> area bytes.
    const struct { size_t n, bytes; } sizes[] = {{1, 128}, {4, 128}, {496, 8240}, {1250, 20720}, {3968, 65536}};
    for (const auto &c : sizes) {
        EXPECT_EQ(heap_size_for(c.n), c.bytes) << c.n;
        // The area really holds them.
        EXPECT_GE(4 * table_bytes_for(c.bytes - sizeof(ov_state_mem_area_t) - 15), c.n) << c.n;
    }
}

class GcAccounting : public VmFixture {
  protected:
    void SetUp() override {
        VmFixture::SetUp();
        ov_state_ctx.mem.gc_auto_collect_enabled = 0; // everything stays reachable anyway
    }
};

// The region sizes on both sides of a step, and odd region starts, where a
// rounded-up bit table could otherwise reach the pool's first block.
TEST_F(GcAccounting, TablesStepWithTheFormulaAndNeverReachThePool) {
    gc_deinit();
    alignas(16) static uint8_t region[4 * 4096 + 64];
    uint8_t *end = region + 4 * 4096; // 16-aligned, so T is exactly end - start
    for (size_t a : {61u, 62u, 123u, 124u, 247u}) {
        for (size_t t : {66 * a, 66 * a + 1, 66 * a + 2}) {
            uint8_t *start = end - t;
            gc_init(start, end);
            const ov_state_mem_area_t &area = ov_state_ctx.mem.area;
            size_t atb = area.gc_alloc_table_byte_len;
            size_t bits = (4 * atb + 7) / 8;
            EXPECT_EQ(area.gc_pool_start, end - 64 * atb) << t;
            EXPECT_LE(area.gc_collect_table_start + bits, area.gc_pool_start) << t;
            if (table_bytes_for(t) % 2 == 0 || t != 66 * a + 1) {
                EXPECT_EQ(atb, table_bytes_for(t)) << t;
            } else {
                // 66A + 1 bytes cannot hold an odd A: its two half-used bit
                // table bytes need one byte more.  One table byte less.
                EXPECT_EQ(atb, table_bytes_for(t) - 1) << t;
            }
            // The pool's first and last blocks are usable and the tables stay clean.
            // (Free blocks are poisoned under AddressSanitizer: this dirtying is deliberate.)
#ifdef TW_SANITIZED
            ASAN_UNPOISON_MEMORY_REGION(area.gc_pool_start, 64 * atb);
#endif
            memset(area.gc_pool_start, 0xEE, 64 * atb);
            void *first = gc_alloc(B, GC_ALLOC_FLAG_HAS_FINALISER);
            void *rest = gc_alloc((4 * atb - 1) * B, 0);
            EXPECT_EQ(first, area.gc_pool_start);
            EXPECT_EQ(rest, (uint8_t *)first + B) << t;
            for (size_t i = 0; i < B; ++i) {
                ASSERT_EQ(((uint8_t *)first)[i], 0) << t;
            }
            gc_free(first);
            gc_free(rest);
            gc_info_t info;
            gc_info(&info);
            EXPECT_EQ(info.used, 0u) << t;
            EXPECT_EQ(info.total, 64 * atb) << t;
            gc_deinit();
        }
    }
    gc_init(heap_, heap_ + heap_bytes()); // for the fixture's tear-down
}

// The fixture's 8 KB first area (123 or 124 table bytes, depending on how
// the outer heap aligned it).  Each added area is sized for as many blocks
// as the heap already has.
TEST_F(GcAccounting, EachGrowthAboutDoublesTheHeap) {
    const ov_state_mem_area_t &first = ov_state_ctx.mem.area;
    EXPECT_EQ(first.gc_alloc_table_byte_len, table_bytes_for((size_t)(first.gc_pool_end - heap_)));
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, blocks_of(&first) * B);

    size_t held = 0; // blocks handed out
    for (int growth = 0; growth < 3; ++growth) {
        size_t before = total_blocks();
        // Fill what is left, then one block more.
        size_t left = before - held;
        ASSERT_NE(gc_alloc(left * B, 0), nullptr);
        ASSERT_EQ(total_blocks(), before) << "the filler fitted";
        void *p = gc_alloc(B, 0);
        held = before + 1;
        ASSERT_NE(p, nullptr);
        ov_state_mem_area_t *added = last_area();
        EXPECT_EQ(p, added->gc_pool_start);
        expect_area_over(added, heap_size_for(before));
        gc_info(&info);
        EXPECT_EQ(info.total, total_blocks() * B);
        EXPECT_EQ(info.used, held * B);
        EXPECT_EQ(info.free, info.total - info.used);
        EXPECT_EQ(info.max_free, blocks_of(added) - 1);
    }
    // n + n + 2n + 4n blocks, give or take the rounding of each region.
    EXPECT_GE(total_blocks(), 8 * blocks_of(&first) - 8);
}

// A request bigger than the doubling gets an area sized for the request.
TEST_F(GcAccounting, LargeRequestGetsAnAreaOfItsOwnSize) {
    ASSERT_NE(gc_alloc(100 * B, 0), nullptr);
    const size_t first = blocks_of(&ov_state_ctx.mem.area);
    size_t n = 1250; // 20000 bytes, more than the first area's ~496 blocks could double to
    ASSERT_GT(heap_size_for(n), heap_size_for(total_blocks()));
    void *p = gc_alloc(n * B, 0);
    ASSERT_NE(p, nullptr);
    ov_state_mem_area_t *added = last_area();
    ASSERT_NE(added, &ov_state_ctx.mem.area);
    EXPECT_EQ(p, added->gc_pool_start);
    expect_area_over(added, heap_size_for(n)); // 20720 bytes, 1252 blocks
    EXPECT_EQ(blocks_of(added), 1252u);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, (first + 1252) * B);
    EXPECT_EQ(info.used, (100 + n) * B);
    EXPECT_EQ(info.max_block, n);
    EXPECT_EQ(info.max_free, first - 100);
}

// When the outer heap has less than the doubling but enough for the
// request, the new area takes all it has.
TEST_F(GcAccounting, GrowthIsCappedByTheOuterHeap) {
    const size_t first = blocks_of(&ov_state_ctx.mem.area);
    ASSERT_NE(gc_alloc(first * B, 0), nullptr);
    // Take outer-heap memory until less than the doubling is left (the
    // outer heap's answer is conservative, so it may take a few bites).
    void *hogs[8] = {};
    size_t avail = gc_get_max_new_split();
    for (size_t i = 0; i < 8 && avail >= heap_size_for(first); ++i) {
        hogs[i] = port_malloc(avail - 4000);
        ASSERT_NE(hogs[i], nullptr);
        avail = gc_get_max_new_split();
    }
    ASSERT_LT(avail, heap_size_for(first));
    ASSERT_GT(avail, heap_size_for(4));
    void *p = gc_alloc(4 * B, 0);
    ASSERT_NE(p, nullptr);
    ov_state_mem_area_t *added = last_area();
    EXPECT_EQ(p, added->gc_pool_start);
    expect_area_over(added, avail);

    // Nothing left for a request that needs more than the outer heap has.
    size_t blocks_before = total_blocks();
    EXPECT_EQ(gc_alloc((blocks_of(added) + 1) * B, 0), nullptr);
    EXPECT_EQ(total_blocks(), blocks_before);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.max_new_split, gc_get_max_new_split());
    gc_deinit(); // give the added area back before the hogs
    for (void *h : hogs) {
        port_free(h);
    }
    gc_init(heap_, heap_ + heap_bytes());
}

} // namespace
