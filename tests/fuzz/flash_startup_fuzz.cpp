// Fuzz target: the drive's start-up over arbitrary flash content.  The
// flash image is the user's file (tools may have written it), so the
// journal page, the scratch page and the first data pages may hold
// anything.
//
// Invariants checked: start-up ends with a drive of the full block count;
// every block of the first pages reads; a block written afterwards reads
// back, before and after the write-back.  Anything else aborts, which the
// fuzzer reports.
//
// Input: the journal page's bytes, then the scratch page's, then those of
// data pages 0 and 1 (each part 4096 bytes; a short input leaves the rest
// erased).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "sim/devices/nor_flash.h"
#include "sim/zephyr/flash.h"

namespace {
constexpr uint32_t kPage = NorFlash::kPageSize;
constexpr uint32_t kJournal = NorFlash::kSize - 2 * kPage;
constexpr uint32_t kScratch = NorFlash::kSize - kPage;

NorFlash &chip() {
    static NorFlash *c = [] {
        NorFlash *n = new NorFlash();
        sim_flash_attach(n);
        return n;
    }();
    return *c;
}

void fail(const char *what) {
    fprintf(stderr, "flash start-up: %s\n", what);
    abort();
}

void place(uint32_t page_off, const uint8_t *&data, size_t &size) {
    size_t n = size < kPage ? size : kPage;
    if (n > 0 && chip().program(page_off, data, n) != 0) {
        fail("cannot program the fixture");
    }
    data += n;
    size -= n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    NorFlash &c = chip();
    supervisor_flash_deinit();
    c.erase(0, 2 * kPage);
    c.erase(kJournal, 2 * kPage);
    place(kJournal, data, size);
    place(kScratch, data, size);
    place(0, data, size);
    place(kPage, data, size);

    supervisor_flash_init();
    uint32_t count = supervisor_flash_get_block_count();
    if (count != kJournal / 512) {
        fail("the drive lost blocks");
    }
    uint8_t block[512];
    for (uint32_t b = 0; b < 2 * kPage / 512; ++b) {
        if (supervisor_flash_read_blocks(block, b, 1) != 0) {
            fail("a block does not read");
        }
    }
    uint8_t mine[512];
    for (size_t i = 0; i < sizeof mine; ++i) {
        mine[i] = (uint8_t)(i * 7 + 3);
    }
    // A refused write (a drive that chose to stay read-only) is allowed;
    // a write that reports success must read back.
    if (supervisor_flash_write_blocks(mine, 3, 1) == 0) {
        if (supervisor_flash_read_blocks(block, 3, 1) != 0 || memcmp(block, mine, sizeof mine) != 0) {
            fail("a written block reads back wrong from the cache");
        }
        if (port_internal_flash_flush()) {
            if (supervisor_flash_read_blocks(block, 3, 1) != 0 || memcmp(block, mine, sizeof mine) != 0) {
                fail("a written block reads back wrong from the flash");
            }
        }
    }
    supervisor_flash_release_cache();
    return 0;
}
