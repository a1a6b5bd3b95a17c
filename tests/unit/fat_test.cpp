// Tests of the FAT layer over a RAM disk: formatting and mounting each FAT
// type, file data across clusters, short and long names, rename and unlink
// rules, seeking, labels, the current directory, the fast-seek map, damaged
// volumes, and a random sequence of operations checked against a model.
// Invariant under test: every call either does what it says or returns an
// error code, and the volume stays consistent (the free count of the FAT
// always matches the clusters the files hold).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/fat/ff.h"
#include "tests/unit/fat_data/ramdisk.h"

namespace {

// The image tool prints these numbers in "error N" and the tests compare against the names, so a
// renumbered code stops the build here instead of silently changing what the tool's exit message
// means.
static_assert(FR_OK == 0 && FR_DISK_ERR == 1 && FR_INT_ERR == 2 && FR_NOT_READY == 3 && FR_NO_FILE == 4 &&
              FR_NO_PATH == 5 && FR_INVALID_NAME == 6 && FR_DENIED == 7 && FR_EXIST == 8 && FR_INVALID_OBJECT == 9 &&
              FR_WRITE_PROTECTED == 10 && FR_INVALID_DRIVE == 11 && FR_NOT_ENABLED == 12 && FR_NO_FILESYSTEM == 13 &&
              FR_MKFS_ABORTED == 14 && FR_TIMEOUT == 15 && FR_LOCKED == 16 && FR_NOT_ENOUGH_CORE == 17 &&
              FR_TOO_MANY_OPEN_FILES == 18 && FR_INVALID_PARAMETER == 19);

// A linear congruential generator whose output depends only on n and seed, so a test can rebuild
// the expected bytes instead of keeping them. With the same seed, a shorter pattern is a prefix of
// a longer one. Each byte comes from bits 16 to 23 of the state, because the lowest bits of such a
// generator repeat after a short period.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245 + 12345;
        s[i] = (char)(x >> 16);
    }
    return s;
}

// Bundles a disk, the filesystem object on it and the format buffer. attach() stores the address
// of disk in fs, so a Vol has to stay where it was built: a copy's fs would still reach the disk
// of the original. The constructor only attaches, so a test has to format or mount before it uses
// paths.
class Vol {
  public:
    RamDisk disk;
    FATFS fs;
    BYTE work[4096];

    explicit Vol(size_t sectors) : disk(sectors) { disk.attach(&fs); }
    // A successful f_mkfs leaves fs mounted, which is why tests go straight on to put() or read
    // fs.fs_type. The default worklen is the whole work array; a test passes less to see how small
    // a buffer the format accepts. The three zeros leave those choices to f_mkfs.
    FRESULT mkfs(BYTE fmt, DWORD au = 0, BYTE part = 0, UINT worklen = sizeof(Vol::work)) {
        disk.attach(&fs, part);
        MKFS_PARM p = {fmt, 0, 0, 0, au};
        return f_mkfs(&fs, &p, work, worklen);
    }
    // Unmounts, wipes fs and mounts again, so whatever is read next comes from the disk and not
    // from state kept in memory. Files opened before this become stale. fs.part is passed by
    // value, so the partition number survives the memset inside attach().
    FRESULT remount() {
        f_umount(&fs);
        disk.attach(&fs, fs.part);
        return f_mount(&fs);
    }
    // The default mode creates the file or replaces its contents. The file is closed even after a
    // failed write, and the write's error wins over the close's.
    FRESULT put(const char *path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
        FIL f;
        FRESULT r = f_open(&fs, &f, path, mode);
        if (r != FR_OK) return r;
        UINT bw = 0;
        r = f_write(&f, data.data(), (UINT)data.size(), &bw);
        FRESULT c = f_close(&f);
        // A full volume makes f_write return FR_OK with a small bw, so a short count has to be
        // turned into an error here or callers would take a cut file for a good one.
        if (r == FR_OK && bw != data.size()) r = FR_DENIED;
        return r != FR_OK ? r : c;
    }
    // Sizes the string from f_size and reads it in one call. Fewer bytes than the directory entry
    // promises count as FR_INT_ERR, so a success means that the whole file was read.
    FRESULT get(const char *path, std::string *out) {
        FIL f;
        FRESULT r = f_open(&fs, &f, path, FA_READ);
        if (r != FR_OK) return r;
        out->assign(f_size(&f), 0);
        UINT br = 0;
        r = f_read(&f, out->data(), (UINT)out->size(), &br);
        f_close(&f);
        if (r == FR_OK && br != out->size()) r = FR_INT_ERR;
        return r;
    }
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After
    // a failure the test goes on with whatever s holds, such as an empty string if the open
    // failed.
    std::string get(const char *path) {
        std::string s;
        EXPECT_EQ(get(path, &s), FR_OK) << path;
        return s;
    }
    // Gives the names in directory order, spelled as f_readdir reports them. FR_OK with an empty
    // fname is the end of the directory.
    std::vector<std::string> list(const char *path) {
        std::vector<std::string> names;
        DIR d;
        EXPECT_EQ(f_opendir(&fs, &d, path), FR_OK) << path;
        FILINFO fi;
        while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) names.push_back(fi.fname);
        f_closedir(&d);
        return names;
    }
    DWORD free_clusters() {
        DWORD n = 0;
        EXPECT_EQ(f_getfree(&fs, &n), FR_OK);
        return n;
    }
    // Free clusters counted from the FAT itself (not the cached count).
    DWORD free_by_scan() {
        // The remount comes first because FAT32 can bring a stored free count back at mount time.
        // Overwriting free_clst afterwards with 0xFFFFFFFF, the mark for an unknown count, forces
        // f_getfree to count the FAT. Since this remounts, open files do not survive a call.
        EXPECT_EQ(remount(), FR_OK);
        fs.free_clst = 0xFFFFFFFF;
        return free_clusters();
    }
    // Raw 32-byte directory entries of the root (FAT12/16 only).
    std::vector<std::vector<uint8_t>> root_entries() {
        // Reads the disk bytes directly and not through fs, so changes must have been synced
        // first, as f_close or remount() does. The entries are copies, so later writes to the disk
        // do not alter them.
        std::vector<std::vector<uint8_t>> v;
        for (UINT i = 0; i < fs.n_rootdir; i++) {
            // A 512-byte sector holds 16 entries of 32 bytes: entry 17 is in the sector dirbase +
            // 1 at offset 32.
            const uint8_t *e = disk.sector(fs.dirbase + i / 16) + (i % 16) * 32;
            // A first byte of 0 means that no entry follows, so the scan stops; 0xE5 marks a
            // deleted entry, which is skipped while the scan goes on.
            if (e[0] == 0) break;
            if (e[0] != 0xE5) v.emplace_back(e, e + 32);
        }
        return v;
    }
};

// ---- formatting and mounting ----------------------------------------------

TEST(FatFormat, TypeChosenBySizeAndOptions) {
    // The type follows from the cluster count. 16376 sectors in 4096-byte clusters give at most
    // 2047 clusters, which is FAT12 range, while smaller clusters reach FAT16. 140000 sectors in
    // 512-byte clusters exceed what FAT16 can number, and 2048 sectors can never supply the 65525
    // clusters FAT32 needs. A cluster size of 1000 is not a power of two.
    struct Case {
        size_t sectors;
        BYTE fmt;
        DWORD au;
        FRESULT res;
        BYTE type;
    } cases[] = {
        {2048, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT12},
        {16376, FM_ANY, 0, FR_OK, FS_FAT16},    // the board's drive size
        {16376, FM_ANY, 4096, FR_OK, FS_FAT12}, // bigger clusters: fewer of them
        {140000, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32},
        {2048, FM_FAT32, 0, FR_MKFS_ABORTED, 0},            // too small for FAT32
        {140000, FM_FAT | FM_SFD, 512, FR_MKFS_ABORTED, 0}, // too many clusters for FAT16
        {100, FM_ANY, 0, FR_MKFS_ABORTED, 0},
        {2048, FM_ANY, 1000, FR_INVALID_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors fmt " << (int)c.fmt << " au " << c.au);
        Vol v(c.sectors);
        ASSERT_EQ(v.mkfs(c.fmt, c.au), c.res);
        if (c.res != FR_OK) continue;
        EXPECT_EQ(v.fs.fs_type, c.type);
        EXPECT_EQ(v.remount(), FR_OK);
        EXPECT_EQ(v.fs.fs_type, c.type);
        // Cluster numbers start at 2, so the FAT has two more entries than the volume has
        // clusters.
        DWORD total = v.fs.n_fatent - 2;
        // Only the FAT32 root directory holds a cluster of a new volume.
        EXPECT_EQ(v.free_by_scan(), c.type == FS_FAT32 ? total - 1 : total);
        bool sfd = c.fmt & FM_SFD;
        // Without a partition table the volume starts at sector 0; with one it must start later,
        // because the table occupies sector 0.
        EXPECT_EQ(v.fs.volbase == 0, sfd);
        if (!sfd) {
            const uint8_t *mbr = v.disk.sector(0);
            EXPECT_EQ(mbr[510], 0x55);
            // The first partition entry is at offset 446 and its start sector is a little-endian
            // number 8 bytes in. Comparing the low two of its four bytes is enough for a start
            // below 65536.
            EXPECT_EQ(mbr[446 + 8] | mbr[446 + 9] << 8, (int)v.fs.volbase);
        }
        ASSERT_EQ(v.put("/a.txt", "hello"), FR_OK);
        EXPECT_EQ(v.remount(), FR_OK);
        EXPECT_EQ(v.get("/a.txt"), "hello");
    }
}

// A partition table made the way the flash device shows it: entry 1 starts
// at sector 1 and covers the rest.
void synthetic_mbr(RamDisk &d) {
    // Only the type, the start sector and the sector count carry information; the old
    // cylinder-head-sector fields are filled with 0xFF. The count leaves out the table's own
    // sector, so 16377 sectors give a partition of 16376. The memcpy of n stores host byte order,
    // which matches the on-disk order on a little-endian host.
    uint8_t *m = d.sector(0);
    memset(m, 0, 512);
    uint8_t *pe = m + 446;
    pe[1] = pe[2] = pe[3] = 0xFF;
    pe[4] = 0x06;
    pe[5] = pe[6] = pe[7] = 0xFF;
    LBA_t n = d.sectors() - 1;
    pe[8] = 1;
    memcpy(pe + 12, &n, 4);
    m[510] = 0x55;
    m[511] = 0xAA;
}

TEST(FatFormat, InPlaceInsidePartitionKeepsTable) {
    // Erased flash behind the table: no filesystem until one is made (with
    // the one-sector work buffer the firmware gives).
    Vol v(16377);
    // Filling with 0xFF comes before the table is written, since it covers the whole disk
    // including sector 0.
    memset(v.disk.data.data(), 0xFF, v.disk.data.size());
    synthetic_mbr(v.disk);
    // A snapshot of the table, compared after the format to show that making a filesystem inside
    // partition 1 leaves sector 0 alone.
    std::vector<uint8_t> mbr(v.disk.sector(0), v.disk.sector(0) + 512);
    v.disk.attach(&v.fs, 1);
    EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
    // 256 bytes cannot hold one sector and are refused; 512 bytes, exactly one sector, must be
    // enough.
    EXPECT_EQ(v.mkfs(FM_ANY, 0, 1, 256), FR_NOT_ENOUGH_CORE);
    ASSERT_EQ(v.mkfs(FM_ANY, 0, 1, 512), FR_OK);
    EXPECT_EQ(v.free_by_scan(), v.fs.n_fatent - 2);
    EXPECT_EQ(v.fs.volbase, 1u);
    EXPECT_EQ(std::vector<uint8_t>(v.disk.sector(0), v.disk.sector(0) + 512), mbr);
    ASSERT_EQ(v.put("/code.py", "print(1)\n"), FR_OK);
    // Auto (part 0) finds the first partition too.
    v.disk.attach(&v.fs, 0);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    EXPECT_EQ(v.fs.volbase, 1u);
    EXPECT_EQ(v.get("code.py"), "print(1)\n");
    // A missing partition entry is no filesystem.
    v.disk.attach(&v.fs, 2);
    EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
    // Formatting partition 2 needs an entry that says where it lies. The table has none, so f_mkfs
    // aborts instead of choosing a place itself.
    EXPECT_EQ(v.mkfs(FM_ANY, 0, 2), FR_MKFS_ABORTED);
}

// Each case starts from a good volume and breaks a single boot sector field, so a refusal can only
// come from the check on that field. For example, one 512-byte FAT sector holds 341 entries of 12
// bits, too few for the clusters of this volume.
TEST(FatMount, DamagedBootSectorsAreRefused) {
    struct Case {
        const char *what;
        unsigned ofs;
        unsigned bytes;
        uint32_t value;
    } cases[] = {
        {"no signature", 510, 2, 0},
        {"sector size 1024", 11, 2, 1024},
        {"no cluster size", 13, 1, 0},
        {"cluster size 3", 13, 1, 3},
        {"no reserved sectors", 14, 2, 0},
        {"three FATs", 16, 1, 3},
        {"root entries not whole sectors", 17, 2, 513},
        {"no FAT size", 22, 2, 0},
        {"volume larger than the disk", 19, 2, 60000},
        {"no sectors", 19, 2, 0},
        {"FAT too small for the clusters", 22, 2, 1},
        {"no jump", 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vol v(4096);
        ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
        uint8_t *b = v.disk.sector(0);
        // Stores the value little-endian at its offset: 60000 is 0xEA60, so byte 19 gets 0x60 and
        // byte 20 gets 0xEA.
        for (unsigned i = 0; i < c.bytes; i++) b[c.ofs + i] = (uint8_t)(c.value >> (8 * i));
        // attach() clears the state left by mkfs, so that f_mount has to judge the sector as it
        // now is on the disk.
        v.disk.attach(&v.fs);
        EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
        FIL f;
        // A refused mount must leave fs unusable, so a later open reports that nothing is mounted
        // instead of working with half-read geometry.
        EXPECT_EQ(f_open(&v.fs, &f, "x", FA_READ), FR_NOT_ENABLED);
    }
    Vol blank(4096);
    EXPECT_EQ(f_mount(&blank.fs), FR_NO_FILESYSTEM);
    // The disk now reports STA_NOINIT, which must be told apart from a disk that answers but holds
    // no filesystem.
    blank.disk.not_ready = true;
    EXPECT_EQ(f_mount(&blank.fs), FR_NOT_READY);
    FATFS none;
    // A zeroed FATFS that was never attached has no driver table, and the mount must notice this
    // before it calls through it.
    memset(&none, 0, sizeof none);
    EXPECT_EQ(f_mount(&none), FR_INVALID_DRIVE);
}

// ---- file data -------------------------------------------------------------

TEST(FatFiles, DataRoundTripsOnEveryType) {
    struct Case {
        size_t sectors;
        BYTE fmt;
        DWORD au;
    } cases[] = {{2048, FM_ANY | FM_SFD, 1024}, {16376, FM_ANY, 512}, {140000, FM_FAT32 | FM_SFD, 1024}};
    // The sizes sit on and beside the sector and cluster edges: 0 needs no cluster, 512 fills one
    // sector exactly and 513 spills into the next. 70000 bytes make a chain of 137 clusters of 512
    // bytes, or 69 of 1024.
    const size_t sizes[] = {0, 1, 511, 512, 513, 1024, 3000, 70000};
    for (const Case &c : cases) {
        Vol v(c.sectors);
        ASSERT_EQ(v.mkfs(c.fmt, c.au), FR_OK);
        // The baseline for the end of the case. The eight short names need only a few directory
        // entries, so the FAT32 root stays within its one cluster and the count can return to this
        // exact value.
        DWORD free0 = v.free_clusters();
        for (size_t n : sizes) {
            std::string name = "/f" + std::to_string(n) + ".bin";
            ASSERT_EQ(v.put(name.c_str(), pattern(n, (unsigned)n)), FR_OK) << n;
        }
        ASSERT_EQ(v.remount(), FR_OK);
        for (size_t n : sizes) {
            std::string name = "/f" + std::to_string(n) + ".bin";
            EXPECT_EQ(v.get(name.c_str()), pattern(n, (unsigned)n)) << "type " << (int)v.fs.fs_type << " size " << n;
        }
        // Reading in odd pieces gives the same bytes.
        FIL f;
        ASSERT_EQ(f_open(&v.fs, &f, "/f70000.bin", FA_READ), FR_OK);
        std::string got;
        char buf[1500];
        // The piece size runs 1, 4, 13, 40, 121, 364, 1093, 282 and so on. The remainder keeps it
        // between 1 and 1499, so it fits buf, and the reads start at uneven offsets within
        // sectors. A read shorter than asked marks the end of the file.
        for (UINT piece = 1;; piece = piece * 3 % 1499 + 1) {
            UINT br;
            ASSERT_EQ(f_read(&f, buf, piece, &br), FR_OK);
            got.append(buf, br);
            if (br < piece) break;
        }
        f_close(&f);
        EXPECT_EQ(got, pattern(70000, 70000));
        // Deleting everything gives every cluster back.
        for (size_t n : sizes) {
            std::string name = "/f" + std::to_string(n) + ".bin";
            ASSERT_EQ(f_unlink(&v.fs, name.c_str()), FR_OK);
        }
        EXPECT_EQ(v.free_by_scan(), free0);
    }
}

// Covers what each open mode does with an existing, a missing and a wrong kind of target. A
// missing last name is FR_NO_FILE, while a missing directory on the way to it is FR_NO_PATH.
TEST(FatFiles, OpenModes) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "/none", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&v.fs, &f, "/nodir/x", FA_READ), FR_NO_PATH);
    ASSERT_EQ(v.put("/a", "12345"), FR_OK);
    EXPECT_EQ(v.put("/a", "x", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(v.put("/a", "ab", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(v.get("/a"), "12345ab");
    // FA_OPEN_EXISTING neither truncates nor moves to the end, so one byte replaces the first and
    // "12345ab" becomes "Z2345ab".
    EXPECT_EQ(v.put("/a", "Z", FA_WRITE | FA_OPEN_EXISTING), FR_OK);
    EXPECT_EQ(v.get("/a"), "Z2345ab");
    EXPECT_EQ(v.put("/a", "new"), FR_OK);
    EXPECT_EQ(v.get("/a"), "new");
    ASSERT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    // A directory is not a file to read, hence FR_NO_FILE, but its name is taken, so creating a
    // file over it is FR_DENIED.
    EXPECT_EQ(f_open(&v.fs, &f, "/d", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&v.fs, &f, "/d", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(&v.fs, &f, "/", FA_READ), FR_INVALID_NAME);
    // Reading a write-only file and writing a read-only one are refused.
    ASSERT_EQ(f_open(&v.fs, &f, "/a", FA_WRITE), FR_OK);
    UINT n;
    char c;
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_DENIED);
    f_close(&f);
    ASSERT_EQ(f_open(&v.fs, &f, "/a", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    f_close(&f);
    // Objects of an earlier mount are stale.
    ASSERT_EQ(f_open(&v.fs, &f, "/a", FA_READ), FR_OK);
    // f is left open across the remount on purpose: both the read and the close must notice that
    // its mount is gone.
    ASSERT_EQ(v.remount(), FR_OK);
    EXPECT_EQ(f_read(&f, &c, 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
}

TEST(FatFiles, TimestampsComeFromTheClock) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(v.put("/t.txt", "x"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, "/t.txt", &fi), FR_OK);
    // The date is the upper half of the packed clock value and the time the lower half. The
    // comparison holds only while get_fattime returns the same value here as it did when the file
    // was written.
    EXPECT_EQ(((DWORD)fi.fdate << 16) | fi.ftime, get_fattime());
    EXPECT_EQ(fi.fattrib, AM_ARC);
    FILINFO t = {};
    // Dates pack years since 1980 from bit 9, the month from bit 5 and the day below. Times pack
    // hours from bit 11, minutes from bit 5 and then two-second units, so the 7 in the next
    // assignment stands for 14 seconds.
    t.fdate = (WORD)((2020 - 1980) << 9 | 3 << 5 | 4);
    t.ftime = (WORD)(5 << 11 | 6 << 5 | 7);
    ASSERT_EQ(f_utime(&v.fs, "/t.txt", &t), FR_OK);
    ASSERT_EQ(v.remount(), FR_OK);
    ASSERT_EQ(f_stat(&v.fs, "/T.TXT", &fi), FR_OK);
    EXPECT_EQ(fi.fdate, t.fdate);
    EXPECT_EQ(fi.ftime, t.ftime);
    EXPECT_EQ(f_utime(&v.fs, "/missing", &t), FR_NO_FILE);
}

// A seek beyond the end extends a file opened for writing, and the gap must read as zeros. On a
// file opened only for reading, the same seek stops at the end.
TEST(FatFiles, SeekPastEndZeroFillsOnWriteAndClipsOnRead) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD, 512), FR_OK);
    // Dirty the free space first so that stale bytes would show.
    ASSERT_EQ(v.put("/junk", std::string(20000, '\xAA')), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/junk"), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/s", FA_WRITE | FA_READ | FA_CREATE_ALWAYS), FR_OK);
    UINT n;
    ASSERT_EQ(f_write(&f, "ab", 2, &n), FR_OK);
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    // The seek alone has already grown the file, before anything is written at the new position.
    EXPECT_EQ(f_size(&f), 5000u);
    ASSERT_EQ(f_write(&f, "yz", 2, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string want = "ab" + std::string(4998, '\0') + "yz";
    EXPECT_EQ(v.get("/s"), want);
    ASSERT_EQ(f_open(&v.fs, &f, "/s", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 99999), FR_OK);
    EXPECT_EQ(f_tell(&f), 5002u);
    ASSERT_EQ(f_lseek(&f, 4999), FR_OK);
    char b[4];
    ASSERT_EQ(f_read(&f, b, 4, &n), FR_OK);
    // From offset 4999 only 3 of the 5002 bytes remain, so the request for 4 is cut. The length is
    // given explicitly because the expected string starts with a zero byte.
    EXPECT_EQ(std::string(b, n), std::string("\0yz", 3));
    f_close(&f);
    // An extension the free space cannot hold is refused before anything changes.
    DWORD free_before = v.free_clusters();
    ASSERT_EQ(f_open(&v.fs, &f, "/s", FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(&f, 0xFFFFFFF0u), FR_DENIED);
    EXPECT_EQ(f_size(&f), 5002u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(v.free_by_scan(), free_before);
    // Truncation frees the tail.
    DWORD before = v.free_clusters();
    ASSERT_EQ(f_open(&v.fs, &f, "/s", FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 600), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(v.get("/s"), want.substr(0, 600));
    // With 512-byte clusters, 5002 bytes take 10 clusters and 600 bytes take 2, so truncation
    // returns 8.
    EXPECT_EQ(v.free_by_scan(), before + 8);
}

// Running out of space is not an error for f_write: it returns FR_OK and reports in bw how much
// fitted. Operations that cannot be done in part, such as a long seek or a new directory, return
// FR_DENIED.
TEST(FatFiles, FullVolumeWritesShortAndStaysConsistent) {
    Vol v(400);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD, 512), FR_OK);
    DWORD total = v.free_clusters();
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/big", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // The data is 1000 bytes longer than all free clusters together, so the write must stop
    // exactly at total * 512.
    std::string data = pattern(total * 512 + 1000, 3);
    UINT bw;
    ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
    EXPECT_EQ(bw, total * 512);
    EXPECT_EQ(f_lseek(&f, total * 512 + 4000), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(v.free_by_scan(), 0u);
    EXPECT_EQ(v.get("/big"), data.substr(0, total * 512));
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_DENIED);
    ASSERT_EQ(f_unlink(&v.fs, "/big"), FR_OK);
    EXPECT_EQ(v.free_by_scan(), total);
}

TEST(FatFiles, WriteProtectedDeviceRefusesChanges) {
    Vol v(140000);
    ASSERT_EQ(v.mkfs(FM_FAT32 | FM_SFD), FR_OK);
    ASSERT_EQ(v.put("/a", "1"), FR_OK);
    // Protection is switched on after the volume was mounted, so the calls below have to ask the
    // device and cannot rely on what was true at mount time.
    v.disk.write_protect = true;
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "/a", FA_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&v.fs, "/d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(&v.fs, "/a"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(&v.fs, "/a", "/b"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&v.fs, "X"), FR_WRITE_PROTECTED);
    // Reading still works, and leaving the volume writes nothing.
    EXPECT_EQ(v.get("/a"), "1");
    DWORD n;
    // Forgetting the free count makes f_getfree work out a new one, which on FAT32 is something an
    // unmount would normally store on the disk.
    v.fs.free_clst = 0xFFFFFFFF;
    EXPECT_EQ(f_getfree(&v.fs, &n), FR_OK);
    unsigned writes = v.disk.writes;
    EXPECT_EQ(f_umount(&v.fs), FR_OK);
    // RamDisk counts a write before it checks protection, so an equal count shows that no write
    // was even attempted.
    EXPECT_EQ(v.disk.writes, writes);
    EXPECT_EQ(v.mkfs(FM_ANY), FR_WRITE_PROTECTED);
    v.disk.write_protect = false;
    // The refused format has cleared fs, so the volume has to be attached and mounted again before
    // its old contents can be checked.
    v.disk.attach(&v.fs);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    EXPECT_EQ(v.get("/a"), "1");
}

// ---- names -------------------------------------------------------------------

TEST(FatNames, ShortAndLongEntries) {
    // Flag 0x08 stands for a lower-case base and 0x10 for a lower-case extension, so a name whose
    // parts each have one case needs no long entry. Mixed case does: "Code.py" keeps its plain
    // short form but adds a long name. Names that lose characters get a numeric tail:
    // "settings.toml" becomes SETTIN~1 with TOM.
    struct Case {
        const char *name;
        const char *sfn; // the 11 bytes of the short entry
        BYTE nt;         // its lower-case flags
        bool lfn;        // a long name is stored too
    } cases[] = {
        {"code.py", "CODE    PY ", 0x18, false},
        {"CODE.PY", "CODE    PY ", 0x00, false},
        {"README", "README     ", 0x00, false},
        {"readme.TXT", "README  TXT", 0x08, false},
        {"Code.py", "CODE    PY ", 0x00, true},
        {"settings.toml", "SETTIN~1TOM", 0x00, true},
        {".fseventsd", "FSEVEN~1   ", 0x00, true},
        {"a b.c", "AB~1    C  ", 0x00, true},
        {"x+y.txt", "X_Y~1   TXT", 0x00, true},
        {"a.b.c", "AB~1    C  ", 0x00, true},
        {"\xC3\xA9t\xC3\xA9.txt", "_T_~1   TXT", 0x00, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vol v(2048);
        ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
        ASSERT_EQ(v.put(c.name, "data"), FR_OK);
        auto ents = v.root_entries();
        // A long entry holds 13 UTF-16 units, and the longest name here, "settings.toml", has
        // exactly 13.
        ASSERT_EQ(ents.size(), c.lfn ? 2u : 1u); // every name here fits one long entry
        // Long entries come before the short entry they belong to, so the short one is last.
        const auto &s = ents.back();
        EXPECT_EQ(std::string((const char *)s.data(), 11), c.sfn);
        EXPECT_EQ(s[12], c.nt);
        if (c.lfn) {
            const auto &l = ents.front();
            // 0x40 marks the last piece of a long name and 1 is its sequence number; attribute
            // 0x0F on the next check marks the entry as part of a long name.
            EXPECT_EQ(l[0], 0x41);
            EXPECT_EQ(l[11], 0x0F);
            uint8_t sum = 0;
            // Rotates the sum right by one bit and adds the next byte of the short name. The
            // result ties the long entry to its short one, so a long entry whose short name has
            // changed can be recognised as an orphan.
            for (int i = 0; i < 11; i++) sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + s[i]);
            EXPECT_EQ(l[13], sum);
        }
        EXPECT_EQ(v.list("/"), std::vector<std::string>{c.name});
        ASSERT_EQ(v.remount(), FR_OK);
        EXPECT_EQ(v.get(c.name), "data");
    }
}

TEST(FatNames, NumericTailsLookupAndUnicode) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    // All three names shorten to LONGFI, so only the numeric tails, given in order of creation,
    // keep their short names apart.
    const char *names[] = {"long file name one.txt", "long file name two.txt", "long file name three.txt"};
    for (const char *n : names) ASSERT_EQ(v.put(n, n), FR_OK);
    std::set<std::string> alts;
    DIR d;
    FILINFO fi;
    ASSERT_EQ(f_opendir(&v.fs, &d, "/"), FR_OK);
    while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) alts.insert(fi.altname);
    EXPECT_EQ(alts, (std::set<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"}));
    // Any case, and the short name, find the file.
    EXPECT_EQ(v.get("LONG FILE NAME TWO.TXT"), names[1]);
    EXPECT_EQ(v.get("longfi~3.txt"), names[2]);
    EXPECT_EQ(v.put("Long File Name One.TXT", "x", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    // Characters beyond the basic plane (surrogate pairs), a 255-unit name and
    // trailing dots and spaces.
    std::string emoji = "snake \xF0\x9F\x90\x8D and \xE2\x82\xAC.py";
    // 255 units is the longest name allowed; it takes 20 long entries of 13 units each plus the
    // short one.
    std::string longest(255, 'n');
    ASSERT_EQ(v.put(emoji.c_str(), "e"), FR_OK);
    ASSERT_EQ(v.put(longest.c_str(), "l"), FR_OK);
    ASSERT_EQ(v.put("dots. . .", "t"), FR_OK);
    ASSERT_EQ(v.remount(), FR_OK);
    EXPECT_EQ(v.get(emoji.c_str()), "e");
    EXPECT_EQ(v.get(longest.c_str()), "l");
    EXPECT_EQ(v.get("dots"), "t");
    auto l = v.list("/");
    std::set<std::string> all(l.begin(), l.end());
    EXPECT_TRUE(all.count(emoji));
    EXPECT_TRUE(all.count(longest));
    EXPECT_TRUE(all.count("dots"));
}

TEST(FatNames, BadPathsAreRefused) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    std::string too_long(256, 'a');
    std::string too_long_wide;
    // Each of these characters takes a surrogate pair, so 128 of them make 256 units, one above
    // the limit. A check that counted characters would let the name through.
    for (int i = 0; i < 128; i++) too_long_wide += "\xF0\x9F\x90\x8D"; // 256 UTF-16 units
    const std::string bad[] = {"a*b",
                               "a?b",
                               "a:b",
                               "a<b",
                               "a>b",
                               "a|b",
                               "a\"b",
                               "a\\b",
                               "a\x01z",
                               "a\x7F",
                               too_long,
                               "d/" + too_long,
                               too_long_wide,
                               "\xC3",
                               "\xC3(",
                               "\xED\xA0\x80",
                               "\xF8\x88\x80\x80\x80",
                               "...",
                               " ",
                               "."};
    for (const std::string &p : bad) {
        SCOPED_TRACE(p);
        FIL f;
        FRESULT r = f_open(&v.fs, &f, p.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
        // While "d" does not exist, its path may fail at the missing directory before the long
        // name is looked at. The same path is tried again once "d" has been made, where only
        // FR_INVALID_NAME is accepted.
        EXPECT_TRUE(r == FR_INVALID_NAME || (p.rfind("d/", 0) == 0 && r == FR_NO_PATH)) << r;
        EXPECT_NE(f_mkdir(&v.fs, p.c_str()), FR_OK);
    }
    EXPECT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, ("d/" + too_long).c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    EXPECT_EQ(f_open(&v.fs, &f, nullptr, FA_READ), FR_INVALID_NAME);
    // The two listings show that none of the refused calls left an entry behind.
    EXPECT_TRUE(v.list("/") == std::vector<std::string>{"d"});
    EXPECT_TRUE(v.list("/d").empty());
}

// ---- directories, rename, unlink ---------------------------------------------

TEST(FatDirs, ChdirGetcwdAndDotDot) {
    Vol v(140000);
    ASSERT_EQ(v.mkfs(FM_FAT32 | FM_SFD), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/lib/Long Sub Dir"), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // The path is given in lower case, but f_getcwd must return the spelling stored in the
    // directories and not the one typed here.
    ASSERT_EQ(f_chdir(&v.fs, "lib/long sub dir"), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/lib/Long Sub Dir");
    char small[10];
    EXPECT_EQ(f_getcwd(&v.fs, small, sizeof small), FR_NOT_ENOUGH_CORE);
    ASSERT_EQ(v.put("here.txt", "h"), FR_OK);
    EXPECT_EQ(v.get("/lib/Long Sub Dir/here.txt"), "h");
    // From /lib/Long Sub Dir the path climbs to /lib, comes down again and stays put at ".", so it
    // ends at the same file.
    EXPECT_EQ(v.get("../Long Sub Dir/./here.txt"), "h");
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/lib");
    ASSERT_EQ(f_chdir(&v.fs, "../../.."), FR_OK); // never above the root
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    EXPECT_EQ(f_chdir(&v.fs, "/nope"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(&v.fs, "/lib/Long Sub Dir/here.txt"), FR_NO_PATH);
    EXPECT_EQ(f_mkdir(&v.fs, "/lib"), FR_EXIST);
    EXPECT_EQ(f_mkdir(&v.fs, "/"), FR_EXIST);
    FILINFO fi;
    // The root has no directory entry of its own, so there is nothing f_stat could report.
    EXPECT_EQ(f_stat(&v.fs, "/", &fi), FR_INVALID_NAME);
    ASSERT_EQ(f_stat(&v.fs, "/LIB", &fi), FR_OK);
    EXPECT_EQ(fi.fattrib & AM_DIR, AM_DIR);
    EXPECT_STREQ(fi.fname, "lib");
}

// Checks that a rename keeps the data and the cluster count, and that refused renames leave the
// tree as it was.
TEST(FatDirs, RenameRules) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(v.put("/x", "x-data"), FR_OK);
    ASSERT_EQ(v.put("/code.py", "print(2)\n"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/a/b"), FR_OK);
    ASSERT_EQ(v.put("/a/b/in.txt", "inner"), FR_OK);
    DWORD free0 = v.free_clusters();
    // Renames within the root, the first three onto the same entry (a plain
    // rename that loses nothing).
    struct Case {
        const char *from, *to, *listed;
    } cases[] = {{"/x", "/x", "x"},
                 {"/code.py", "/Code.py", "Code.py"},
                 {"/Code.py", "code.py", "code.py"},
                 {"/code.py", "/CODE~1.PY", "CODE~1.PY"}};
    for (const Case &s : cases) {
        SCOPED_TRACE(std::string(s.from) + " -> " + s.to);
        ASSERT_EQ(f_rename(&v.fs, s.from, s.to), FR_OK);
        auto l = v.list("/");
        EXPECT_TRUE(std::find(l.begin(), l.end(), s.listed) != l.end());
        // The root holds x, the code file and a. A count of 3 shows that the old name is gone and
        // that the new one was not added twice.
        EXPECT_EQ(l.size(), 3u);
    }
    ASSERT_EQ(f_rename(&v.fs, "/CODE~1.PY", "/code.py"), FR_OK);
    EXPECT_EQ(v.get("/code.py"), "print(2)\n");
    EXPECT_EQ(v.get("/x"), "x-data");
    EXPECT_EQ(v.free_by_scan(), free0);
    // Existing targets, missing sources, bad targets.
    EXPECT_EQ(f_rename(&v.fs, "/x", "/code.py"), FR_EXIST);
    EXPECT_EQ(f_rename(&v.fs, "/nothing", "/y"), FR_NO_FILE);
    EXPECT_EQ(f_rename(&v.fs, "/x", "/nodir/y"), FR_NO_PATH);
    EXPECT_EQ(f_rename(&v.fs, "/x", "/a/.."), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(&v.fs, "/x", "/y*"), FR_INVALID_NAME);
    // A directory never moves into itself or below itself.
    EXPECT_EQ(f_rename(&v.fs, "/a", "/a/c"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(&v.fs, "/a", "/a/b/c"), FR_INVALID_NAME);
    EXPECT_EQ(v.get("/a/b/in.txt"), "inner");
    // Moving a directory fixes its "..".
    ASSERT_EQ(f_rename(&v.fs, "/a/b", "/moved dir"), FR_OK);
    ASSERT_EQ(f_chdir(&v.fs, "/moved dir"), FR_OK);
    EXPECT_EQ(v.get("in.txt"), "inner");
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
    char cwd[64];
    // The directory came from /a, so a ".." entry left over from before the move would make this
    // "/a" instead of "/".
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_rename(&v.fs, "/moved dir", "/a/again"), FR_OK);
    ASSERT_EQ(f_chdir(&v.fs, "/a/again"), FR_OK);
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    // A file moves between directories with its data.
    ASSERT_EQ(f_rename(&v.fs, "/x", "/a/again/x moved"), FR_OK);
    ASSERT_EQ(v.remount(), FR_OK);
    EXPECT_EQ(v.get("/a/again/X MOVED"), "x-data");
    // Moves relink directory entries without copying file data, so the free count is still the one
    // taken before the first rename.
    EXPECT_EQ(v.free_by_scan(), free0);
}

TEST(FatDirs, UnlinkRules) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    DWORD free0 = v.free_clusters();
    ASSERT_EQ(f_mkdir(&v.fs, "/d"), FR_OK);
    ASSERT_EQ(v.put("/d/f", "1"), FR_OK);
    ASSERT_EQ(v.put("/ro", "r"), FR_OK);
    // The last argument of f_chmod selects the bits to change and the one before it gives their
    // new values, so 0 with AM_RDO further down clears the flag again.
    ASSERT_EQ(f_chmod(&v.fs, "/ro", AM_RDO, AM_RDO), FR_OK);
    EXPECT_EQ(f_unlink(&v.fs, "/d"), FR_DENIED);
    EXPECT_EQ(f_unlink(&v.fs, "/ro"), FR_DENIED);
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "/ro", FA_WRITE), FR_DENIED);
    EXPECT_EQ(f_unlink(&v.fs, "/"), FR_INVALID_NAME);
    EXPECT_EQ(f_unlink(&v.fs, "/none"), FR_NO_FILE);
    ASSERT_EQ(f_chdir(&v.fs, "/d"), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "f"), FR_OK);
    // The directory is empty by now, so only its being the current one can cause this refusal;
    // after the chdir to the root the same call succeeds.
    EXPECT_EQ(f_unlink(&v.fs, "/d"), FR_DENIED); // the current directory
    ASSERT_EQ(f_chdir(&v.fs, "/"), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/d"), FR_OK);
    ASSERT_EQ(f_chmod(&v.fs, "/ro", 0, AM_RDO), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/ro"), FR_OK);
    EXPECT_TRUE(v.list("/").empty());
    EXPECT_EQ(v.free_by_scan(), free0);
}

TEST(FatDirs, DirectoriesGrowAndFixedRootFills) {
    Vol v(4096);
    // Asks for a root of just 32 entries, two sectors, so that it fills quickly, and for
    // one-sector clusters, so that the subdirectory has to grow often.
    MKFS_PARM p = {FM_ANY | FM_SFD, 0, 0, 32, 512};
    ASSERT_EQ(f_mkfs(&v.fs, &p, v.work, sizeof v.work), FR_OK);
    FRESULT r = FR_OK;
    int made = 0;
    for (; made < 40 && r == FR_OK; made++) r = v.put(("/r" + std::to_string(made)).c_str(), "");
    EXPECT_EQ(r, FR_DENIED); // 32 root entries, then full
    // The counter also advances after the put that fails: 32 files are created and the
    // thirty-third attempt ends the loop. Each name needs only one entry.
    EXPECT_EQ(made, 33);
    ASSERT_EQ(f_mkdir(&v.fs, "/r0x"), FR_DENIED);
    // Deleting one file frees the single entry that the new directory then takes, which shows that
    // deleted entries are used again.
    ASSERT_EQ(f_unlink(&v.fs, "/r0"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/sub"), FR_OK);
    // A subdirectory grows across many clusters.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(v.put(("/sub/a fairly long name number " + std::to_string(i)).c_str(), std::to_string(i)), FR_OK);
    ASSERT_EQ(v.remount(), FR_OK);
    // Each name has 27 or 28 characters and needs three long entries and a short one. With "." and
    // ".." that is 402 entries at 16 to a cluster, so the directory spans 26 clusters.
    EXPECT_EQ(v.list("/sub").size(), 100u);
    EXPECT_EQ(v.get("/sub/a fairly long name number 77"), "77");
}

// ---- labels, free space, fast seek ---------------------------------------------

TEST(FatLabel, RootEntryAndBootSector) {
    for (BYTE fmt : {(BYTE)(FM_ANY | FM_SFD), (BYTE)(FM_FAT32 | FM_SFD)}) {
        // The FAT12/16 round gets a small disk; the FAT32 round needs one large enough for that
        // type's minimum cluster count.
        Vol v(fmt & FM_FAT ? 2048 : 140000);
        ASSERT_EQ(v.mkfs(fmt), FR_OK);
        char label[12];
        DWORD vsn = 0;
        ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
        EXPECT_STREQ(label, "");
        // The FAT32 boot sector has 28 bytes of extra fields before the serial number and the
        // label, so 39 becomes 67 and 43 becomes 71.
        unsigned vofs = v.fs.fs_type == FS_FAT32 ? 67 : 39;
        EXPECT_EQ(memcmp(&vsn, v.disk.sector(0) + vofs, 4), 0);
        ASSERT_EQ(f_setlabel(&v.fs, "TarnDisk"), FR_OK);
        ASSERT_EQ(v.remount(), FR_OK);
        ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "TARNDISK");
        unsigned lofs = v.fs.fs_type == FS_FAT32 ? 71 : 43;
        // The boot sector copy of the label is upper case and padded with spaces to 11 bytes, with
        // no terminating zero.
        EXPECT_EQ(std::string((const char *)v.disk.sector(0) + lofs, 11), "TARNDISK   ");
        if (v.fs.fs_type == FS_FAT32) {
            EXPECT_EQ(memcmp(v.disk.sector(0), v.disk.sector(6), 512), 0); // the backup boot sector follows
        }
        EXPECT_TRUE(v.list("/").empty()); // the label is no file
        // The label limit is 11 characters, so twelve are refused, as are a dot, a wildcard and a
        // letter outside ASCII.
        for (const char *bad : {"TWELVE CHARS", "A.B", "a*", "\xC3\xA9"})
            EXPECT_EQ(f_setlabel(&v.fs, bad), FR_INVALID_NAME) << bad;
        ASSERT_EQ(f_setlabel(&v.fs, ""), FR_OK);
        ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "");
        // Removing the label does not blank the boot sector field but writes the conventional text
        // for an unnamed volume.
        EXPECT_EQ(std::string((const char *)v.disk.sector(0) + lofs, 11), "NO NAME    ");
    }
}

// A link map lets f_lseek find a cluster without walking the FAT chain. The table is first offered
// too small to learn its size, then built, and random reads through it are compared with the known
// contents.
TEST(FatFastSeek, MapMeasuresBuildsAndMatchesChainWalk) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD, 512), FR_OK);
    // Interleave two files so that one is fragmented.
    std::string a, b;
    // Both files are rewritten in turn and grow by two clusters and one cluster a round, which
    // mixes their allocations. At the end /a has 6144 bytes in 12 clusters.
    for (int i = 0; i < 6; i++) {
        a += pattern(1024, i);
        b += pattern(512, 100 + i);
        ASSERT_EQ(v.put("/a", a), FR_OK);
        ASSERT_EQ(v.put("/b", b), FR_OK);
    }
    ASSERT_EQ(v.put("/empty", ""), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/a", FA_READ), FR_OK);
    // The first element tells f_lseek how many DWORDs the table has. Two are too few for this
    // file, so the call fails and puts the needed size in the same element.
    DWORD probe[2] = {2, 0};
    f.cltbl = probe;
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD need = probe[0];
    // A file in one piece needs 4 elements, so more than 4 proves that /a really is fragmented.
    EXPECT_GT(need, 4u);
    // The measuring table left in place is never taken for a map.
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    char one[600];
    UINT got;
    ASSERT_EQ(f_read(&f, one, sizeof one, &got), FR_OK);
    EXPECT_EQ(std::string(one, got), a.substr(5000, 600));
    std::vector<DWORD> tbl(need);
    // The capacity must be in the first element before the call, since f_lseek has no other way to
    // learn how much it may write.
    tbl[0] = need;
    f.cltbl = tbl.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    std::mt19937 rng(7);
    for (int i = 0; i < 200; i++) {
        // Positions run up to 9 bytes past the 6144-byte file, so seeks beyond the end are tried
        // as well.
        DWORD pos = rng() % (a.size() + 10);
        ASSERT_EQ(f_lseek(&f, pos), FR_OK);
        char buf[700];
        UINT br;
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
        size_t want = pos < a.size() ? std::min<size_t>(700, a.size() - pos) : 0;
        // substr throws if its start lies past the end of the string, so the start is clipped too;
        // for such positions both sides must be empty.
        ASSERT_EQ(std::string(buf, br), a.substr(std::min<size_t>(pos, a.size()), want)) << pos;
    }
    f_close(&f);
    ASSERT_EQ(f_open(&v.fs, &f, "/empty", FA_READ), FR_OK);
    // A file without clusters has no fragments to describe, so a table of two elements is enough.
    DWORD two[2] = {2, 99};
    f.cltbl = two;
    EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    f_close(&f);
}

// ---- damaged volumes -------------------------------------------------------------

TEST(FatDamage, CyclicAndOutOfRangeChainsEndInErrors) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD, 512), FR_OK);
    ASSERT_EQ(v.put("/loop", pattern(3000, 1)), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/dir"), FR_OK);
    ASSERT_EQ(v.remount(), FR_OK);
    auto ents = v.root_entries();
    // The low word of an entry's first cluster is at bytes 26 and 27. The two names take one entry
    // each, so index 0 is the file and index 1 the directory.
    DWORD fcl = ents[0][26] | ents[0][27] << 8;
    DWORD dcl = ents[1][26] | ents[1][27] << 8;
    // Writes one 12-bit entry into both FAT copies on the disk. Two entries share three bytes, so
    // the nibble of the neighbour is kept: entry 4 uses byte 6 and the low half of byte 7, entry 5
    // the high half of byte 7 and byte 8. Remount afterwards, or fs may go on using a FAT sector
    // it read earlier.
    auto set_fat12 = [&](DWORD cl, DWORD val) {
        for (int copy = 0; copy < 2; copy++) {
            uint8_t *fat = v.disk.sector(v.fs.fatbase + copy * v.fs.fsize);
            unsigned bc = cl + cl / 2;
            if (cl & 1) {
                fat[bc] = (uint8_t)((fat[bc] & 0x0F) | (val << 4));
                fat[bc + 1] = (uint8_t)(val >> 4);
            } else {
                fat[bc] = (uint8_t)val;
                fat[bc + 1] = (uint8_t)((fat[bc + 1] & 0xF0) | (val >> 8));
            }
        }
    };
    set_fat12(fcl + 2, fcl); // the file's third cluster leads back to its first
    set_fat12(dcl, dcl);     // the directory loops on itself
    ASSERT_EQ(v.remount(), FR_OK);
    // Reads follow the size, so the loop only repeats data; nothing hangs.
    std::string s;
    EXPECT_EQ(v.get("/loop", &s), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/loop", FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 0), FR_OK);
    f_close(&f);
    // A directory walk stops at the directory size limit: fill the looping
    // cluster with deleted entries so that no end mark stops it first.
    uint8_t *dsec = v.disk.sector(v.fs.database + (dcl - 2) * v.fs.csize);
    // Entries 0 and 1 are "." and "..", and the other 14 of the one-sector cluster become deleted
    // ones. No zero first byte is left to end the walk.
    for (int i = 2; i < 16; i++) dsec[32 * i] = 0xE5;
    ASSERT_EQ(v.remount(), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(&v.fs, &d, "/dir"), FR_OK);
    FILINFO fi;
    EXPECT_EQ(f_readdir(&d, &fi), FR_OK);
    // Reaching the size limit looks like a normal end of the directory: FR_OK with an empty name.
    EXPECT_EQ(fi.fname[0], 0);
    // Deleting frees what it can and reports no hang.
    f_unlink(&v.fs, "/loop");
    DWORD n;
    EXPECT_EQ(f_getfree(&v.fs, &n), FR_OK);
    // A chain that leaves the volume.
    ASSERT_EQ(v.put("/out", pattern(1500, 2)), FR_OK);
    ASSERT_EQ(v.remount(), FR_OK);
    for (auto &e : v.root_entries()) {
        // 0xFF0 is 4080, beyond the last cluster of a 2048-sector volume but below 0xFF8, where
        // end-of-chain marks begin. The file has three clusters, so reading it must follow this
        // link.
        if (memcmp(e.data(), "OUT        ", 11) == 0) set_fat12(e[26] | e[27] << 8, 0xFF0);
    }
    ASSERT_EQ(v.remount(), FR_OK);
    EXPECT_EQ(v.get("/out", &s), FR_INT_ERR);
    // An entry whose first cluster is impossible.
    uint8_t *root = v.disk.sector(v.fs.dirbase);
    for (int i = 0; i < 16; i++) {
        uint8_t *e = root + 32 * i;
        if (memcmp(e, "OUT        ", 11) == 0) {
            // The first cluster becomes 0x7FFF, or 32767, far outside the volume. Both opening and
            // deleting must refuse it before using it as an index.
            e[26] = 0xFF;
            e[27] = 0x7F;
        }
    }
    ASSERT_EQ(v.remount(), FR_OK);
    EXPECT_EQ(f_open(&v.fs, &f, "/out", FA_READ), FR_INT_ERR);
    EXPECT_EQ(f_unlink(&v.fs, "/out"), FR_INT_ERR);
}

// Writes are held back in the window, so a failing disk may show up at the open, the write or the
// close. The test takes the first error that appears and needs it to be FR_DISK_ERR.
TEST(FatDamage, DiskErrorsAreReported) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    v.disk.writes_left = 0;
    FIL f;
    FRESULT r = f_open(&v.fs, &f, "/a", FA_WRITE | FA_CREATE_ALWAYS);
    if (r == FR_OK) {
        UINT bw;
        r = f_write(&f, "abc", 3, &bw);
        if (r == FR_OK) r = f_close(&f);
    }
    EXPECT_EQ(r, FR_DISK_ERR);
    v.disk.writes_left = -1;
    // Attaching again drops the unsaved state without an unmount, so the mount sees only what had
    // reached the disk before the writes began to fail.
    v.disk.attach(&v.fs);
    EXPECT_EQ(f_mount(&v.fs), FR_OK);
}

// ---- the one window -----------------------------------------------------------

TEST(FatWindow, SyncedWindowMatchesTheDisk) {
    Vol v(2048);
    ASSERT_EQ(v.mkfs(FM_ANY | FM_SFD), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "/w", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "partial", 7, &bw), FR_OK);
    // The newest bytes live in the window until a sync; then disk and window agree.
    EXPECT_EQ(v.fs.wflag, 1);
    ASSERT_EQ(f_sync(&f), FR_OK);
    EXPECT_EQ(v.fs.wflag, 0);
    // 0xFFFFFFFF means that the window holds no sector, and using it to address the disk below
    // would be out of range.
    ASSERT_NE(v.fs.winsect, 0xFFFFFFFFu);
    EXPECT_EQ(memcmp(v.fs.win, v.disk.sector(v.fs.winsect), 512), 0);
    f_close(&f);
    // The second FAT copy equals the first.
    EXPECT_EQ(memcmp(v.disk.sector(v.fs.fatbase), v.disk.sector(v.fs.fatbase + v.fs.fsize), 512 * v.fs.fsize), 0);
}

// ---- random operations against a model ------------------------------------------

TEST(FatModel, RandomOperationsMatchModel) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Vol v(seed == 3 ? 140000 : 3000);
        ASSERT_EQ(v.mkfs(seed == 3 ? FM_FAT32 | FM_SFD : FM_ANY | FM_SFD, 512), FR_OK);
        DWORD free0 = v.free_clusters();
        // Keys are lower-cased because names match without regard to ASCII case: "code.py" and
        // "Code.PY" in one directory are the same file, here as on the volume.
        std::map<std::string, std::string> files; // lower-cased path -> data
        // The empty string is the root, so joining it with "/" and a name gives a proper absolute
        // path.
        std::set<std::string> dirs = {""};
        std::mt19937 rng(seed);
        const char *bases[] = {"a", "B.txt", "long name here.dat", "x y", "\xC3\xA9t\xC3\xA9", "code.py", "Code.PY"};
        auto lower = [](std::string s) {
            for (char &c : s)
                if (c >= 'A' && c <= 'Z') c += 32;
            return s;
        };
        auto pick_dir = [&]() {
            auto it = dirs.begin();
            std::advance(it, rng() % dirs.size());
            return *it;
        };
        for (int step = 0; step < 400; step++) {
            std::string dir = pick_dir();
            std::string path = dir + "/" + bases[rng() % 7];
            std::string key = lower(path);
            bool is_file = files.count(key), is_dir = dirs.count(key);
            int op = rng() % 6;
            if (op <= 1) { // write or append
                std::string data = pattern(rng() % 3000, step);
                bool append = op == 1;
                FRESULT r = v.put(path.c_str(), data, append ? FA_WRITE | FA_OPEN_APPEND : FA_WRITE | FA_CREATE_ALWAYS);
                if (is_dir) {
                    EXPECT_EQ(r, FR_DENIED);
                } else {
                    ASSERT_EQ(r, FR_OK) << path;
                    // Appending to a missing file creates it, and files[key] likewise starts as an
                    // empty string, so the model needs no separate case.
                    files[key] = append ? files[key] + data : data;
                }
            } else if (op == 2) {
                FRESULT r = f_mkdir(&v.fs, path.c_str());
                if (is_file || is_dir) {
                    EXPECT_EQ(r, FR_EXIST);
                } else {
                    ASSERT_EQ(r, FR_OK) << path;
                    dirs.insert(key);
                }
            } else if (op == 3) {
                FRESULT r = f_unlink(&v.fs, path.c_str());
                bool empty = true;
                // The slash after the key limits the match to what lies inside the directory;
                // without it a sibling whose name merely begins the same way would count as
                // content.
                for (auto &f : files)
                    if (f.first.rfind(key + "/", 0) == 0) empty = false;
                for (auto &d : dirs)
                    if (d.rfind(key + "/", 0) == 0) empty = false;
                if (is_file) {
                    ASSERT_EQ(r, FR_OK);
                    files.erase(key);
                } else if (is_dir) {
                    ASSERT_EQ(r, empty ? FR_OK : FR_DENIED);
                    if (empty) dirs.erase(key);
                } else {
                    EXPECT_EQ(r, FR_NO_FILE);
                }
            } else if (op == 4 && is_file) { // rename a file somewhere
                std::string to = pick_dir() + "/" + bases[rng() % 7];
                std::string tkey = lower(to);
                FRESULT r = f_rename(&v.fs, path.c_str(), to.c_str());
                // Source and target are the same entry, perhaps in another case, so the rename
                // succeeds although the target name exists. This check has to come before the one
                // for existing targets.
                if (tkey == key) {
                    ASSERT_EQ(r, FR_OK);
                } else if (files.count(tkey) || dirs.count(tkey)) {
                    EXPECT_EQ(r, FR_EXIST);
                } else {
                    ASSERT_EQ(r, FR_OK) << path << " -> " << to;
                    files[tkey] = files[key];
                    files.erase(key);
                }
            } else if (op == 5 && step % 50 == 0) {
                // Now and then the rest of the sequence runs on state read back from the disk, so
                // a change that existed only in memory would show up.
                ASSERT_EQ(v.remount(), FR_OK);
            }
        }
        // The tree and every file's bytes match the model.
        std::map<std::string, std::string> seen;
        std::set<std::string> seen_dirs = {""};
        std::vector<std::string> todo = {""};
        while (!todo.empty()) {
            std::string d = todo.back();
            todo.pop_back();
            DIR dp;
            ASSERT_EQ(f_opendir(&v.fs, &dp, d.empty() ? "/" : d.c_str()), FR_OK);
            FILINFO fi;
            while (f_readdir(&dp, &fi) == FR_OK && fi.fname[0]) {
                std::string p = d + "/" + fi.fname;
                if (fi.fattrib & AM_DIR) {
                    seen_dirs.insert(lower(p));
                    todo.push_back(p);
                } else {
                    // The file is read while dp is still open on the same volume, so the listing
                    // must carry on correctly after other sectors have been loaded.
                    seen[lower(p)] = v.get(p.c_str());
                }
            }
        }
        EXPECT_EQ(seen_dirs, dirs);
        EXPECT_EQ(seen, files);
        EXPECT_GT(files.size(), 3u); // the sequence built a real tree
        EXPECT_GT(dirs.size(), 2u);
        // Removing everything returns every cluster.
        for (auto &f : files) ASSERT_EQ(f_unlink(&v.fs, f.first.c_str()), FR_OK);
        // A directory's path is a prefix of the paths below it and sorts before them, so going
        // backwards removes children before their parents. The root, the empty string, is left out
        // because it cannot be deleted.
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
            if (!it->empty()) {
                ASSERT_EQ(f_unlink(&v.fs, it->c_str()), FR_OK) << *it;
            }
        EXPECT_EQ(v.free_by_scan(), free0);
    }
}

} // namespace
