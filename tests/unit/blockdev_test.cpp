// The block-device layer: the internal drive as a partitioned disk (synthetic partition table, the
// block shift, control requests, the dirty flag that holds the tick), the TARNDISK volume on it
// (first-boot creation, write-protection bits, flush cadence), and the calls from a filesystem
// object to native and Python block devices, with how a Python device's answers are read.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extmod/vfs_blockdev.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/ff.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "sim/devices/nor_flash.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/flash.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "tests/unit/text_of.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Drives the block-device layer from both ends. The InternalDrive tests put a NOR flash model
// under the drive, go in through the block calls or the FAT volume, and read the chip directly to
// tell what is stored from what is only cached. The BlockdevCalls tests define small Python device
// classes in an interpreter and call them through an ov_vfs_blockdev_t record, turning exceptions
// into text. Device block 0 is a generated partition table, so device block n is flash block n - 1
// throughout. The chip must be attached before the flash layer starts and detached only after it
// has flushed and closed.
constexpr uint32_t kBlock = 512;
// Counts flash blocks only. The device as a whole reports one more, for the partition table in
// front.
constexpr uint32_t kFlashBlocks =
    NorFlash::kSize / kBlock - 2 * NorFlash::kPageSize / kBlock; // all but journal and scratch

// Contents that differ by seed and by block. The term i >> 9 is needed because i * 3 grows by 1536
// per block, a multiple of 256, so without it every block of a pattern would be the same and a
// misplaced block would go unnoticed.
std::vector<uint8_t> pattern(uint8_t seed, size_t blocks = 1) {
    std::vector<uint8_t> v(blocks * kBlock);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed * 29 + i * 3 + (i >> 9));
    return v;
}

// The top byte is widened before the shift, since shifting it as an int could run into the sign
// bit.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// ---- the internal drive ------------------------------------------------------------------------

class InternalDrive : public ::testing::Test {
  protected:
    // The chip is attached first because the flash layer reads its size and contents from it. A
    // wrong block count ends the set-up, as the tests' block numbers depend on it.
    void SetUp() override {
        chip_.set_strict(true);
        sim_flash_attach(&chip_);
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), kFlashBlocks);
    }
    // The flush may still have a cached page to store, so the chip stays attached until the layer
    // is closed. Detaching comes last and before chip_ is destroyed with the fixture.
    void TearDown() override {
        supervisor_flash_flush();
        supervisor_flash_deinit();
        sim_flash_attach(nullptr);
    }
    // Takes a flash block number, not a device block number, and goes past the cache: data that
    // was written but not yet stored does not show up here.
    std::vector<uint8_t> on_chip(uint32_t flash_block, size_t blocks = 1) {
        std::vector<uint8_t> v(blocks * kBlock);
        EXPECT_EQ(chip_.read(flash_block * kBlock, v.data(), v.size()), 0);
        return v;
    }
    // A new chip for each test, because the test framework builds a new fixture object each time.
    NorFlash chip_;
};

TEST_F(InternalDrive, BlockZeroIsAPartitionTableOverTheFlash) {
    std::vector<uint8_t> flash0 = pattern(1, 2);
    // Programmed straight into the blank chip, so the reads below are tested without relying on
    // the drive's own writes.
    ASSERT_EQ(chip_.program(0, flash0.data(), flash0.size()), 0);
    std::vector<uint8_t> buf(3 * kBlock);
    ASSERT_EQ(flash_read_blocks(nullptr, buf.data(), 0, 3), 0);
    const uint8_t *mbr = buf.data();
    // The boot code area. The four 16-byte partition entries follow at 446, and the signature
    // takes the last two bytes.
    for (int i = 0; i < 446; ++i) ASSERT_EQ(mbr[i], 0) << i;
    // The start of the first entry: not bootable, start address in CHS form, partition type 0x06
    // for FAT16, end address in CHS form. The FF markers mean that the CHS fields are not usable
    // and the block numbers after them count.
    const uint8_t entry[8] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(mbr + 446, entry, 8), 0);
    // The partition starts at device block 1, right behind the table, and spans the whole usable
    // flash.
    EXPECT_EQ(le32(mbr + 454), 1u);
    EXPECT_EQ(le32(mbr + 458), kFlashBlocks);
    // The other three partition entries are empty.
    for (int i = 462; i < 510; ++i) ASSERT_EQ(mbr[i], 0) << i;
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    // Device blocks 1 and 2 are flash blocks 0 and 1, whether read with the table or alone.
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + kBlock, buf.end()), flash0);
    std::vector<uint8_t> one(kBlock);
    ASSERT_EQ(flash_read_blocks(nullptr, one.data(), 2, 1), 0);
    EXPECT_EQ(one, std::vector<uint8_t>(flash0.begin() + kBlock, flash0.end()));
    // Past the end of the partition.
    EXPECT_NE(flash_read_blocks(nullptr, one.data(), kFlashBlocks + 1, 1), 0);

    // An empty drive's table has no CHS markers.
    supervisor_flash_fill_partition_table(one.data(), 0);
    // Byte 447 is the first CHS byte of the entry. The type and the signature are still written
    // for a size of 0.
    EXPECT_EQ(one[447], 0x00);
    EXPECT_EQ(one[450], 0x06);
    EXPECT_EQ(le32(one.data() + 458), 0u);
    EXPECT_EQ(one[511], 0xAA);
}

TEST_F(InternalDrive, WritesThatStartAtTheTableKeepTheRest) {
    // Starting the flash layer may itself have programmed the chip, so the counters are cleared
    // before the write under test.
    chip_.reset_counters();
    std::vector<uint8_t> table_only(kBlock, 0x11);
    // A write to the table reports success, yet it neither programs the chip nor marks anything
    // dirty.
    EXPECT_EQ(flash_write_blocks(nullptr, table_only.data(), 0, 1), 0);
    EXPECT_EQ(chip_.counters().programs, 0u);
    EXPECT_FALSE(supervisor_flash_dirty());

    // A host writing the table and the boot sector in one request: the boot sector must land.
    std::vector<uint8_t> request = pattern(2, 3);
    ASSERT_EQ(flash_write_blocks(nullptr, request.data(), 0, 3), 0);
    supervisor_flash_flush();
    // The request's first block is dropped and the other two land in flash blocks 0 and 1.
    EXPECT_EQ(on_chip(0, 2), std::vector<uint8_t>(request.begin() + kBlock, request.end()));
    std::vector<uint8_t> back(3 * kBlock);
    ASSERT_EQ(flash_read_blocks(nullptr, back.data(), 0, 3), 0);
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + kBlock, back.end()),
              std::vector<uint8_t>(request.begin() + kBlock, request.end()));
    EXPECT_EQ(back[510], 0x55); // the table is still the made-up one
}

TEST_F(InternalDrive, DirtyUntilEverythingIsStored) {
    // Both pages get old contents first. NOR programming can only clear bits, so replacing them
    // takes an erase, which is the operation made to fail further down.
    std::vector<uint8_t> old = pattern(3, 16);
    ASSERT_EQ(chip_.program(0, old.data(), old.size()), 0);
    ASSERT_EQ(flash_write_blocks(nullptr, pattern(4).data(), 2, 1), 0); // flash block 1, page 0
    EXPECT_TRUE(supervisor_flash_dirty());
    // Moving to page 1 stores page 0, but the new page is dirty now: the flag (and the tick) stay.
    ASSERT_EQ(flash_write_blocks(nullptr, pattern(5).data(), 10, 1), 0); // flash block 9, page 1
    EXPECT_EQ(on_chip(1), pattern(4));
    EXPECT_TRUE(supervisor_flash_dirty());
    // Only flash block 9 waits in the cache; block 1 was stored with its page.
    EXPECT_EQ(supervisor_flash_cache_info().dirty_blocks, 1);

    // A flush that cannot store the page keeps the flag, so the tick tries again.
    chip_.fail_next(NorFlash::Op::kErase, -Z_EIO);
    // The failed erase must not lose the cached page. The injected failure hits one erase only, so
    // the second flush can store the page and clear the flag.
    supervisor_flash_flush();
    EXPECT_TRUE(supervisor_flash_dirty());
    supervisor_flash_flush();
    EXPECT_FALSE(supervisor_flash_dirty());
    EXPECT_EQ(on_chip(9), pattern(5));
}

TEST_F(InternalDrive, ControlRequests) {
    ov_vfs_blockdev_t record = {};
    record.block_size = 512;
    struct Case {
        size_t cmd;
        bool handled;
        ov_int_t out;
    };
    // The block count includes the partition table, hence the + 1. An unknown command returns
    // false and still sets the result to 0.
    const Case cases[] = {
        {OV_BLOCKDEV_IOCTL_INIT, true, 0},
        {OV_BLOCKDEV_IOCTL_DEINIT, true, 0},
        {OV_BLOCKDEV_IOCTL_SYNC, true, 0},
        {OV_BLOCKDEV_IOCTL_BLOCK_COUNT, true, (ov_int_t)kFlashBlocks + 1},
        {OV_BLOCKDEV_IOCTL_BLOCK_SIZE, true, 512},
        {0, false, 0},
        {6, false, 0},
        {0xFFFFFFFFu, false, 0},
    };
    for (const Case &c : cases) {
        // A value no command answers with, so a result that was left unwritten is noticed.
        ov_int_t out = 77;
        EXPECT_EQ(flash_ioctl(&record, c.cmd, 0, &out), c.handled) << c.cmd;
        EXPECT_EQ(out, c.out) << c.cmd;
    }
    // Sync stores the cached page.
    std::vector<uint8_t> old = pattern(6);
    // Old contents in flash block 30, which the host addresses as device block 31.
    ASSERT_EQ(chip_.program(kBlock * 30, old.data(), kBlock), 0);
    ASSERT_EQ(flash_write_blocks(nullptr, pattern(7).data(), 31, 1), 0);
    ov_int_t out;
    ASSERT_TRUE(flash_ioctl(&record, OV_BLOCKDEV_IOCTL_SYNC, 0, &out));
    EXPECT_EQ(on_chip(30), pattern(7));
    EXPECT_FALSE(supervisor_flash_dirty());
}

// ---- the volume on the drive ----------------------------------------------------------------

bool exists(FATFS *fs, const char *path, FSIZE_t *size = nullptr) {
    FILINFO info;
    // On failure size keeps its value, which lets the caller tell a missing size from a size of 0.
    if (f_stat(fs, path, &info) != FR_OK) return false;
    if (size) *size = info.fsize;
    return true;
}

TEST_F(InternalDrive, FirstBootMakesTheVolumeLaterBootsKeepIt) {
    // The first argument allows creating a volume where none is found, the second forces a new
    // one. With neither, blank flash stays without a volume and filesystem_tarndisk gives null.
    EXPECT_FALSE(filesystem_init(false, false)); // blank flash, creating not allowed (safe mode)
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_tarndisk(), nullptr);
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_present());
    FATFS *fs = &filesystem_tarndisk()->fatfs;
    // Eleven label characters and the terminating zero.
    char label[12];
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "TARNDISK");
    struct Entry {
        const char *path;
        FSIZE_t size;
    };
    const Entry entries[] = {{"/.fseventsd/no_log", 0}, {"/.metadata_never_index", 0}, {"/.Trashes", 0},
                             {"/.Trash-1000", 0},       {"/sd/placeholder.txt", 57},   {"/settings.toml", 0},
                             {"/code.py", 22}};
    for (const Entry &e : entries) {
        FSIZE_t size = 99;
        EXPECT_TRUE(exists(fs, e.path, &size)) << e.path;
        EXPECT_EQ(size, e.size) << e.path;
    }
    for (const char *dir : {"/.fseventsd", "/sd", "/lib"}) EXPECT_TRUE(exists(fs, dir)) << dir;
    EXPECT_FALSE(supervisor_flash_dirty()); // everything stored before the volume is used
    // The flash image starts with the volume's boot sector.
    std::vector<uint8_t> boot = on_chip(0);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);

    FIL f;
    // A file that a newly made volume does not contain, so its presence after a restart proves
    // that the old volume was kept.
    ASSERT_EQ(f_open(fs, &f, "/lib/mine.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT done;
    ASSERT_EQ(f_write(&f, "mine", 4, &done), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Closing the file hands its data to the drive, whose cache must be stored before the layer is
    // shut down for the simulated restart.
    filesystem_flush();
    // A restart mounts what is there; only a forced creation starts afresh.
    supervisor_flash_deinit();
    ASSERT_TRUE(filesystem_init(false, false));
    EXPECT_TRUE(exists(&filesystem_tarndisk()->fatfs, "/lib/mine.txt"));
    // The forced creation works even though the first argument forbids creating, and it erases the
    // user's file along with the old volume.
    ASSERT_TRUE(filesystem_init(false, true));
    EXPECT_FALSE(exists(&filesystem_tarndisk()->fatfs, "/lib/mine.txt"));
    EXPECT_TRUE(exists(&filesystem_tarndisk()->fatfs, "/code.py"));
}

TEST_F(InternalDrive, WriteProtectionBits) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vfs = filesystem_tarndisk();
    struct Case {
        bool usb_writable, concurrent, ignore;
        bool python, usb;
    };
    // Without concurrent protection both sides may write. With it there is one writer, chosen by
    // usb_writable: the computer when set, Python when clear. The ignore bit overrides both and
    // lets each side write, as in the last two rows.
    const Case cases[] = {
        {false, false, false, true, true}, {true, false, false, true, true}, {false, true, false, true, false},
        {true, true, false, false, true},  {true, true, true, true, true},   {false, true, true, true, true},
    };
    for (const Case &c : cases) {
        filesystem_set_writable_by_usb(vfs, c.usb_writable);
        filesystem_set_concurrent_write_protection(vfs, c.concurrent);
        filesystem_set_ignore_write_protection(vfs, c.ignore);
        EXPECT_EQ(filesystem_is_writable_by_python(vfs), c.python) << c.usb_writable << c.concurrent << c.ignore;
        EXPECT_EQ(filesystem_is_writable_by_usb(vfs), c.usb) << c.usb_writable << c.concurrent << c.ignore;
    }
    // The last case left the ignore bit set, which would hide the effect of the settings below.
    filesystem_set_ignore_write_protection(vfs, false);
    // The start-up settings: the computer writes, the program reads.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));
    // The lock does not nest: a second request fails until the first holder lets go. Taking it
    // again after the unlock shows that it was really released.
    EXPECT_TRUE(blockdev_lock(vfs));
    EXPECT_FALSE(blockdev_lock(vfs));
    blockdev_unlock(vfs);
    EXPECT_TRUE(blockdev_lock(vfs));
    blockdev_unlock(vfs);
}

// The port's tick timer is not started in a unit test (no port_init), so these ticks are the only ones.
TEST_F(InternalDrive, FlushAboutASecondAfterTheFirstWrite) {
    ASSERT_TRUE(filesystem_init(true, false));
    filesystem_flush(); // restarts the countdown
    std::vector<uint8_t> old = pattern(8);
    // Old contents in flash block 2000 make the moment visible at which the new ones are stored.
    ASSERT_EQ(chip_.program(kBlock * 2000, old.data(), kBlock), 0);
    ASSERT_EQ(flash_write_blocks(nullptr, pattern(9).data(), 2001, 1), 0);
    ASSERT_TRUE(supervisor_flash_dirty());
    // The background step runs after each tick to show that it stores nothing until the tick has
    // asked for it. The 1000th tick, below, makes that request; at 1024 ticks per second this is
    // about 0.98 s.
    for (int tick = 0; tick < 999; ++tick) {
        filesystem_tick();
        filesystem_background();
    }
    EXPECT_EQ(on_chip(2000), old); // not yet
    filesystem_tick();
    EXPECT_EQ(on_chip(2000), old); // requested in the tick, done on the main thread
    filesystem_background();
    EXPECT_EQ(on_chip(2000), pattern(9));
    EXPECT_FALSE(supervisor_flash_dirty());
}

// ---- the calls from a filesystem object -------------------------------------------------------

class BlockdevCalls : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 128 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        // One dictionary serves as globals and as locals, so each piece of source runs as module
        // code and later pieces see the names of earlier ones. The device classes are defined in
        // it last, once exceptions and names are ready.
        globals_ = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        run(kDevices);
    }

    // Ram is a working device that logs its calls and returns whatever answer holds. Old has
    // neither writeblocks nor ioctl, only sync and count. Grower tries to resize the buffer it is
    // given, Raiser fails with an exception of its own, and Keeper holds on to its buffers,
    // changes the one it should only read, and keeps a slice of it as well.
    static constexpr const char *kDevices =
        "class Ram:\n"
        "  def __init__(self, n):\n"
        "    self.data = bytearray(n * 512)\n"
        "    self.log = []\n"
        "    self.answer = None\n"
        "  def readblocks(self, n, buf):\n"
        "    self.log.append(('r', n, len(buf)))\n"
        "    for i in range(len(buf)):\n"
        "      buf[i] = self.data[n * 512 + i]\n"
        "    return self.answer\n"
        "  def writeblocks(self, n, buf):\n"
        "    self.log.append(('w', n, len(buf)))\n"
        "    for i in range(len(buf)):\n"
        "      self.data[n * 512 + i] = buf[i]\n"
        "    return self.answer\n"
        "  def ioctl(self, op, arg):\n"
        "    self.log.append(('i', op, arg))\n"
        "    if op == 4: return len(self.data) // 512\n"
        "    if op == 5: return 512\n"
        "class Old:\n"
        "  def __init__(self): self.log = []\n"
        "  def readblocks(self, n, buf): pass\n"
        "  def sync(self): self.log.append('sync')\n"
        "  def count(self): return 9\n"
        "class Grower:\n"
        "  def readblocks(self, n, buf): buf.append(1)\n"
        "class Raiser:\n"
        "  def readblocks(self, n, buf): raise ValueError('bad sector')\n"
        "class Keeper:\n"
        "  def __init__(self): self.kept = []\n"
        "  def readblocks(self, n, buf):\n"
        "    buf[:] = bytes([0x11]) * len(buf)\n"
        "    self.kept.append(buf)\n"
        "  def writeblocks(self, n, buf):\n"
        "    self.seen = bytes(buf)\n"
        "    buf[0] = 0x77\n"
        "    self.kept.append(buf[8:])\n";

    // Runs src as module code; "" or the uncaught exception as "Type: message".
    std::string run(const std::string &src) { return exec_module_code(src); }
    // Gives OV_NO_OBJECT for a name that is not defined.
    ov_obj_t global(const char *name) {
        ov_map_elem_t *e =
            ov_map_lookup(ov_obj_dict_get_map(globals_), ov_obj_new_qstr(qstr_from_str(name)), OV_MAP_LOOKUP);
        return e ? e->value : OV_NO_OBJECT;
    }
    // An exception comes back as its text instead of a value, so it shows up in the failed
    // comparison.
    std::string eval(const char *expr) {
        std::string r = run(std::string("_r = ") + expr + "\n");
        if (!r.empty()) return r;
        return repr(global("_r"));
    }
    // Calls f under an exception handler: "" or the exception text.
    template <typename F>
    std::string guarded(F f) {
        // nlr_push returns 0 when the handler is set up and returns a second time, with another
        // value, when f raises. Only the normal path pops the handler.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            f();
            nlr_pop();
            return "";
        }
        return describe_exception(nlr.ret_val);
    }

    ov_obj_t globals_ = OV_NO_OBJECT;
};

TEST_F(BlockdevCalls, PythonDeviceReadsAndWritesThroughTheCallersBuffer) {
    // 251 does not divide 512, so the blocks differ and a read from the wrong block is caught.
    ASSERT_EQ(run("dev = Ram(4)\nfor i in range(2048): dev.data[i] = i % 251\n"), "");
    ov_vfs_blockdev_t bdev = {};
    bdev.block_size = 512;
    // Set beforehand to show that the init call adds its own flag and keeps those already there.
    bdev.flags = OV_BLOCKDEV_FLAG_FREE_OBJ;
    ASSERT_EQ(guarded([&] { ov_vfs_blockdev_init(&bdev, global("dev")); }), "");
    EXPECT_EQ(bdev.flags, OV_BLOCKDEV_FLAG_FREE_OBJ | OV_BLOCKDEV_FLAG_HAVE_IOCTL);

    // Four bytes more than the two blocks requested, to catch a write past the end.
    uint8_t buf[2 * 512 + 4];
    memset(buf, 0xEE, sizeof buf);
    int r = 1;
    ASSERT_EQ(guarded([&] { r = ov_vfs_blockdev_read(&bdev, 1, 2, buf); }), "");
    EXPECT_EQ(r, 0);
    // Block 1 starts at byte 512, so the first value expected is 512 % 251 = 10.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(buf[i], (512 + i) % 251) << i;
    EXPECT_EQ(buf[1024], 0xEE); // nothing past the request
    // Counts down and wraps: byte 0 is 255 and byte 511 is 255 - 511 = -256, which is 0 as a byte.
    // Block 3 covers bytes 1536 to 2047, so these are the two values looked up below.
    for (int i = 0; i < 512; ++i) buf[i] = (uint8_t)(255 - i);
    ASSERT_EQ(guarded([&] { r = ov_vfs_blockdev_write(&bdev, 3, 1, buf); }), "");
    EXPECT_EQ(r, 0);
    // Two blocks arrive as a single call with 1024 bytes, and the first log entries show that init
    // made no call to the device.
    EXPECT_EQ(eval("(dev.data[1536], dev.data[2047], dev.log[:2])"), "(255, 0, [('r', 1, 1024), ('w', 3, 512)])");

    ov_obj_t count = OV_NO_OBJECT, other = OV_NO_OBJECT;
    ASSERT_EQ(guarded([&] {
                  count = ov_vfs_blockdev_ioctl(&bdev, OV_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
                  // A command number without a meaning of its own is passed on to the Python
                  // method together with its argument.
                  other = ov_vfs_blockdev_ioctl(&bdev, 9, 7);
              }),
              "");
    EXPECT_EQ(count, ov_obj_new_small_int(4));
    EXPECT_EQ(other, ov_const_none);
    EXPECT_EQ(eval("dev.log[-1]"), "('i', 9, 7)");
}

TEST_F(BlockdevCalls, HowADevicesAnswerIsRead) {
    ASSERT_EQ(run("dev = Ram(1)\n"), "");
    ov_vfs_blockdev_t bdev = {};
    bdev.block_size = 512;
    ASSERT_EQ(guarded([&] { ov_vfs_blockdev_init(&bdev, global("dev")); }), "");
    struct Case {
        const char *answer;
        int result;
    };
    // None, True and 0 mean success and False becomes -5 (EIO). A negative number is taken as an
    // error code and returned as it is. A positive number, another type, or a number of either
    // sign that is too large becomes -22 (EINVAL).
    const Case cases[] = {
        {"None", 0}, {"True", 0},  {"False", -5},    {"0", 0},          {"-19", -19},
        {"3", -22},  {"'x'", -22}, {"2 ** 40", -22}, {"-2 ** 40", -22},
    };
    uint8_t buf[512];
    for (const Case &c : cases) {
        ASSERT_EQ(run(std::string("dev.answer = ") + c.answer + "\n"), "");
        // Neither call can answer 99, so a result that was never assigned is noticed.
        int r = 99, w = 99;
        ASSERT_EQ(guarded([&] {
                      r = ov_vfs_blockdev_read(&bdev, 0, 1, buf);
                      w = ov_vfs_blockdev_write(&bdev, 0, 1, buf);
                  }),
                  "")
            << c.answer;
        EXPECT_EQ(r, c.result) << c.answer;
        EXPECT_EQ(w, c.result) << c.answer;
    }
}

TEST_F(BlockdevCalls, OptionalMethods) {
    // Without ioctl: sync() for a sync request, count() for the block count, None for the rest.
    ASSERT_EQ(run("old = Old()\n"), "");
    ov_vfs_blockdev_t bdev = {};
    bdev.block_size = 512;
    ASSERT_EQ(guarded([&] { ov_vfs_blockdev_init(&bdev, global("old")); }), "");
    EXPECT_EQ(bdev.flags & OV_BLOCKDEV_FLAG_HAVE_IOCTL, 0);
    // The zeros differ from each expected object, None included.
    ov_obj_t sync = 0, count = 0, size = 0;
    ASSERT_EQ(guarded([&] {
                  sync = ov_vfs_blockdev_ioctl(&bdev, OV_BLOCKDEV_IOCTL_SYNC, 0);
                  count = ov_vfs_blockdev_ioctl(&bdev, OV_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
                  size = ov_vfs_blockdev_ioctl(&bdev, OV_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
              }),
              "");
    EXPECT_EQ(sync, ov_const_none);
    EXPECT_EQ(count, ov_obj_new_small_int(9));
    EXPECT_EQ(size, ov_const_none);
    EXPECT_EQ(eval("old.log"), "['sync']");
    // Without writeblocks the device is read-only.
    uint8_t buf[512] = {};
    // -30 is EROFS. The missing method is reported as a result and not raised, so no handler is
    // needed around the call.
    EXPECT_EQ(ov_vfs_blockdev_write(&bdev, 0, 1, buf), -30);

    // Without readblocks it is no block device.
    ov_vfs_blockdev_t none = {};
    // An integer has no readblocks attribute, and init itself raises instead of leaving the error
    // to the first read.
    EXPECT_NE(guarded([&] { ov_vfs_blockdev_init(&none, ov_obj_new_small_int(5)); }).find("AttributeError"),
              std::string::npos);
}

TEST_F(BlockdevCalls, MisbehavingDevicesRaiseWithoutHarm) {
    // The 16 bytes behind the block are a guard: a device that resizes its buffer or raises midway
    // must leave them untouched.
    uint8_t buf[512 + 16];
    memset(buf, 0x5A, sizeof buf);
    for (const char *cls : {"Grower", "Raiser"}) {
        ASSERT_EQ(run(std::string("bad = ") + cls + "()\n"), "");
        ov_vfs_blockdev_t bdev = {};
        bdev.block_size = 512;
        ASSERT_EQ(guarded([&] { ov_vfs_blockdev_init(&bdev, global("bad")); }), "");
        std::string err = guarded([&] { ov_vfs_blockdev_read(&bdev, 0, 1, buf); });
        EXPECT_FALSE(err.empty()) << cls;
        EXPECT_EQ(buf[512], 0x5A) << cls;
    }
}

// A device that keeps the views it was handed, or views made from them, and
// writes through them later reaches none of the caller's memory.
TEST_F(BlockdevCalls, KeptViewsDoNotReachTheCallersBuffer) {
    ASSERT_EQ(run("keeper = Keeper()\n"), "");
    ov_vfs_blockdev_t bdev = {};
    bdev.block_size = 512;
    ASSERT_EQ(guarded([&] { ov_vfs_blockdev_init(&bdev, global("keeper")); }), "");
    uint8_t buf[2 * 512];
    memset(buf, 0xEE, sizeof buf);
    int r = 1;
    ASSERT_EQ(guarded([&] { r = ov_vfs_blockdev_read(&bdev, 0, 2, buf); }), "");
    EXPECT_EQ(r, 0);
    // What the device put into its view has reached the caller's buffer by the time the call
    // returns.
    for (size_t i = 0; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x11) << i;
    const std::vector<uint8_t> data = pattern(3);
    // The device writes 0x77 into the first byte of its view, so a second copy is kept to show
    // whether that reaches the sender.
    std::vector<uint8_t> sent = data;
    ASSERT_EQ(guarded([&] { r = ov_vfs_blockdev_write(&bdev, 5, 1, sent.data()); }), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sent, data); // the device's own writes into the view change only its copy
    // The second kept view is the slice from byte 8 on, 512 - 8 = 504 bytes.
    EXPECT_EQ(eval("(len(keeper.seen), len(keeper.kept[1]))"), "(512, 504)");

    // Both calls are over by now; the views are still writable but must lead only to memory of
    // their own.
    ASSERT_EQ(run("for v in keeper.kept:\n  v[:] = bytes([0x99]) * len(v)\n"), "");
    for (size_t i = 0; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x11) << i;
    EXPECT_EQ(sent, data);
    gc_collect(); // the kept views keep their memory
    EXPECT_EQ(eval("[bytes(v[:2]) for v in keeper.kept]"), "[b'\\x99\\x99', b'\\x99\\x99']");
}

TEST_F(BlockdevCalls, NativeDevice) {
    // A native record: the internal drive's functions, called directly.
    NorFlash chip;
    // The same start order as in InternalDrive, done by hand because this fixture provides an
    // interpreter and no flash.
    sim_flash_attach(&chip);
    supervisor_flash_init();
    ov_vfs_blockdev_t bdev = {};
    // The native flag makes the slots below hold a self pointer and a C function in place of
    // Python methods. The self pointer is the record itself, from which flash_ioctl can take the
    // block size.
    bdev.flags = OV_BLOCKDEV_FLAG_NATIVE | OV_BLOCKDEV_FLAG_HAVE_IOCTL;
    bdev.block_size = 512;
    bdev.readblocks[OV_BLOCKDEV_SELF] = (ov_obj_t)&bdev;
    bdev.readblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_read_fun_t)flash_read_blocks;
    bdev.writeblocks[OV_BLOCKDEV_SELF] = (ov_obj_t)&bdev;
    bdev.writeblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_write_fun_t)flash_write_blocks;
    bdev.u.ioctl[OV_BLOCKDEV_SELF] = (ov_obj_t)&bdev;
    bdev.u.ioctl[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_ioctl_fun_t)flash_ioctl;

    std::vector<uint8_t> data = pattern(9);
    EXPECT_EQ(ov_vfs_blockdev_write(&bdev, 5, 1, data.data()), 0);
    std::vector<uint8_t> back(512);
    EXPECT_EQ(ov_vfs_blockdev_read(&bdev, 5, 1, back.data()), 0);
    EXPECT_EQ(back, data);
    // The device's blocks run from 0 to kFlashBlocks, so this is the first one outside. The
    // driver's failure comes back as -5 (EIO).
    EXPECT_EQ(ov_vfs_blockdev_read(&bdev, kFlashBlocks + 1, 1, back.data()), -5);
    EXPECT_EQ(ov_vfs_blockdev_ioctl(&bdev, OV_BLOCKDEV_IOCTL_BLOCK_COUNT, 0), ov_obj_new_int(kFlashBlocks + 1));
    // flash_ioctl does not handle this command, which the caller sees as None.
    EXPECT_EQ(ov_vfs_blockdev_ioctl(&bdev, 42, 0), ov_const_none);
    // The chip is a local variable, so it must be detached before the test returns. The checks
    // above use EXPECT, which carries on after a failure, so these lines are still reached.
    supervisor_flash_flush();
    supervisor_flash_deinit();
    sim_flash_attach(nullptr);
}

} // namespace
