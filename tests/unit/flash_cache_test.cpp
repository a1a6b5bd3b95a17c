// The port's flash block device over the NOR flash model: geometry with and without the board's
// partition, the write-back cache (RAM and scratch page), what reaches the chip and when, and that
// no written block is lost when the flash fails during a write-back.
//
// The chip runs in strict mode throughout, so any program over unerased flash fails the test.
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lib/fat/ff.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "sim/devices/nor_flash.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/flash.h"
#include "sim/zephyr/flash_map.h"
#include "sim/zephyr/libc_heap.h"
#include "supervisor/shared/boot_sector.h"
#include "supervisor/shared/flash.h"

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kBlocks = NorFlash::kSize / kBlock - 2 * NorFlash::kPageSize / kBlock; // all but journal and scratch

std::vector<uint8_t> pattern(uint8_t seed, size_t blocks = 1) {
    std::vector<uint8_t> v(blocks * kBlock);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed * 31 + i * 7 + (i >> 9));
    return v;
}

class FlashCache : public ::testing::Test {
  protected:
    void SetUp() override {
        chip_.set_strict(true);
        sim_flash_attach(&chip_);
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), kBlocks);
    }
    void TearDown() override {
        for (void *p : hogs_) z_free(p);
        supervisor_flash_deinit();
        sim_flash_attach(nullptr);
        sim_flash_map_set_partitions(true);
    }

    // The chip's bytes of flash block b.
    std::vector<uint8_t> on_chip(uint32_t block, size_t blocks = 1) {
        std::vector<uint8_t> v(blocks * kBlock);
        EXPECT_EQ(chip_.read(block * kBlock, v.data(), v.size()), 0);
        return v;
    }
    std::vector<uint8_t> read(uint32_t block, size_t blocks = 1) {
        std::vector<uint8_t> v(blocks * kBlock);
        EXPECT_EQ(supervisor_flash_read_blocks(v.data(), block, (uint32_t)blocks), 0u);
        return v;
    }
    uint32_t write(uint32_t block, const std::vector<uint8_t> &data) {
        return supervisor_flash_write_blocks(data.data(), block, (uint32_t)(data.size() / kBlock));
    }
    // Puts data on the chip behind the cache's back (an existing volume).
    void preload(uint32_t block, const std::vector<uint8_t> &data) {
        ASSERT_EQ(chip_.program(block * kBlock, data.data(), data.size()), 0);
    }
    // Takes the whole platform heap, so the outer heap (no RAM region here) has nothing to give.
    void exhaust_heap() {
        while (void *p = z_malloc(64)) hogs_.push_back(p);
    }

    NorFlash chip_;
    std::vector<void *> hogs_;
};

TEST_F(FlashCache, GeometryWithAndWithoutTheBoardPartition) {
    for (bool partitions : {true, false}) {
        supervisor_flash_deinit();
        sim_flash_map_set_partitions(partitions);
        supervisor_flash_init();
        EXPECT_EQ(supervisor_flash_get_block_count(), kBlocks) << partitions;
        EXPECT_EQ(supervisor_flash_get_block_size(), kBlock);
        EXPECT_EQ(supervisor_flash_cache_info().page_size, NorFlash::kPageSize);
        // The last data block works; the first block of the scratch page is not part of the drive.
        std::vector<uint8_t> buf(kBlock);
        EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), kBlocks - 1, 1), 0u);
        EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), kBlocks, 1), 1u);
        EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), kBlocks, 1), 1u);
        EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), kBlocks - 1, 2), 1u);
        EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), 0xFFFFFFFFu, 2), 1u);
    }
}

TEST_F(FlashCache, WithoutAChipTheDriveHasNoBlocks) {
    supervisor_flash_deinit();
    sim_flash_attach(nullptr);
    supervisor_flash_init();
    EXPECT_EQ(supervisor_flash_get_block_count(), 0u);
    std::vector<uint8_t> buf(kBlock);
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), 0, 1), 1u);
    EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), 0, 1), 1u);
    EXPECT_TRUE(port_internal_flash_flush());
    // A chip that appears later is found by the next initialisation.
    sim_flash_attach(&chip_);
    supervisor_flash_init();
    EXPECT_EQ(supervisor_flash_get_block_count(), kBlocks);
}

TEST_F(FlashCache, ErasedBlocksGoStraightToTheChip) {
    chip_.reset_counters();
    auto data = pattern(1, 3);
    ASSERT_EQ(write(20, data), 0u);
    EXPECT_EQ(on_chip(20, 3), data);
    EXPECT_EQ(supervisor_flash_cache_info().page_address, -1);
    EXPECT_EQ(chip_.counters().erases, 0u);
    EXPECT_EQ(read(20, 3), data);
}

TEST_F(FlashCache, RewritesCollectInThePageUntilTheFlush) {
    // Block 10 lies in page 1 (blocks 8..15); 9 and 12 hold data, the rest is erased.
    preload(9, pattern(2));
    preload(10, pattern(3));
    preload(12, pattern(4));
    chip_.reset_counters();
    auto fresh = pattern(5);
    ASSERT_EQ(write(10, fresh), 0u);
    EXPECT_EQ(on_chip(10), pattern(3)); // not yet stored
    EXPECT_EQ(read(10), fresh);         // but read back from the cache
    EXPECT_EQ(read(9), pattern(2));
    supervisor_flash_cache_info_t info = supervisor_flash_cache_info();
    EXPECT_EQ(info.page_address, (int32_t)NorFlash::kPageSize);
    EXPECT_TRUE(info.ram);
    EXPECT_EQ(info.dirty_blocks, 1);

    ASSERT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(on_chip(9), pattern(2));
    EXPECT_EQ(on_chip(10), fresh);
    EXPECT_EQ(on_chip(12), pattern(4));
    for (uint32_t b : {8u, 11u, 13u, 14u, 15u}) EXPECT_EQ(on_chip(b), std::vector<uint8_t>(kBlock, 0xFF)) << b;
    // One erase each of the scratch page and the page; the three blocks with data go to the scratch
    // page and back (erased blocks are not programmed), plus the journal entry and its closing word.
    NorFlash::Counters c = chip_.counters();
    EXPECT_EQ(c.erases, 2u);
    EXPECT_EQ(c.programs, 3u + 3u + 2u);
    EXPECT_EQ(supervisor_flash_cache_info().dirty_blocks, 0);
    EXPECT_TRUE(supervisor_flash_cache_info().ram); // buffers kept

    // Every block of the page rewritten: still one erase of the page (and one of the scratch page).
    preload(0, pattern(6)); // make sure page 0 is untouched by all this
    chip_.reset_counters();
    auto page = pattern(7, 8);
    ASSERT_EQ(write(8, page), 0u);
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(on_chip(8, 8), page);
    EXPECT_EQ(chip_.counters().erases, 2u);
    EXPECT_EQ(on_chip(0), pattern(6));
    info = supervisor_flash_cache_info();
    EXPECT_EQ(info.page_address, -1);
    EXPECT_FALSE(info.ram);
}

TEST_F(FlashCache, AWriteToAnotherPageStoresTheCachedOne) {
    preload(3, pattern(1));
    preload(17, pattern(2));
    ASSERT_EQ(write(3, pattern(3)), 0u);
    ASSERT_EQ(write(17, pattern(4)), 0u);
    EXPECT_EQ(on_chip(3), pattern(3));
    EXPECT_EQ(on_chip(17), pattern(2));
    EXPECT_EQ(supervisor_flash_cache_info().page_address, (int32_t)(2 * NorFlash::kPageSize));
    EXPECT_EQ(read(3), pattern(3));
    EXPECT_EQ(read(17), pattern(4));
}

TEST_F(FlashCache, ScratchPageWhenTheHeapIsExhausted) {
    exhaust_heap();
    for (uint32_t b : {40u, 41u, 44u}) preload(b, pattern((uint8_t)b));
    // Repeated writes to the same block of the cached page, interleaved with reads and another block.
    for (uint8_t round = 0; round < 3; ++round) {
        ASSERT_EQ(write(41, pattern(100 + round)), 0u) << int(round);
        ASSERT_EQ(write(44, pattern(110 + round)), 0u) << int(round);
        EXPECT_FALSE(supervisor_flash_cache_info().ram);
        EXPECT_EQ(read(41), pattern(100 + round));
        EXPECT_EQ(read(44), pattern(110 + round));
        EXPECT_EQ(read(40), pattern(40));
    }
    // A write to another page stores this one.
    preload(60, pattern(60));
    ASSERT_EQ(write(60, pattern(61)), 0u);
    EXPECT_EQ(on_chip(40), pattern(40));
    EXPECT_EQ(on_chip(41), pattern(102));
    EXPECT_EQ(on_chip(44), pattern(112));
    EXPECT_EQ(read(60), pattern(61));
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(on_chip(60), pattern(61));
    EXPECT_EQ(on_chip(56, 4), std::vector<uint8_t>(4 * kBlock, 0xFF));
    // The scratch page is not part of the drive's data.
    EXPECT_EQ(supervisor_flash_get_block_count(), kBlocks);
}

// A failure while storing the page must leave every written block in the cache, readable, and
// stored by a later flush; a write to another page meanwhile is refused rather than dropping it.
TEST_F(FlashCache, FailedWriteBackKeepsTheWrittenBlocks) {
    struct Case {
        const char *what;
        NorFlash::Op op;
        bool scratch;
    };
    const Case cases[] = {
        {"read fails, RAM", NorFlash::Op::kRead, false},       {"erase fails, RAM", NorFlash::Op::kErase, false},
        {"program fails, RAM", NorFlash::Op::kProgram, false}, {"read fails, scratch", NorFlash::Op::kRead, true},
        {"erase fails, scratch", NorFlash::Op::kErase, true},  {"program fails, scratch", NorFlash::Op::kProgram, true},
    };
    uint8_t seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        supervisor_flash_release_cache();
        if (c.scratch) exhaust_heap();
        const uint32_t base = 80 + 16 * seed; // a fresh pair of pages per case
        preload(base + 1, pattern(seed + 1));
        preload(base + 8, pattern(seed + 2));
        ++seed;
        auto fresh = pattern(200 + seed);
        ASSERT_EQ(write(base + 1, fresh), 0u);
        chip_.fail_next(c.op, -Z_EIO);
        EXPECT_FALSE(port_internal_flash_flush());
        EXPECT_EQ(read(base + 1), fresh);
        EXPECT_EQ(supervisor_flash_cache_info().page_address, (int32_t)(base * kBlock));
        // The next page cannot take the cache while this one is unstored (an erase failure, since an
        // injected read failure would be taken by the check whether the new block is erased).
        chip_.fail_next(NorFlash::Op::kErase, -Z_EIO);
        EXPECT_EQ(write(base + 8, pattern(50)), 1u);
        EXPECT_EQ(read(base + 1), fresh);
        EXPECT_EQ(read(base + 8), pattern(seed + 1));
        // Healthy again: everything lands.
        ASSERT_TRUE(port_internal_flash_flush());
        EXPECT_EQ(on_chip(base + 1), fresh);
        EXPECT_EQ(on_chip(base), std::vector<uint8_t>(kBlock, 0xFF));
        ASSERT_TRUE(supervisor_flash_release_cache());
        for (void *p : hogs_) z_free(p);
        hogs_.clear();
    }
}

TEST_F(FlashCache, ReleaseAfterAFailedWriteBackKeepsTheBuffers) {
    preload(5, pattern(1));
    ASSERT_EQ(write(5, pattern(2)), 0u);
    chip_.fail_next(NorFlash::Op::kRead, -Z_EIO);
    EXPECT_FALSE(supervisor_flash_release_cache());
    EXPECT_TRUE(supervisor_flash_cache_info().ram);
    EXPECT_EQ(supervisor_flash_cache_info().dirty_blocks, 1);
    EXPECT_EQ(read(5), pattern(2));
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(on_chip(5), pattern(2));
    EXPECT_FALSE(supervisor_flash_cache_info().ram);
}

} // namespace

// ---- power cuts under the FAT layer -----------------------------------------------------------

namespace {

DSTATUS drive_status(void *) { return 0; }
DRESULT drive_read(void *, BYTE *buff, LBA_t sector, UINT count) {
    return flash_read_blocks(nullptr, buff, sector, count) == 0 ? RES_OK : RES_ERROR;
}
DRESULT drive_write(void *, const BYTE *buff, LBA_t sector, UINT count) {
    return flash_write_blocks(nullptr, buff, sector, count) == 0 ? RES_OK : RES_ERROR;
}
DRESULT drive_ioctl(void *, BYTE cmd, void *buff) {
    switch (cmd) {
        case CTRL_SYNC: supervisor_flash_flush(); return supervisor_flash_dirty() ? RES_ERROR : RES_OK;
        case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = supervisor_flash_get_block_count() + 1; return RES_OK;
        case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = 512; return RES_OK;
        case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
        default: return RES_OK;
    }
}
const ff_diskio_ops kDriveOps = {drive_status, drive_status, drive_read, drive_write, drive_ioctl};

bool write_file(FATFS *fs, const char *path, const std::vector<uint8_t> &data) {
    FIL f;
    if (f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) return false;
    UINT done = 0;
    FRESULT w = f_write(&f, data.data(), (UINT)data.size(), &done);
    FRESULT c = f_close(&f);
    supervisor_flash_flush();
    return w == FR_OK && c == FR_OK && done == data.size() && !supervisor_flash_dirty();
}

bool file_is(FATFS *fs, const char *path, const std::vector<uint8_t> &data) {
    FIL f;
    if (f_open(fs, &f, path, FA_READ) != FR_OK) return false;
    std::vector<uint8_t> got(data.size() + 1);
    UINT done = 0;
    FRESULT r = f_read(&f, got.data(), (UINT)got.size(), &done);
    f_close(&f);
    got.resize(done);
    return r == FR_OK && got == data;
}

} // namespace

class PowerCut : public FlashCache {
  protected:
    void mount(FATFS *fs) {
        memset(fs, 0, sizeof *fs);
        fs->ops = &kDriveOps;
        fs->part = 1;
    }
    // The chip's whole content, to start every cut from the same volume.
    std::vector<uint8_t> snapshot() {
        std::vector<uint8_t> v(NorFlash::kSize);
        EXPECT_EQ(chip_.read(0, v.data(), v.size()), 0);
        return v;
    }
    // Back to image, rewriting only the pages that differ. The small volume's writes stay in its first
    // MiB (FAT, directories, the first clusters), besides the journal and scratch pages at the end.
    void restore(const std::vector<uint8_t> &image) {
        std::vector<uint8_t> page(NorFlash::kPageSize);
        for (uint32_t at = 0; at < NorFlash::kSize; at += NorFlash::kPageSize) {
            if (at == 1024 * 1024) at = NorFlash::kSize - 2 * NorFlash::kPageSize;
            ASSERT_EQ(chip_.read(at, page.data(), page.size()), 0);
            if (memcmp(page.data(), image.data() + at, page.size()) == 0) continue;
            ASSERT_EQ(chip_.erase(at, NorFlash::kPageSize), 0);
            ASSERT_EQ(chip_.program(at, image.data() + at, NorFlash::kPageSize), 0);
        }
    }
    // A reboot: the cache and everything in RAM are gone.
    void reboot() {
        supervisor_flash_deinit();
        supervisor_flash_init();
    }
};

// Files stored and flushed before a cut survive it, wherever in a later write the power goes, and
// the volume still mounts.
TEST_F(PowerCut, FlushedFilesSurviveACutDuringLaterWrites) {
    FATFS fs;
    mount(&fs);
    uint8_t work[512];
    MKFS_PARM opt = {};
    opt.fmt = FM_ANY;
    ASSERT_EQ(f_mkfs(&fs, &opt, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    const std::vector<uint8_t> kept = pattern(1, 5), more = pattern(2, 3), later = pattern(3, 9);
    ASSERT_TRUE(write_file(&fs, "/kept.bin", kept));
    ASSERT_EQ(f_mkdir(&fs, "/dir"), FR_OK);
    ASSERT_TRUE(write_file(&fs, "/dir/more.bin", more));
    supervisor_flash_release_cache();
    const std::vector<uint8_t> before = snapshot();

    // How many chip operations the later writes take without a cut.
    chip_.reset_counters();
    ASSERT_TRUE(write_file(&fs, "/later.bin", later));
    ASSERT_TRUE(write_file(&fs, "/kept.bin.new", kept));
    ASSERT_EQ(f_unlink(&fs, "/dir/more.bin"), FR_OK);
    supervisor_flash_flush();
    NorFlash::Counters c = chip_.counters();
    const uint32_t ops = (uint32_t)(c.reads + c.programs + c.erases);
    ASSERT_GT(ops, 10u);
    const std::vector<uint8_t> after = snapshot();
    ASSERT_EQ(memcmp(after.data() + 1024 * 1024, before.data() + 1024 * 1024,
                     NorFlash::kSize - 1024 * 1024 - 2 * NorFlash::kPageSize),
              0);

    for (uint32_t n = 0; n <= ops; ++n) {
        SCOPED_TRACE(n);
        supervisor_flash_deinit();
        restore(before);
        supervisor_flash_init();
        mount(&fs);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        chip_.cut_power_after(n);
        write_file(&fs, "/later.bin", later);
        write_file(&fs, "/kept.bin.new", kept);
        f_unlink(&fs, "/dir/more.bin");
        supervisor_flash_flush();
        chip_.restore_power();
        reboot();
        mount(&fs);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        EXPECT_TRUE(file_is(&fs, "/kept.bin", kept));
        FILINFO info;
        if (f_stat(&fs, "/dir/more.bin", &info) == FR_OK) {
            EXPECT_TRUE(file_is(&fs, "/dir/more.bin", more));
        }
        if (HasFailure()) break;
    }
}

// The boot sector and its spare copy are never both lost: not when the power goes while the boot
// sector's page is rewritten with a full journal (whose erase must keep the copy), nor while a
// damaged boot sector is put back. After any cut, start-up's repair mounts the volume with its files.
TEST_F(PowerCut, TheBootSectorOrItsCopySurvivesEveryCut) {
    const uint32_t journal = NorFlash::kSize - 2 * NorFlash::kPageSize;
    FATFS fs;
    mount(&fs);
    uint8_t work[512];
    MKFS_PARM opt = {};
    opt.fmt = FM_ANY;
    ASSERT_EQ(f_mkfs(&fs, &opt, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    const std::vector<uint8_t> kept = pattern(5, 3);
    ASSERT_TRUE(write_file(&fs, "/kept.bin", kept)); // its flush stored the format's boot sector as the copy
    supervisor_flash_release_cache();
    const std::vector<uint8_t> boot = on_chip(0);
    std::vector<uint8_t> copy(kBlock);
    ASSERT_TRUE(supervisor_flash_read_boot_copy(copy.data()));
    ASSERT_EQ(copy, boot);
    // Fill the journal with finished entries, so the next write-back of the good boot sector's page
    // erases the journal page first, while the repair of a damaged one still finds room.
    std::vector<uint8_t> used;
    for (int i = 0; i < 220; ++i) {
        std::vector<uint8_t> e = {0x4A, 0x54, 0x57, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        used.insert(used.end(), e.begin(), e.end());
    }
    // Programmed over the entries already there: those only lose bits.
    ASSERT_EQ(chip_.program(journal, used.data(), used.size()), 0);
    reboot();
    ASSERT_TRUE(supervisor_flash_read_boot_copy(copy.data())) << "the copy is gone";
    ASSERT_TRUE(supervisor_flash_save_boot_copy(boot.data())); // equal: nothing to do
    const std::vector<uint8_t> full = snapshot();
    std::vector<uint8_t> damaged = full;
    damaged[16] = 0; // no FAT copies

    auto after_cut = [&]() {
        chip_.restore_power();
        reboot();
        std::vector<uint8_t> now = on_chip(0);
        bool have_copy = supervisor_flash_read_boot_copy(copy.data());
        EXPECT_TRUE(f_boot_sector_valid(now.data(), kBlocks) || (have_copy && copy == boot)) << "both lost";
        boot_sector_restore();
        mount(&fs);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        EXPECT_TRUE(file_is(&fs, "/kept.bin", kept));
        EXPECT_EQ(on_chip(0), boot);
    };
    // Rewriting the boot sector's page (its FAT block, unchanged) through the full journal.
    const std::vector<uint8_t> fat1 = read(1);
    chip_.reset_counters();
    ASSERT_EQ(write(1, fat1), 0u);
    ASSERT_TRUE(port_internal_flash_flush());
    NorFlash::Counters c = chip_.counters();
    uint32_t ops = (uint32_t)(c.reads + c.programs + c.erases);
    ASSERT_TRUE(supervisor_flash_read_boot_copy(copy.data()));
    EXPECT_EQ(copy, boot);
    for (uint32_t n = 0; n <= ops; ++n) {
        SCOPED_TRACE(n);
        supervisor_flash_deinit();
        restore(full);
        supervisor_flash_init();
        chip_.cut_power_after(n);
        write(1, fat1);
        port_internal_flash_flush();
        after_cut();
        if (HasFailure()) return;
    }
    // Putting a damaged boot sector back.
    supervisor_flash_deinit();
    restore(damaged);
    supervisor_flash_init();
    chip_.reset_counters();
    ASSERT_TRUE(boot_sector_restore());
    c = chip_.counters();
    ops = (uint32_t)(c.reads + c.programs + c.erases);
    for (uint32_t n = 0; n <= ops; ++n) {
        SCOPED_TRACE(n);
        supervisor_flash_deinit();
        restore(damaged);
        supervisor_flash_init();
        chip_.cut_power_after(n);
        boot_sector_restore();
        after_cut();
        if (HasFailure()) return;
    }
}

// A copy only goes back onto the volume it was taken from, and a flash is called blank only when
// nothing of a FAT volume is left on it.
TEST_F(PowerCut, TheCopyFitsTheVolumeItIsPutBackOn) {
    FATFS fs;
    mount(&fs);
    uint8_t work[512];
    MKFS_PARM opt = {};
    opt.fmt = FM_ANY;
    ASSERT_EQ(f_mkfs(&fs, &opt, work, sizeof work), FR_OK);
    supervisor_flash_flush();
    supervisor_flash_release_cache();
    const std::vector<uint8_t> boot = on_chip(0);
    const uint32_t fat_block = boot[14] | (boot[15] << 8);
    const uint32_t fat_blocks = boot[22] | (boot[23] << 8);
    const std::vector<uint8_t> formatted = snapshot();
    std::vector<uint8_t> bad_boot = formatted;
    bad_boot[13] = 3;
    std::vector<uint8_t> no_fats = bad_boot; // both FATs overwritten: the copy describes nothing there
    for (uint32_t b : {fat_block, fat_block + fat_blocks}) no_fats[b * kBlock] = 0;
    std::vector<uint8_t> erased(NorFlash::kSize, 0xFF);
    struct Case {
        const char *what;
        const std::vector<uint8_t> &image;
        bool wipe_copy, restored, traces;
    };
    const Case cases[] = {
        {"good boot sector", formatted, false, false, true}, {"damaged, copy fits", bad_boot, false, true, true},
        {"damaged, FATs gone", no_fats, false, false, true}, {"damaged, no copy", bad_boot, true, false, true},
        {"blank flash", erased, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        supervisor_flash_deinit();
        restore(c.image);
        if (c.wipe_copy) {
            ASSERT_EQ(chip_.erase(NorFlash::kSize - 2 * NorFlash::kPageSize, NorFlash::kPageSize), 0);
        }
        supervisor_flash_init();
        EXPECT_EQ(boot_sector_restore(), c.restored);
        EXPECT_EQ(on_chip(0), c.restored ? boot : std::vector<uint8_t>(c.image.begin(), c.image.begin() + kBlock));
        if (!c.restored) EXPECT_EQ(boot_sector_volume_traces(), c.traces);
    }
}

// A page rewrite cut at any point: after the restart the blocks that were not written are whole and
// the written one is either its old or its new content.
TEST_F(PowerCut, AnInterruptedRewriteIsFinishedOrHarmless) {
    const std::vector<uint8_t> old_page = pattern(30, 8);
    preload(64, old_page); // page 8
    const std::vector<uint8_t> before = snapshot();
    chip_.reset_counters();
    ASSERT_EQ(write(67, pattern(31)), 0u);
    ASSERT_TRUE(port_internal_flash_flush());
    NorFlash::Counters c = chip_.counters();
    const uint32_t ops = (uint32_t)(c.reads + c.programs + c.erases);
    int finished = 0;
    for (uint32_t n = 0; n <= ops; ++n) {
        SCOPED_TRACE(n);
        supervisor_flash_deinit();
        restore(before);
        supervisor_flash_init();
        chip_.cut_power_after(n);
        write(67, pattern(31));
        port_internal_flash_flush();
        chip_.restore_power();
        reboot();
        std::vector<uint8_t> now = read(64, 8);
        for (uint32_t b = 0; b < 8; ++b) {
            std::vector<uint8_t> got(now.begin() + b * kBlock, now.begin() + (b + 1) * kBlock);
            std::vector<uint8_t> was(old_page.begin() + b * kBlock, old_page.begin() + (b + 1) * kBlock);
            if (b == 3 && got == pattern(31)) {
                ++finished;
                continue;
            }
            ASSERT_EQ(got, was) << "block " << b;
        }
        // The drive works on afterwards.
        ASSERT_EQ(write(66, pattern(32)), 0u);
        ASSERT_TRUE(port_internal_flash_flush());
        ASSERT_EQ(read(66), pattern(32));
    }
    EXPECT_GT(finished, 0);
}

// What start-up finds in the journal page is not trusted: foreign bytes, entries naming pages that
// are not data pages, and pages that were changed after the cut leave the data alone.
TEST_F(PowerCut, StartUpToleratesAnyJournalContent) {
    const uint32_t journal = NorFlash::kSize - 2 * NorFlash::kPageSize;
    const uint32_t scratch = NorFlash::kSize - NorFlash::kPageSize;
    const std::vector<uint8_t> data = pattern(40, 8);
    preload(8, data); // page 1
    const std::vector<uint8_t> before = snapshot();
    auto entry = [](uint32_t magic, uint32_t target, uint32_t crc) {
        std::vector<uint8_t> e(16, 0xFF);
        for (int i = 0; i < 4; ++i) {
            e[i] = uint8_t(magic >> (8 * i));
            e[4 + i] = uint8_t(target >> (8 * i));
            e[8 + i] = uint8_t(crc >> (8 * i));
        }
        return e;
    };
    // CRC-32 of a scratch page holding other content for page 1.
    const std::vector<uint8_t> other = pattern(41, 8);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : other) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    const uint32_t magic = 0x3157544Au;
    struct Case {
        const char *what;
        std::vector<uint8_t> journal;
        bool scratch;
    };
    const Case cases[] = {
        {"foreign bytes", pattern(42, 8), false},
        {"unaligned target", entry(magic, 4096 + 512, crc), true},
        {"target past the data", entry(magic, journal, crc), true},
        {"target far away", entry(magic, 0xFFFFF000u, crc), true},
        {"wrong checksum", entry(magic, 4096, crc ^ 1), true},
        {"page changed since", entry(magic, 4096, crc), true}, // page 1 holds neither erased nor scratch blocks
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        supervisor_flash_deinit();
        restore(before);
        ASSERT_EQ(chip_.program(journal, c.journal.data(), c.journal.size()), 0);
        if (c.scratch) {
            ASSERT_EQ(chip_.program(scratch, other.data(), other.size()), 0);
        }
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), kBlocks);
        EXPECT_EQ(read(8, 8), data);
        ASSERT_EQ(write(9, pattern(43)), 0u);
        ASSERT_TRUE(port_internal_flash_flush());
        EXPECT_EQ(on_chip(9), pattern(43));
    }
    // Random journals over random scratch pages: start-up always ends with a working drive, and a page
    // that no entry names (with the scratch page's checksum) is never touched.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        supervisor_flash_deinit();
        restore(before);
        std::vector<uint8_t> scratch_page(NorFlash::kPageSize);
        for (uint8_t &b : scratch_page) b = (uint8_t)rng();
        uint32_t scratch_crc = 0xFFFFFFFFu;
        for (uint8_t byte : scratch_page) {
            scratch_crc ^= byte;
            for (int k = 0; k < 8; ++k) scratch_crc = (scratch_crc >> 1) ^ (0xEDB88320u & (0u - (scratch_crc & 1u)));
        }
        scratch_crc = ~scratch_crc;
        ASSERT_EQ(chip_.program(scratch, scratch_page.data(), scratch_page.size()), 0);
        std::vector<uint8_t> journal_page;
        int entries = (int)(rng() % 6);
        for (int e = 0; e < entries; ++e) {
            uint32_t target = (rng() % 3 == 0) ? (uint32_t)rng() : (uint32_t)(rng() % 8) * NorFlash::kPageSize;
            if (target == 4096) target = 0; // page 1 holds the data under watch
            std::vector<uint8_t> one =
                entry(rng() % 4 ? magic : (uint32_t)rng(), target, rng() % 2 ? scratch_crc : (uint32_t)rng());
            if (rng() % 3 == 0) one[12] = one[13] = one[14] = one[15] = 0; // already finished
            journal_page.insert(journal_page.end(), one.begin(), one.end());
        }
        if (!journal_page.empty()) {
            ASSERT_EQ(chip_.program(journal, journal_page.data(), journal_page.size()), 0);
        }
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), kBlocks);
        EXPECT_EQ(read(8, 8), data);
        ASSERT_EQ(write(9, pattern(44)), 0u);
        ASSERT_TRUE(supervisor_flash_release_cache());
        EXPECT_EQ(on_chip(9), pattern(44));
    }

    // A genuine cut after the erase of page 1: finished from the scratch page.
    supervisor_flash_deinit();
    restore(before);
    ASSERT_EQ(chip_.erase(4096, NorFlash::kPageSize), 0);
    ASSERT_EQ(chip_.program(4096, other.data(), 2 * kBlock), 0); // two blocks were programmed
    ASSERT_EQ(chip_.program(journal, entry(magic, 4096, crc).data(), 16), 0);
    ASSERT_EQ(chip_.program(scratch, other.data(), other.size()), 0);
    supervisor_flash_init();
    EXPECT_EQ(read(8, 8), other);

    // The same cut on a drive whose journal runs to the end of its page (no boot-sector copy yet):
    // the entry past the entries' present end is still found.
    supervisor_flash_deinit();
    restore(before);
    ASSERT_EQ(chip_.erase(4096, NorFlash::kPageSize), 0);
    std::vector<uint8_t> old_journal;
    for (int i = 0; i < 240; ++i) {
        std::vector<uint8_t> done = entry(magic, 0, 0);
        done[12] = done[13] = done[14] = done[15] = 0;
        old_journal.insert(old_journal.end(), done.begin(), done.end());
    }
    const std::vector<uint8_t> pending = entry(magic, 4096, crc);
    old_journal.insert(old_journal.end(), pending.begin(), pending.end());
    ASSERT_EQ(chip_.program(journal, old_journal.data(), old_journal.size()), 0);
    ASSERT_EQ(chip_.program(scratch, other.data(), other.size()), 0);
    supervisor_flash_init();
    EXPECT_EQ(read(8, 8), other);
    ASSERT_EQ(write(9, pattern(45)), 0u);
    ASSERT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(on_chip(9), pattern(45));
}
