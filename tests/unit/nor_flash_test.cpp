// Tests of the NOR flash model (bit-clearing programs, strict mode, page
// erases, the image file and its failure modes, fault injection) and of the
// flash driver and flash-area calls the port uses on top of it.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/devices/nor_flash.h"
#include "sim/zephyr/device.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/flash.h"
#include "sim/zephyr/flash_map.h"

namespace {

using Status = NorFlash::OpenStatus;

// Gives each test a new temporary directory and the path of an image that does not exist yet, so
// the test itself decides what open finds there: nothing, a short file, a directory or an image
// already in use.
class NorFlashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/tw_nor_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        image_ = dir_ + "/flash.img";
    }
    void TearDown() override {
        // unlink removes a regular file and rmdir an empty directory, so one of the two clears the
        // path whichever the test put there. Both come before the removal of dir_, which succeeds
        // only on an empty directory.
        unlink(image_.c_str());
        rmdir(image_.c_str());
        rmdir(dir_.c_str());
    }

    // Reads the image through a descriptor of its own, so the result shows what is in the file and
    // not what the model holds in memory. A missing file or a short read gives an empty vector,
    // which is why callers check the size before indexing.
    std::vector<uint8_t> file_bytes() {
        std::vector<uint8_t> v;
        int fd = open(image_.c_str(), O_RDONLY);
        if (fd < 0) return v;
        struct stat st;
        fstat(fd, &st);
        v.resize((size_t)st.st_size);
        if (!v.empty() && pread(fd, v.data(), v.size(), 0) != (ssize_t)v.size()) v.clear();
        close(fd);
        return v;
    }

    // A failed read also counts as not erased, so a true result means that the range was readable
    // and held nothing but 0xFF.
    bool all_erased(NorFlash &chip, uint32_t off, size_t len) {
        std::vector<uint8_t> buf(len);
        if (chip.read(off, buf.data(), len) != 0) return false;
        for (uint8_t b : buf)
            if (b != 0xFF) return false;
        return true;
    }

    std::string dir_, image_;
};

TEST_F(NorFlashTest, MissingImageIsCreatedErased) {
    NorFlash chip;
    EXPECT_EQ(chip.open(image_), Status::kCreated);
    EXPECT_TRUE(chip.persistent());
    std::vector<uint8_t> raw = file_bytes();
    ASSERT_EQ(raw.size(), (size_t)NorFlash::kSize);
    // The stride is three bytes short of a 4096-byte page, so the sampled position shifts within
    // the page from one step to the next. The full comparison below goes through the chip.
    for (size_t i = 0; i < raw.size(); i += 4093) ASSERT_EQ(raw[i], 0xFF) << "at " << i;
    EXPECT_TRUE(all_erased(chip, 0, NorFlash::kSize));
}

TEST_F(NorFlashTest, ProgramOnlyClearsBits) {
    NorFlash chip;
    chip.open(image_);
    // The result is the AND of the two programs: 0x3C then 0x30 leaves 0x30, and 0xFF after 0xAA
    // changes nothing because a program cannot set a bit.
    struct {
        uint8_t first, second, result;
    } cases[] = {{0xF0, 0x0F, 0x00}, {0xAA, 0xFF, 0xAA}, {0x3C, 0x30, 0x30}, {0x00, 0xFF, 0x00}};
    uint32_t off = 8192;
    for (auto &c : cases) {
        ASSERT_EQ(chip.program(off, &c.first, 1), 0);
        ASSERT_EQ(chip.program(off, &c.second, 1), 0);
        uint8_t got = 0;
        ASSERT_EQ(chip.read(off, &got, 1), 0);
        EXPECT_EQ(got, c.result) << std::hex << int(c.first) << " then " << int(c.second);
        // Each case needs a fresh byte, since bits cleared by the previous case would stay cleared
        // without an erase.
        ++off;
    }
}

TEST_F(NorFlashTest, StrictModeRefusesZeroToOne) {
    NorFlash chip;
    chip.open(image_);
    chip.set_strict(true);
    uint8_t v = 0x0F;
    ASSERT_EQ(chip.program(100, &v, 1), 0);
    uint8_t up[2] = {0x0F, 0x1F}; // the second byte needs bit 4 back
    // The write starts one byte early: 0xFF to 0x0F at 99 would be allowed, but 0x0F to 0x1F at
    // 100 is not. Byte 99 must still read 0xFF, so the whole range has to be checked before the
    // first byte is changed.
    EXPECT_EQ(chip.program(99, up, 2), -Z_EIO);
    uint8_t got[2];
    chip.read(99, got, 2);
    EXPECT_EQ(got[0], 0xFF) << "a refused program changed the chip";
    EXPECT_EQ(got[1], 0x0F);
    // 0x05 has no bit that 0x0F lacks, so strict mode accepts this second program of the same
    // byte.
    uint8_t down = 0x05;
    EXPECT_EQ(chip.program(100, &down, 1), 0);
}

TEST_F(NorFlashTest, EraseWorksOnWholePages) {
    NorFlash chip;
    chip.open(image_);
    // Two zeroed pages make both sides of the erase visible: the second page turns to 0xFF while
    // the last byte of the first stays 0.
    std::vector<uint8_t> zeros(2 * NorFlash::kPageSize, 0);
    ASSERT_EQ(chip.program(0, zeros.data(), zeros.size()), 0);
    ASSERT_EQ(chip.erase(NorFlash::kPageSize, NorFlash::kPageSize), 0);
    EXPECT_TRUE(all_erased(chip, NorFlash::kPageSize, NorFlash::kPageSize));
    uint8_t last_of_first;
    chip.read(NorFlash::kPageSize - 1, &last_of_first, 1);
    EXPECT_EQ(last_of_first, 0);
    // Three separate refusals: an offset off the page boundary, a length that is not a whole page,
    // and an aligned page that starts at the end of the chip.
    EXPECT_EQ(chip.erase(100, NorFlash::kPageSize), -Z_EINVAL);
    EXPECT_EQ(chip.erase(0, 100), -Z_EINVAL);
    EXPECT_EQ(chip.erase(NorFlash::kSize, NorFlash::kPageSize), -Z_EINVAL);
    uint8_t b = 0;
    // The first of the two bytes is still inside the chip, so the check must cover offset plus
    // length and not the offset alone.
    EXPECT_EQ(chip.program(NorFlash::kSize - 1, &b, 2), -Z_EINVAL);
    EXPECT_EQ(chip.read(NorFlash::kSize, &b, 1), -Z_EINVAL);
}

TEST_F(NorFlashTest, ContentPersistsAcrossReopenAsRawImage) {
    const char text[] = "TARNDISK";
    {
        // The inner scope ends this chip before the image is opened again, because an image still
        // held by another chip opens as kLocked.
        NorFlash chip;
        chip.open(image_);
        ASSERT_EQ(chip.program(0x12345, text, 8), 0);
        // Offset 0x12345 lies in page 18, so erasing page 0 must leave the text alone.
        ASSERT_EQ(chip.erase(0, NorFlash::kPageSize), 0);
        EXPECT_EQ(chip.sync(), 0);
    }
    std::vector<uint8_t> raw = file_bytes();
    ASSERT_EQ(raw.size(), (size_t)NorFlash::kSize);
    // The text sits at the same offset in the file as on the chip, which shows that the image has
    // no header or other framing.
    EXPECT_EQ(memcmp(raw.data() + 0x12345, text, 8), 0);
    NorFlash again;
    EXPECT_EQ(again.open(image_), Status::kOk);
    char got[8];
    again.read(0x12345, got, 8);
    EXPECT_EQ(memcmp(got, text, 8), 0);
}

TEST_F(NorFlashTest, TruncatedImageIsErasedWhereMissing) {
    int fd = open(image_.c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<uint8_t> head(1000, 0x11);
    ASSERT_EQ(write(fd, head.data(), head.size()), 1000);
    close(fd);
    NorFlash chip;
    EXPECT_EQ(chip.open(image_), Status::kExtended);
    uint8_t got[2];
    // The two bytes straddle the end of the short file: 999 is the last one it supplied, and 1000
    // is the first one filled in as erased.
    chip.read(999, got, 2);
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[1], 0xFF);
    EXPECT_TRUE(all_erased(chip, 1000, NorFlash::kSize - 1000));
    std::vector<uint8_t> raw = file_bytes();
    ASSERT_EQ(raw.size(), (size_t)NorFlash::kSize);
    EXPECT_EQ(raw[999], 0x11);
    EXPECT_EQ(raw[NorFlash::kSize - 1], 0xFF);
}

TEST_F(NorFlashTest, UnusableImageLeavesAnErasedChipInMemory) {
    ASSERT_EQ(mkdir(image_.c_str(), 0755), 0); // a directory where the image should be
    NorFlash chip;
    // open reports the failure, yet the chip stays usable: the program and read below work on
    // memory alone, and persistent() tells the caller that nothing will be saved.
    EXPECT_EQ(chip.open(image_), Status::kUnreadable);
    EXPECT_FALSE(chip.persistent());
    EXPECT_NE(chip.open_message().find("erased"), std::string::npos);
    uint8_t v = 0x42, got = 0;
    EXPECT_EQ(chip.program(5, &v, 1), 0);
    EXPECT_EQ(chip.read(5, &got, 1), 0);
    EXPECT_EQ(got, 0x42);
}

TEST_F(NorFlashTest, ImageInUseIsReportedAsLocked) {
    NorFlash first;
    ASSERT_EQ(first.open(image_), Status::kCreated);
    // Clearing byte 0 makes the first chip's content differ from an erased one, so the second chip
    // would fail the erased check if it had taken in the locked image.
    uint8_t v = 0;
    first.program(0, &v, 1);
    NorFlash second;
    EXPECT_EQ(second.open(image_), Status::kLocked);
    EXPECT_NE(second.open_message().find("locked"), std::string::npos);
    EXPECT_TRUE(all_erased(second, 0, 16)) << "a locked image must not be read";
    first.close();
    // The object whose open failed can be opened again once the holder has closed the image.
    EXPECT_EQ(second.open(image_), Status::kOk);
    second.read(0, &v, 1);
    EXPECT_EQ(v, 0);
}

TEST_F(NorFlashTest, InjectedFailuresAndPowerCut) {
    NorFlash chip;
    chip.open(image_);
    uint8_t b = 0;
    // An error of 0 selects the default, -Z_EIO, while a nonzero code such as -Z_ETIMEDOUT below
    // is returned as given. The failure applies to the next operation of that kind and is then
    // used up.
    chip.fail_next(NorFlash::Op::kRead, 0);
    EXPECT_EQ(chip.read(0, &b, 1), -Z_EIO);
    EXPECT_EQ(chip.read(0, &b, 1), 0) << "a one-shot failure stuck";
    chip.fail_next(NorFlash::Op::kProgram, -Z_ETIMEDOUT);
    EXPECT_EQ(chip.program(0, &b, 1), -Z_ETIMEDOUT);
    EXPECT_EQ(chip.read(0, &b, 1), 0);
    EXPECT_EQ(b, 0xFF) << "a failed program changed the chip";
    chip.fail_next(NorFlash::Op::kErase, 0);
    EXPECT_EQ(chip.erase(0, NorFlash::kPageSize), -Z_EIO);

    // Two more operations succeed, here the program and the read at 10. The third and those after
    // it fail with -Z_EIO until power is restored.
    chip.cut_power_after(2);
    uint8_t zero = 0;
    EXPECT_EQ(chip.program(10, &zero, 1), 0);
    EXPECT_EQ(chip.read(10, &b, 1), 0);
    EXPECT_EQ(chip.program(11, &zero, 1), -Z_EIO);
    EXPECT_EQ(chip.read(10, &b, 1), -Z_EIO);
    EXPECT_EQ(chip.erase(0, NorFlash::kPageSize), -Z_EIO);
    EXPECT_FALSE(chip.powered());
    chip.restore_power();
    // The program at 11 came after the cut, so the byte must still be erased.
    EXPECT_EQ(chip.read(11, &b, 1), 0);
    EXPECT_EQ(b, 0xFF);
    NorFlash::Counters c = chip.counters();
    // Three injected failures (read, program, erase) and three operations refused without power
    // make six.
    EXPECT_EQ(c.failures, 6u);
}

// ---- the flash driver and flash map over the model -----------------------------------

class FlashMapTest : public NorFlashTest {
  protected:
    void SetUp() override {
        // The base SetUp must run first, since it sets the image path that the chip opens.
        NorFlashTest::SetUp();
        chip_.open(image_);
        sim_flash_attach(&chip_);
    }
    void TearDown() override {
        // The attached chip and the partition setting outlive a fixture. The driver lets go of
        // chip_ before it is closed and destroyed, and the partitions are switched back on for
        // whichever test runs next.
        sim_flash_attach(nullptr);
        sim_flash_map_set_partitions(true);
        chip_.close();
        NorFlashTest::TearDown();
    }
    NorFlash chip_;
};

TEST_F(FlashMapTest, DevicesByNodeName) {
    for (const char *name :
         {"gpio@842500", "gpio@842800", "spi@a000", "i2c@9000", "uart@8000", "i2s@28000", "mx25r6435f@0"}) {
        const struct device *d = device_get_binding(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_STREQ(d->name, name);
        EXPECT_TRUE(device_is_ready(d)) << name;
    }
    EXPECT_EQ(device_get_binding("gpio@0"), nullptr);
    const struct device *spi = device_get_binding("spi@a000");
    sim_device_set_ready(spi, false);
    EXPECT_FALSE(device_is_ready(spi));
    // Readiness belongs to the shared device and not to the fixture, so it is put back for later
    // tests.
    sim_device_set_ready(spi, true);
}

TEST_F(FlashMapTest, GeometryAndParameters) {
    const struct device *dev = device_get_binding("mx25r6435f@0");
    const flash_parameters *p = flash_get_parameters(dev);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->write_block_size, 1u);
    EXPECT_EQ(p->erase_value, 0xFF);
    EXPECT_EQ(flash_get_page_count(dev), 2048u);
    flash_pages_info info;
    // Offset 4097 is one byte into page 1, so the lookup must round down to the page start at
    // 4096.
    ASSERT_EQ(flash_get_page_info_by_offs(dev, 4097, &info), 0);
    EXPECT_EQ(info.start_offset, 4096);
    EXPECT_EQ(info.size, 4096u);
    EXPECT_EQ(info.index, 1u);
    // With 2048 pages the last index is 2047; index 2048 and offset kSize are the first values out
    // of range.
    ASSERT_EQ(flash_get_page_info_by_idx(dev, 2047, &info), 0);
    EXPECT_EQ(info.start_offset, (off_t)(NorFlash::kSize - 4096));
    EXPECT_EQ(flash_get_page_info_by_idx(dev, 2048, &info), -Z_EINVAL);
    EXPECT_EQ(flash_get_page_info_by_offs(dev, NorFlash::kSize, &info), -Z_EINVAL);
    // A device that is not flash reports no pages and null parameters, so callers can tell it
    // apart without a crash.
    EXPECT_EQ(flash_get_page_count(device_get_binding("gpio@842500")), 0u);
    EXPECT_EQ(flash_get_parameters(device_get_binding("gpio@842500")), nullptr);
}

TEST_F(FlashMapTest, PartitionCoversTheChip) {
    const flash_area *fa = nullptr;
    ASSERT_EQ(flash_area_open(FIXED_PARTITION_ID(tarndisk_partition), &fa), 0);
    EXPECT_EQ(fa->fa_off, 0);
    EXPECT_EQ(fa->fa_size, (size_t)NorFlash::kSize);
    EXPECT_STREQ(flash_area_label(fa), "tarndisk_partition");
    EXPECT_EQ(flash_area_get_device(fa), device_get_binding("mx25r6435f@0"));
    EXPECT_EQ(flash_area_erased_val(fa), 0xFF);
    // fa is used again further down, so the test relies on a failed open leaving the pointer as it
    // was.
    EXPECT_EQ(flash_area_open(7, &fa), -Z_ENOENT);

    int seen = 0;
    flash_area_foreach([](const flash_area *, void *n) { ++*static_cast<int *>(n); }, &seen);
    EXPECT_EQ(seen, 1);
    flash_sector sectors[10];
    // count carries the capacity of the array in. Ten entries are too few for the partition, so
    // the call must report -Z_ENOMEM.
    uint32_t count = 10;
    EXPECT_EQ(flash_area_get_sectors(0, &count, sectors), -Z_ENOMEM);

    // A dynamic area over the second half of the chip.
    flash_area half = {9, 0, 0, NorFlash::kSize / 2, NorFlash::kSize / 2, fa->fa_dev, nullptr};
    const char text[] = "block";
    // Offsets are relative to the area: 512 here is kSize / 2 + 512 on the chip, which the direct
    // read below confirms.
    ASSERT_EQ(flash_area_write(&half, 512, text, 5), 0);
    char got[5];
    ASSERT_EQ(chip_.read(NorFlash::kSize / 2 + 512, got, 5), 0);
    EXPECT_EQ(memcmp(got, text, 5), 0);
    EXPECT_EQ(flash_area_read(&half, 0, got, 5), 0);
    // Two bytes remain before the end of the area and five are asked for, so the read is refused,
    // not shortened.
    EXPECT_EQ(flash_area_read(&half, NorFlash::kSize / 2 - 2, got, 5), -Z_EINVAL);
    EXPECT_EQ(flash_area_read(&half, -1, got, 1), -Z_EINVAL);
    EXPECT_EQ(flash_area_erase(&half, 0, 4096), 0);
    ASSERT_EQ(flash_area_read(&half, 512, got, 5), 0);
    // The cast matters where char is signed: got[0] then holds -1, which would not equal the
    // integer 0xFF.
    EXPECT_EQ(got[0], (char)0xFF);
    EXPECT_EQ(flash_area_erase(&half, 1, 4096), -Z_EINVAL);
    flash_area_close(fa);
}

TEST_F(FlashMapTest, WithoutAChipNothingIsReady) {
    sim_flash_attach(nullptr);
    const flash_area *fa = nullptr;
    EXPECT_EQ(flash_area_open(FIXED_PARTITION_ID(tarndisk_partition), &fa), -Z_ENODEV);
    const struct device *dev = device_get_binding("mx25r6435f@0");
    EXPECT_FALSE(device_is_ready(dev));
    uint8_t b;
    EXPECT_EQ(flash_read(dev, 0, &b, 1), -Z_ENODEV);
    // With the chip attached again, the missing partition is the sole cause left, and the error
    // changes from -Z_ENODEV to -Z_ENOENT.
    sim_flash_attach(&chip_);
    sim_flash_map_set_partitions(false);
    EXPECT_EQ(flash_area_open(FIXED_PARTITION_ID(tarndisk_partition), &fa), -Z_ENOENT);
}

} // namespace
