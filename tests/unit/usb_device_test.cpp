// The USB device's start-up on the stand-in stack (every failing step ends it with its log line and
// the device not enabled; bus power enables and disables it), and the TARNDISK disk driver on the
// drive: the main thread's FAT view after a computer's write anywhere over its window, the write
// refused while the program owns the volume, which writes count as file content, and flash errors
// reaching the computer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "extmod/vfs_fat.h"
#include "lib/fat/ff.h"
#include "ports/zephyr-tw/common-hal/usb_cdc/__init__.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "ports/zephyr-tw/supervisor/usb.h"
#include "sim/devices/nor_flash.h"
#include "sim/host/data_channel.h"
#include "sim/zephyr/disk_access.h"
#include "sim/zephyr/flash.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/usbd.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/reload.h"

namespace {

// Returns the whole file as one string; a file that cannot be opened gives an empty string, so a
// search in it simply finds nothing.
std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Matches by prefix: "usbd_register_class cdc_acm" finds either channel, and a result such as " ->
// -5" at the end of a record does no harm.
bool recorded(const std::vector<std::string> &calls, const std::string &op) {
    for (const auto &c : calls) {
        if (c.rfind(op, 0) == 0) return true;
    }
    return false;
}

class UsbStartup : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_data_channel_device();
        sim_usbd_reset();
        common_hal_usb_cdc_enable(true, true);
        // Per process: ctest runs the cases of this file at the same time.
        log_ = ::testing::TempDir() + "usb_device_test." + std::to_string(getpid()) + ".log";
        remove(log_.c_str());
        sim_log_open(log_.c_str());
    }
    void TearDown() override {
        sim_log_close();
        remove(log_.c_str());
        sim_usbd_reset();
    }
    // Closes the log before reading, so that buffered text is in the file, then opens it again so
    // later messages are still captured.
    std::string log() {
        sim_log_close();
        std::string text = slurp(log_);
        sim_log_open(log_.c_str());
        return text;
    }
    std::string log_;
};

TEST_F(UsbStartup, EveryStepInOrderThenEnabled) {
    usb_init();
    const std::vector<std::string> expected = {
        "usbd_add_descriptor lang",
        "usbd_add_descriptor manufacturer",
        "usbd_add_descriptor product",
        "disk_access_register TARNDISK",
        "usbd_add_configuration fs",
        "usbd_register_class cdc_acm_0",
        "usbd_register_class cdc_acm_1",
        "usbd_register_class msc_0",
        "usbd_device_set_code_triple ef 02 01",
        "usbd_self_powered false",
        "usbd_msg_register_cb",
        "usbd_init",
        "usbd_can_detect_vbus",
        "usbd_enable",
    };
    // Comparing the whole list fixes the order and also rules out extra calls, so a new start-up
    // step has to be added to expected at its place.
    EXPECT_EQ(sim_usbd_calls(), expected);
    EXPECT_TRUE(sim_usbd_enabled());
    EXPECT_NE(common_hal_usb_cdc_get_data(), ov_const_none);
    std::string text = log();
    for (const char *line : {"Initializing USB\n", "Adding language descriptor\n", "Adding Full-Speed configuration\n",
                             "Registering Full-Speed cdc_acm class\n", "Setting self powered\n",
                             "Registering callback\n", "usbd_init\n", "USB initialized\n", "usbd enabled\n"}) {
        // Checks presence only, not order; the full log is printed with the missing line on
        // failure.
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
}

TEST_F(UsbStartup, AFailingStepEndsTheStartUpWithItsText) {
    const struct {
        const char *op;
        const char *text;
    } cases[] = {
        {"usbd_add_descriptor lang", "Failed to initialize language descriptor (-5)"},
        {"usbd_add_descriptor manufacturer", "Failed to initialize manufacturer descriptor (-5)"},
        {"usbd_add_descriptor product", "Failed to initialize product descriptor (-5)"},
        {"disk_access_register", "Failed to register disk access -5\n"},
        {"usbd_add_configuration fs", "Failed to add Full-Speed configuration"},
        {"usbd_register_class cdc_acm_0", "Failed to add register classes\n"},
        {"usbd_register_class cdc_acm_1", "Failed to add register classes\n"},
        {"usbd_register_class msc_0", "Failed to add register MSC class -5\n"},
        {"usbd_msg_register_cb", "Failed to register message callback"},
        {"usbd_init", "Failed to initialize device support"},
        {"usbd_enable", "Failed to enable device support"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        sim_usbd_reset();
        // Chosen again for each case, since the two cdc_acm cases can fail only if both channels
        // are registered.
        common_hal_usb_cdc_enable(true, true);
        sim_usbd_fail(c.op, -5);
        usb_init();
        EXPECT_FALSE(sim_usbd_enabled());
        std::vector<std::string> calls = sim_usbd_calls();
        ASSERT_FALSE(calls.empty());
        // The failing call must be the last one recorded, which proves that no later step ran.
        // Records read "usbd_init -> -5"; disk_access_register also carries the disk name, giving
        // "disk_access_register TARNDISK -> -5".
        EXPECT_EQ(calls.back(),
                  std::string(c.op) + (strcmp(c.op, "disk_access_register") == 0 ? " TARNDISK" : "") + " -> -5");
        std::string text = log();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // The line must be absent when an earlier step fails. For usbd_enable the search is
        // compared with itself, so that case holds whether or not the line is there.
        EXPECT_EQ(text.find("USB initialized"),
                  strcmp(c.op, "usbd_enable") == 0 ? text.find("USB initialized") : std::string::npos);
        // Starts the next case on a new file. Both cdc_acm cases expect the same text, so a
        // message left over from the first would satisfy the second.
        remove(log_.c_str());
        sim_log_open(log_.c_str());
    }
}

TEST_F(UsbStartup, ChannelsFollowTheChoice) {
    // Replaces the choice made in SetUp and must come before usb_init, which registers the serial
    // classes according to it. The disk is registered regardless of this choice.
    common_hal_usb_cdc_enable(false, false);
    usb_init();
    std::vector<std::string> calls = sim_usbd_calls();
    EXPECT_FALSE(recorded(calls, "usbd_register_class cdc_acm"));
    EXPECT_TRUE(recorded(calls, "usbd_register_class msc_0"));
    EXPECT_TRUE(sim_usbd_enabled());
    EXPECT_EQ(common_hal_usb_cdc_get_data(), ov_const_none);
    EXPECT_EQ(common_hal_usb_cdc_get_console(), ov_const_none);
    // A choice made after the start-up waits for the next power cycle.
    common_hal_usb_cdc_enable(true, true);
    EXPECT_FALSE(usb_cdc_console_enabled());
    EXPECT_FALSE(usb_cdc_data_enabled());
}

TEST_F(UsbStartup, BusPowerEnablesAndDisablesWhenItCanBeSeen) {
    // Set before usb_init, which asks whether bus power can be detected. With detection, the
    // start-up succeeds but leaves enabling to the power events below.
    sim_usbd_set_vbus_detect(true);
    usb_init();
    EXPECT_FALSE(sim_usbd_enabled());
    EXPECT_EQ(log().find("usbd enabled"), std::string::npos);
    sim_usbd_vbus(true);
    EXPECT_TRUE(sim_usbd_enabled());
    sim_usbd_vbus(false);
    EXPECT_FALSE(sim_usbd_enabled());
    // Set after the start-up, so the failure strikes the enable call made on the power event; the
    // error is logged and the device stays off.
    sim_usbd_fail("usbd_enable", -5);
    sim_usbd_vbus(true);
    EXPECT_FALSE(sim_usbd_enabled());
    EXPECT_NE(log().find("Failed to enable device support"), std::string::npos);
    sim_usbd_fail("usbd_disable", -5);
    // This power-on has to enable the device again, otherwise the check after the failed disable
    // could not find it still enabled. The usbd_enable failure set earlier must therefore no
    // longer apply.
    sim_usbd_vbus(true);
    sim_usbd_vbus(false);
    EXPECT_TRUE(sim_usbd_enabled());
    EXPECT_NE(log().find("Failed to disable device support"), std::string::npos);
}

// ---- the disk driver on the drive --------------------------------------------------------------

constexpr uint32_t kSector = 512;

// Mounts the drive on a simulated flash chip and lets the computer write to it. Tests call the
// disk driver's functions directly, as the USB side would, and compare the outcome with the main
// thread's view in root_.
class UsbDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_flash_attach(&chip_);
        // A fatal failure here keeps the test body from running, so no test uses root_ while it is
        // still null.
        ASSERT_TRUE(filesystem_init(true, false));
        root_ = filesystem_tarndisk();
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
        autoreload_enable();
    }
    void TearDown() override {
        // A test may end after a write without synchronising, so the hold that USB writing puts on
        // the reload is lifted here rather than carried into the next test.
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        autoreload_reset();
        // Flushing needs the chip, so it is detached last; chip_ itself is destroyed with the
        // fixture after this.
        supervisor_flash_flush();
        supervisor_flash_deinit();
        sim_flash_attach(nullptr);
    }
    // count is in sectors. A failed read is reported but does not stop the test, and the buffer is
    // still returned.
    std::vector<uint8_t> read(uint32_t sector, uint32_t count) {
        std::vector<uint8_t> v(count * kSector);
        EXPECT_EQ(_zephyr_disk_read(nullptr, v.data(), sector, count), 0);
        return v;
    }
    // Hands back the driver's result unchecked, because one test expects the synchronise to fail.
    int sync() { return _zephyr_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr); }
    NorFlash chip_;
    fs_user_mount_t *root_ = nullptr;
};

// The sector of the root directory entry named name (8.3, space padded) and its offset there.
bool find_entry(FATFS *fs, const char *name, uint32_t *sector, uint32_t *offset) {
    std::vector<uint8_t> buf(kSector);
    // On FAT32 dirbase is a cluster number and the data area starts with cluster 2, so a root at
    // cluster 2 lies exactly at database. On the other FAT types dirbase is already a sector.
    LBA_t first = fs->fs_type == FS_FAT32 ? fs->database + (fs->dirbase - 2) * fs->csize : fs->dirbase;
    // Searches at most 32 sectors of 16 entries each, 512 entries in all, and does not follow the
    // cluster chain.
    for (uint32_t s = first; s < first + 32; ++s) {
        if (_zephyr_disk_read(nullptr, buf.data(), s, 1) != 0) return false;
        for (uint32_t off = 0; off < kSector; off += 32) {
            // The 11 bytes are the name padded to 8 and the extension padded to 3, without a dot,
            // so name must be at least that long.
            if (memcmp(&buf[off], name, 11) == 0) {
                *sector = s;
                *offset = off;
                return true;
            }
        }
    }
    return false;
}

TEST_F(UsbDisk, AWriteOverTheWindowAnywhereInItsRangeReachesTheMainThreadsView) {
    FATFS *fs = &root_->fatfs;
    FILINFO info;
    uint32_t sector, offset;
    ASSERT_TRUE(find_entry(fs, "CODE    PY ", &sector, &offset));
    // The main thread's window holds the directory sector...
    ASSERT_EQ(f_stat(fs, "/code.py", &info), FR_OK);
    // Precondition of the test: unless the window holds this sector, the rename would be read from
    // the disk anyway and prove nothing about a stale window.
    ASSERT_EQ(fs->winsect, sector);
    // ...and the computer renames the file with a write that starts two sectors before it.
    std::vector<uint8_t> range = read(sector - 2, 3);
    // The range holds sector - 2, sector - 1 and sector, so the entry lies at 2 * 512 + offset.
    // The first two sectors go back unchanged; a driver that compared only the start of the write
    // with the window would miss this one.
    memcpy(&range[2 * kSector + offset], "MAIN    PY ", 11);
    ASSERT_EQ(_zephyr_disk_write(nullptr, range.data(), sector - 2, 3), 0);
    EXPECT_EQ(f_stat(fs, "/code.py", &info), FR_NO_FILE);
    EXPECT_EQ(f_stat(fs, "/main.py", &info), FR_OK);
    // The write marks content as changed; the synchronise clears the mark and turns it into a
    // pending reload.
    EXPECT_TRUE(usb_disk_content_written());
    EXPECT_EQ(sync(), 0);
    EXPECT_FALSE(usb_disk_content_written());
    EXPECT_TRUE(autoreload_pending());
}

TEST_F(UsbDisk, OnlyWritesPastTheBootAreaCountAsContent) {
    FATFS *fs = &root_->fatfs;
    uint32_t fat = fs->fatbase;
    // The limit is the first FAT sector: {0, fat} ends at fat - 1 and does not count, while {fat -
    // 1, 2} covers fat - 1 and fat and does.
    const struct {
        uint32_t start, count;
        bool content;
    } cases[] = {
        {0, 1, false},      // the partition table
        {1, 1, false},      // the boot sector
        {0, fat, false},    // everything before the FAT
        {fat - 1, 2, true}, // the range reaches the FAT with its last sector
        {fat, 1, true},     {fs->database, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        // Clears the reload left pending by the previous case, which would otherwise show up in
        // the last check of this one.
        autoreload_reset();
        // Writes back the bytes just read, so even the partition table and boot sector keep their
        // contents.
        std::vector<uint8_t> data = read(c.start, c.count);
        ASSERT_EQ(_zephyr_disk_write(nullptr, data.data(), c.start, c.count), 0);
        EXPECT_EQ(usb_disk_content_written(), c.content);
        EXPECT_FALSE(autoreload_ready()); // held off while the computer writes
        EXPECT_EQ(sync(), 0);
        EXPECT_EQ(autoreload_pending(), c.content);
    }
}

TEST_F(UsbDisk, TheProgramOwningTheVolumeRefusesTheComputersWrites) {
    filesystem_set_internal_writable_by_usb(false);
    EXPECT_EQ(_zephyr_disk_status(nullptr), DISK_STATUS_WR_PROTECT);
    std::vector<uint8_t> before = read(root_->fatfs.database, 1);
    // The filler differs from ordinary sector contents, so a write that got through despite the
    // error would show in the comparison with before.
    std::vector<uint8_t> junk(kSector, 0xEE);
    EXPECT_EQ(_zephyr_disk_write(nullptr, junk.data(), root_->fatfs.database, 1), -EROFS);
    EXPECT_EQ(read(root_->fatfs.database, 1), before);
    EXPECT_FALSE(usb_disk_content_written());
}

TEST_F(UsbDisk, RangesBeyondTheDiskAndFlashErrorsAreErrors) {
    uint32_t count = 0;
    ASSERT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
    uint32_t size = 0;
    ASSERT_EQ(_zephyr_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_SIZE, &size), 0);
    EXPECT_EQ(size, kSector);
    std::vector<uint8_t> buf(2 * kSector);
    // Sector count - 1 is the last valid one, so two sectors from there cross the end by one and
    // the whole request must fail.
    EXPECT_EQ(_zephyr_disk_read(nullptr, buf.data(), count - 1, 2), -EIO);
    EXPECT_EQ(_zephyr_disk_write(nullptr, buf.data(), count - 1, 2), -EIO);
    EXPECT_EQ(_zephyr_disk_ioctl(nullptr, 0x42, nullptr), -134);
    // The chip stops answering: reads, writes and the synchronise all fail.
    uint32_t data_sector = root_->fatfs.database + 100;
    std::vector<uint8_t> page(16 * kSector, 0x5A);
    // Pending data is written while the chip still answers, then the cache is dropped, so the next
    // read has to go to the chip and cannot be served from memory.
    supervisor_flash_flush();
    supervisor_flash_release_cache();
    chip_.cut_power_after(0);
    EXPECT_EQ(_zephyr_disk_read(nullptr, buf.data(), data_sector, 1), -EIO);
    int w = _zephyr_disk_write(nullptr, page.data(), data_sector, 16);
    // The write may be taken into the cache and return 0, in which case the error must come from
    // the synchronise. sync() runs only if the write did not already return -EIO.
    EXPECT_TRUE(w == -EIO || sync() == -EIO);
}

} // namespace
