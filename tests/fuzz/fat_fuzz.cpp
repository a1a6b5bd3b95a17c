// Fuzz harness of the FAT layer: mounts an untrusted disk image and walks
// it (directories recursively, file reads with and without the fast-seek
// map, stat, free space, label, current directory), makes a few changes,
// feeds hostile paths to every path operation, and walks it again after a
// remount.  Every outcome must be an FRESULT; a crash, a hang or an access
// outside the RAM disk is a finding.
//
// Input: byte 0 selects the partition to mount (bits 0-2, taken mod 5),
// enables the changes (bit 3) and the sparse form (bit 7).  Plain form: the
// rest is the start of the image (zero-padded to at least 256 sectors, at
// most 4096).  Sparse form: bytes 1-4 the sector count (little-endian, at
// most 82000), then records of a 4-byte sector number and 512 bytes, so
// that a seed of a large FAT32 volume stays small.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "lib/fat/ff.h"
#include "tests/unit/fat_data/ramdisk.h"

namespace {

// A damaged directory may hold the full 65536 entries (its chain can loop),
// so every lookup in it scans them all: the walk limits how many it makes.
struct Budget {
    unsigned entries = 4000;  // directory entries visited in one walk
    unsigned lookups = 30;    // stats and opens by path in one walk
    unsigned bytes = 1 << 20; // file bytes read in one walk
};

void read_file(FATFS *fs, const std::string &path, Budget &b) {
    FIL f;
    if (f_open(fs, &f, path.c_str(), FA_READ) != FR_OK) return;
    static char buf[4096];
    UINT br;
    for (int i = 0; i < 16 && b.bytes >= sizeof buf; i++) {
        if (f_read(&f, buf, sizeof buf, &br) != FR_OK || br == 0) break;
        b.bytes -= br;
    }
    // The fast-seek map, then seeks through it.
    DWORD tbl[16] = {16};
    f.cltbl = tbl;
    if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
        f_lseek(&f, f_size(&f) / 2);
        f_read(&f, buf, 100, &br);
        f_lseek(&f, 1);
        f_read(&f, buf, 600, &br);
    }
    f.cltbl = nullptr;
    f_close(&f);
}

void walk(FATFS *fs, const std::string &dir, int depth, Budget &b) {
    if (depth > 6) return;
    DIR d;
    if (f_opendir(fs, &d, dir.empty() ? "/" : dir.c_str()) != FR_OK) return;
    FILINFO fi;
    std::vector<std::string> subdirs;
    while (b.entries > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
        b.entries--;
        std::string p = dir + "/" + fi.fname;
        if (b.lookups == 0) continue;
        b.lookups--;
        FILINFO st;
        f_stat(fs, p.c_str(), &st);
        if (fi.fattrib & AM_DIR) {
            if (subdirs.size() < 8) subdirs.push_back(p);
        } else {
            read_file(fs, p, b);
        }
    }
    f_closedir(&d);
    for (const std::string &s : subdirs) walk(fs, s, depth + 1, b);
}

void changes(FATFS *fs) {
    FIL f;
    UINT bw;
    static const char data[3000] = {1, 2, 3};
    if (f_open(fs, &f, "/fuzz new file.txt", FA_WRITE | FA_READ | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&f, data, sizeof data, &bw);
        f_lseek(&f, 9000);
        f_write(&f, data, 10, &bw);
        f_lseek(&f, 100);
        f_truncate(&f);
        f_close(&f);
    }
    f_mkdir(fs, "/fz");
    f_rename(fs, "/fuzz new file.txt", "/fz/moved.txt");
    f_rename(fs, "/fz", "/fz/inside");
    f_rename(fs, "/fz/moved.txt", "/fz/MOVED.TXT");
    f_setlabel(fs, "FUZZ");
    f_unlink(fs, "/fz/MOVED.TXT");
    f_unlink(fs, "/fz");
    // Change what is already there: the first entries of the root.
    DIR d;
    FILINFO fi;
    if (f_opendir(fs, &d, "/") == FR_OK) {
        for (int i = 0; i < 3 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]; i++) {
            std::string p = std::string("/") + fi.fname;
            if (!(fi.fattrib & AM_DIR) && f_open(fs, &f, p.c_str(), FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
                f_write(&f, data, 700, &bw);
                f_close(&f);
            }
            f_rename(fs, p.c_str(), (p + "x").c_str());
            f_unlink(fs, (p + "x").c_str());
        }
        f_closedir(&d);
    }
}

void hostile_paths(FATFS *fs) {
    static std::string long_name(300, 'a');
    static std::string deep;
    if (deep.empty())
        for (int i = 0; i < 200; i++) deep += "../";
    const char *paths[] = {"",
                           "/",
                           ".",
                           "..",
                           "/..",
                           "../..",
                           "a/../../b",
                           "\xff\xfe",
                           "a*b",
                           "a\x01",
                           "a:b",
                           "\xF0\x9F\x90",
                           "con",
                           "   ",
                           "...",
                           "//x//y//",
                           "x/./y",
                           "\\x",
                           long_name.c_str(),
                           deep.c_str()};
    FIL f;
    FILINFO fi;
    DIR d;
    for (const char *p : paths) {
        f_stat(fs, p, &fi);
        if (f_open(fs, &f, p, FA_READ) == FR_OK) f_close(&f);
        if (f_opendir(fs, &d, p) == FR_OK) f_closedir(&d);
        f_chdir(fs, p);
        char cwd[80];
        f_getcwd(fs, cwd, sizeof cwd);
    }
    f_chdir(fs, "/");
}

bool build_disk(const uint8_t *data, size_t size, RamDisk &disk, BYTE *mode) {
    if (size < 1) return false;
    *mode = data[0];
    data++;
    size--;
    if (*mode & 0x80) {
        if (size < 4) return false;
        uint32_t n;
        memcpy(&n, data, 4);
        if (n < 64 || n > 82000) return false;
        disk.data.assign((size_t)n * 512, 0);
        data += 4;
        size -= 4;
        for (; size >= 516; data += 516, size -= 516) {
            uint32_t s;
            memcpy(&s, data, 4);
            if (s < n) memcpy(disk.sector(s), data + 4, 512);
        }
    } else {
        size_t n = (size + 511) / 512;
        if (n < 256) n = 256;
        if (n > 4096) n = 4096;
        disk.data.assign(n * 512, 0);
        memcpy(disk.data.data(), data, size < disk.data.size() ? size : disk.data.size());
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RamDisk disk;
    BYTE mode;
    if (!build_disk(data, size, disk, &mode)) return 0;
    static FATFS fs; // as on the board: the volume record is static, not on the stack
    disk.attach(&fs, (BYTE)((mode & 7) % 5));
    if (f_mount(&fs) != FR_OK) return 0;
    Budget b;
    walk(&fs, "", 0, b);
    DWORD n;
    f_getfree(&fs, &n);
    char label[12];
    DWORD vsn;
    f_getlabel(&fs, label, &vsn);
    hostile_paths(&fs);
    if (mode & 0x08) {
        changes(&fs);
        f_umount(&fs);
        disk.attach(&fs, (BYTE)((mode & 7) % 5));
        if (f_mount(&fs) == FR_OK) {
            Budget b2;
            walk(&fs, "", 0, b2);
            f_getfree(&fs, &n);
        }
    }
    f_umount(&fs);
    return 0;
}
