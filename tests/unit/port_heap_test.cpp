// The port's outer heap over the simulated RAM region: every block goes back
// to the allocator it came from (also fallback blocks handed out while the
// pool was full), tlsf_heap_used stays the sum of live TLSF block sizes, and
// initialisation reports and picks the right case.
#include "ports/zephyr-tw/supervisor/port_heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "py/gc.h"
#include "sim/zephyr/libc_heap.h"
#include "sim/zephyr/linker.h"
#include "sim/zephyr/printk.h"

namespace {

constexpr size_t kRegion = 64 * 1024;

size_t tlsf_used_by_walk() {
    size_t used = 0;
    tlsf_walk_pool(
        tlsf_get_pool(port_heap_tlsf()),
        [](void *, size_t size, int is_used, void *user) {
            if (is_used) *static_cast<size_t *>(user) += size;
        },
        &used);
    return used;
}

bool in_pool(const void *p) { return tlsf_pool_contains(port_heap_tlsf(), p); }

void fill(void *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t *>(p)[i] = uint8_t(seed + i * 13);
}
bool intact(const void *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<const uint8_t *>(p)[i] != uint8_t(seed + i * 13)) return false;
    return true;
}

class PortHeap : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_ram_map(kRegion));
        port_heap_init();
        ASSERT_NE(port_heap_tlsf(), nullptr);
        fallback_free_at_start = sim_libc_heap_free_bytes();
    }
    void TearDown() override { sim_ram_unmap(); }

    // Take pool blocks until port_malloc has to fall back; returns the
    // fallback block and keeps the pool blocks in `held`.
    void *fill_pool_until_fallback(size_t size, std::vector<void *> &held) {
        for (int i = 0; i < 1000; ++i) {
            void *p = port_malloc(size, false);
            if (!p) return nullptr;
            if (!in_pool(p)) return p;
            held.push_back(p);
        }
        return nullptr;
    }

    size_t fallback_free_at_start = 0;
};

TEST_F(PortHeap, FallbackBlocksGoBackToTheFallbackWhileAPoolExists) {
    std::vector<void *> held;
    void *f = fill_pool_until_fallback(1024, held);
    ASSERT_NE(f, nullptr) << "pool never ran full";
    ASSERT_FALSE(held.empty());
    size_t used = tlsf_heap_used;
    EXPECT_EQ(used, tlsf_used_by_walk());
    EXPECT_LT(sim_libc_heap_free_bytes(), fallback_free_at_start);

    // Resizing keeps a fallback block in the fallback.
    fill(f, 1024, 3);
    void *g = port_realloc(f, 2048, false);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(in_pool(g));
    EXPECT_TRUE(intact(g, 1024, 3));
    EXPECT_EQ(tlsf_heap_used, used);

    port_free(g);
    EXPECT_EQ(sim_libc_heap_free_bytes(), fallback_free_at_start) << "fallback block not returned";
    EXPECT_EQ(tlsf_heap_used, used) << "a fallback block was counted against the pool";
    EXPECT_EQ(tlsf_check(port_heap_tlsf()), 0);

    // With room again, the pool serves first.
    port_free(held.back());
    held.pop_back();
    void *again = port_malloc(1024, false);
    EXPECT_TRUE(in_pool(again));
    held.push_back(again);
    for (void *p : held) port_free(p);
    EXPECT_EQ(tlsf_heap_used, 0u);
    EXPECT_EQ(tlsf_check(port_heap_tlsf()), 0);
}

// A random mix across both allocators: the running total always equals the
// pool's own count, and everything comes back at the end.
TEST_F(PortHeap, UsedTotalFollowsEveryOperation) {
    std::mt19937 rng(11);
    struct Held {
        void *p;
        size_t n;
        uint8_t seed;
    };
    std::vector<Held> held;
    uint8_t seed = 1;
    bool saw_fallback = false;
    for (int step = 0; step < 3000; ++step) {
        unsigned op = rng() % 10;
        size_t n = 1 + rng() % (rng() % 4 == 0 ? 6000 : 200);
        if (op < 4 || held.empty()) {
            void *p = port_malloc(n, false);
            if (p) {
                saw_fallback |= !in_pool(p);
                fill(p, n, seed);
                held.push_back({p, n, seed++});
            }
        } else if (op < 7) {
            size_t i = rng() % held.size();
            ASSERT_TRUE(intact(held[i].p, held[i].n, held[i].seed)) << "step " << step;
            port_free(held[i].p);
            held.erase(held.begin() + i);
        } else {
            size_t i = rng() % held.size();
            bool was_in_pool = in_pool(held[i].p);
            void *q = port_realloc(held[i].p, n, false);
            if (q) {
                EXPECT_EQ(in_pool(q), was_in_pool) << "realloc moved a block across allocators";
                ASSERT_TRUE(intact(q, std::min(n, held[i].n), held[i].seed)) << "step " << step;
                fill(q, n, seed);
                held[i] = {q, n, seed++};
            } else {
                ASSERT_TRUE(intact(held[i].p, held[i].n, held[i].seed)) << "step " << step;
            }
        }
        ASSERT_EQ(tlsf_heap_used, tlsf_used_by_walk()) << "step " << step;
        ASSERT_EQ(tlsf_check(port_heap_tlsf()), 0) << "step " << step;
    }
    EXPECT_TRUE(saw_fallback) << "the trace never reached the fallback";
    for (const Held &h : held) port_free(h.p);
    EXPECT_EQ(tlsf_heap_used, 0u);
    EXPECT_EQ(sim_libc_heap_free_bytes(), fallback_free_at_start);
    port_free(nullptr);
    EXPECT_EQ(port_realloc(port_malloc(16, false), 0, false), nullptr);
    EXPECT_EQ(tlsf_heap_used, 0u);
}

TEST_F(PortHeap, LargestFreeSizeIsAlwaysGrantedByThePool) {
    for (int round = 0; round < 3; ++round) {
        size_t largest = port_heap_get_largest_free_size();
        ASSERT_GT(largest, 0u);
        void *p = port_malloc(largest, false);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(in_pool(p)) << "round " << round;
        EXPECT_EQ(gc_get_max_new_split(), port_heap_get_largest_free_size());
        // Give back all but a slice so the next round sees a different block.
        void *slice = port_realloc(p, largest / 3, false);
        EXPECT_EQ(slice, p);
    }
}

// Initialisation: what the kernel log says and which allocator serves, for
// a region the linker filled, one the platform allocator lives in, and a
// normal one.
// Only what the action wrote: opening the log also flushes earlier lines.
std::string read_log_of(void (*action)()) {
    char path[] = "/tmp/port_heap_logXXXXXX";
    int fd = mkstemp(path);
    close(fd);
    sim_log_open(path);
    struct stat st;
    stat(path, &st);
    size_t before = size_t(st.st_size);
    action();
    sim_log_close();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str().substr(before);
}

struct Saved {
    uint8_t *image_end = z_image_ram_end, *kernel_end = z_kernel_ram_end;
    ~Saved() {
        z_image_ram_end = image_end;
        z_kernel_ram_end = kernel_end;
        port_heap_init();
    }
};

TEST(PortHeapInit, RegionTooSmallLeavesOnlyTheFallback) {
    Saved saved;
    alignas(8) static uint8_t small[1020];
    z_image_ram_end = small;
    z_kernel_ram_end = small + sizeof small;
    std::string log = read_log_of(port_heap_init);
    EXPECT_EQ(log, "Skipping region because the linker filled it up.\n");
    EXPECT_EQ(port_heap_tlsf(), nullptr);
    EXPECT_EQ(valid_pool_count, 0);
    EXPECT_EQ(port_heap_get_largest_free_size(), 0x10000u);

    size_t before = sim_libc_heap_free_bytes();
    void *p = port_malloc(100, false);
    ASSERT_NE(p, nullptr);
    p = port_realloc(p, 300, false);
    ASSERT_NE(p, nullptr);
    port_free(p);
    EXPECT_EQ(sim_libc_heap_free_bytes(), before);
    EXPECT_EQ(tlsf_heap_used, 0u);
}

TEST(PortHeapInit, RegionHoldingThePlatformAllocatorIsNotUsed) {
    Saved saved;
    // The probe in port_heap_init gets the block this probe just gave back
    // (first fit), so a region starting here contains it. Nothing is written
    // to the region in this case, so borrowing the arena's address is safe.
    void *probe = z_malloc(32);
    z_free(probe);
    z_image_ram_end = static_cast<uint8_t *>(probe);
    z_kernel_ram_end = z_image_ram_end + 2048;
    std::string log = read_log_of(port_heap_init);
    EXPECT_EQ(log, "Skipping region because Zephyr malloc is within bounds\n");
    EXPECT_EQ(port_heap_tlsf(), nullptr);
    EXPECT_EQ(valid_pool_count, 0);
    EXPECT_EQ(zephyr_malloc_bottom, z_image_ram_end);
    EXPECT_EQ(zephyr_malloc_top, z_kernel_ram_end);

    size_t before = sim_libc_heap_free_bytes();
    port_free(port_malloc(64, false));
    EXPECT_EQ(sim_libc_heap_free_bytes(), before);
}

TEST(PortHeapInit, NormalRegionBecomesThePool) {
    ASSERT_TRUE(sim_ram_map(SIM_RAM_DEFAULT_SIZE));
    std::string log = read_log_of(port_heap_init);
    char want[128];
    snprintf(want, sizeof want, "Init heap at %p - %p with size %d\n", (void *)z_image_ram_end,
             (void *)z_kernel_ram_end, int(SIM_RAM_DEFAULT_SIZE));
    EXPECT_EQ(log, want);
    EXPECT_EQ(valid_pool_count, 1);
    EXPECT_EQ(tlsf_heap_used, 0u);
    EXPECT_EQ(zephyr_malloc_bottom, nullptr);
    ASSERT_NE(port_heap_tlsf(), nullptr);
    EXPECT_TRUE(tlsf_pool_contains(port_heap_tlsf(), z_image_ram_end + 0x1000));

    // A second init (a reset) starts a fresh heap rather than adding the same
    // memory twice.
    void *p = port_malloc(1000, false);
    EXPECT_GT(tlsf_heap_used, 0u);
    (void)p;
    port_heap_init();
    EXPECT_EQ(valid_pool_count, 1);
    EXPECT_EQ(tlsf_heap_used, 0u);
    EXPECT_EQ(tlsf_check(port_heap_tlsf()), 0);
    // All but the control record and one size class's rounding.
    EXPECT_GT(port_heap_get_largest_free_size(), SIM_RAM_DEFAULT_SIZE - SIM_RAM_DEFAULT_SIZE / 32 - 4096);
    sim_ram_unmap();
}

} // namespace
