// A host program that runs the FAT layer on an image file, so that images it
// writes can be checked by the host's own FAT tools and images those tools
// write can be read by the layer.  One command per run; the image is loaded
// whole, and written back only after a command that succeeded.
//
//   fat_image_tool IMG mkfs SECTORS FMT [AU]   (FMT: the f_mkfs option number)
//   fat_image_tool IMG [-p PART] CMD ARGS...
//     put PATH LOCAL | get PATH (bytes to stdout) | mkdir PATH | rm PATH
//     mv OLD NEW | label [NAME] | tree | free
//
// Exit status 0 on success; 2 with "error N" (the FRESULT) on a failure.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/fat/ff.h"
#include "tests/unit/fat_data/ramdisk.h"

namespace {

int fail(FRESULT r, const char *what) {
    fprintf(stderr, "error %d (%s)\n", (int)r, what);
    return 2;
}

bool load(const char *path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    out->assign(n > 0 ? (size_t)n : 0, 0);
    bool ok = out->empty() || fread(out->data(), 1, out->size(), f) == out->size();
    fclose(f);
    return ok;
}

bool save(const char *path, const std::vector<uint8_t> &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data.data(), (std::streamsize)data.size());
    return (bool)out;
}

FRESULT tree(FATFS *fs, const std::string &dir) {
    DIR d;
    FRESULT r = f_opendir(fs, &d, dir.empty() ? "/" : dir.c_str());
    if (r != FR_OK) return r;
    FILINFO fi;
    std::vector<std::string> subdirs;
    while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
        std::string p = dir + "/" + fi.fname;
        if (fi.fattrib & AM_DIR) {
            printf("D %s\n", p.c_str());
            subdirs.push_back(p);
        } else {
            printf("F %lu %s\n", (unsigned long)fi.fsize, p.c_str());
        }
    }
    f_closedir(&d);
    if (r != FR_OK) return r;
    for (const std::string &s : subdirs) {
        r = tree(fs, s);
        if (r != FR_OK) return r;
    }
    return FR_OK;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fat_image_tool IMG CMD ARGS...\n");
        return 1;
    }
    const char *img = argv[1];
    RamDisk disk;
    FATFS fs;
    std::string cmd = argv[2];
    if (cmd == "mkfs") {
        if (argc < 5) return 1;
        disk.data.assign((size_t)strtoul(argv[3], nullptr, 0) * 512, 0);
        disk.attach(&fs);
        MKFS_PARM p = {(BYTE)strtoul(argv[4], nullptr, 0), 0, 0, 0, argc > 5 ? (DWORD)strtoul(argv[5], nullptr, 0) : 0};
        static BYTE work[8192];
        FRESULT r = f_mkfs(&fs, &p, work, sizeof work);
        if (r != FR_OK) return fail(r, "mkfs");
        r = f_umount(&fs);
        if (r != FR_OK) return fail(r, "umount");
        return save(img, disk.data) ? 0 : 1;
    }
    int a = 2;
    BYTE part = 0;
    if (cmd == "-p" && argc > 4) {
        part = (BYTE)atoi(argv[3]);
        a = 4;
        cmd = argv[4];
    }
    if (!load(img, &disk.data)) {
        fprintf(stderr, "cannot read %s\n", img);
        return 1;
    }
    disk.attach(&fs, part);
    FRESULT r = f_mount(&fs);
    if (r != FR_OK) return fail(r, "mount");
    const char *x = argc > a + 1 ? argv[a + 1] : nullptr;
    const char *y = argc > a + 2 ? argv[a + 2] : nullptr;
    bool changed = false;
    if (cmd == "put" && x && y) {
        std::vector<uint8_t> data;
        if (!load(y, &data)) return 1;
        FIL f;
        r = f_open(&fs, &f, x, FA_WRITE | FA_CREATE_ALWAYS);
        if (r != FR_OK) return fail(r, "open");
        UINT bw;
        r = f_write(&f, data.data(), (UINT)data.size(), &bw);
        if (r == FR_OK && bw != data.size()) r = FR_DENIED;
        FRESULT c = f_close(&f);
        if (r != FR_OK || c != FR_OK) return fail(r != FR_OK ? r : c, "write");
        changed = true;
    } else if (cmd == "get" && x) {
        FIL f;
        r = f_open(&fs, &f, x, FA_READ);
        if (r != FR_OK) return fail(r, "open");
        std::vector<char> buf(f_size(&f));
        UINT br;
        r = f_read(&f, buf.data(), (UINT)buf.size(), &br);
        f_close(&f);
        if (r != FR_OK) return fail(r, "read");
        if (br) fwrite(buf.data(), 1, br, stdout);
    } else if (cmd == "mkdir" && x) {
        r = f_mkdir(&fs, x);
        changed = true;
    } else if (cmd == "rm" && x) {
        r = f_unlink(&fs, x);
        changed = true;
    } else if (cmd == "mv" && x && y) {
        r = f_rename(&fs, x, y);
        changed = true;
    } else if (cmd == "label") {
        if (x) {
            r = f_setlabel(&fs, x);
            changed = true;
        } else {
            char label[12];
            DWORD vsn;
            r = f_getlabel(&fs, label, &vsn);
            if (r == FR_OK) printf("%s %08lX\n", label, (unsigned long)vsn);
        }
    } else if (cmd == "tree") {
        r = tree(&fs, "");
    } else if (cmd == "free") {
        DWORD n;
        r = f_getfree(&fs, &n);
        if (r == FR_OK) printf("%lu %lu %u\n", (unsigned long)n, (unsigned long)(fs.n_fatent - 2), fs.fs_type);
        changed = true; // the FAT32 free count may have been refreshed
    } else {
        fprintf(stderr, "unknown command %s\n", cmd.c_str());
        return 1;
    }
    if (r != FR_OK) return fail(r, cmd.c_str());
    r = f_umount(&fs);
    if (r != FR_OK) return fail(r, "umount");
    if (changed && !save(img, disk.data)) return 1;
    return 0;
}
