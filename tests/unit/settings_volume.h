// A small FAT volume on a RAM disk installed as the root mount "/", for the
// settings reader's tests, fuzz target and probe tool: put() writes
// "/settings.toml" with exact bytes.  Invariant: while installed, the mount
// table holds only this volume's static record, as the supervisor leaves it
// at start-up, so the reader finds it with or without an interpreter.
#pragma once

#include <cstring>
#include <string>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/ff.h"
#include "py/state.h"
#include "tests/unit/fat_data/ramdisk.h"

struct SettingsVolume {
    RamDisk disk{256};
    fs_user_mount_t fs{};
    ov_vfs_mount_t mount{};

    // Formats the disk and makes it the root mount; false when that fails.
    bool install() {
        memset(&fs, 0, sizeof fs);
        fs.base.type = &ov_type_vfs_fat;
        disk.attach(&fs.fatfs);
        unsigned char work[512];
        MKFS_PARM opt = {};
        opt.fmt = FM_FAT | FM_SFD;
        if (f_mkfs(&fs.fatfs, &opt, work, sizeof work) != FR_OK) return false;
        if (f_mount(&fs.fatfs) != FR_OK) return false;
        mount.str = "/";
        mount.len = 1;
        mount.obj = (ov_obj_t)&fs;
        mount.next = nullptr;
        ov_state_ctx.roots.vfs.mount_table = &mount;
        ov_state_ctx.roots.vfs.cur = &mount;
        return true;
    }
    void uninstall() {
        ov_state_ctx.roots.vfs.mount_table = nullptr;
        ov_state_ctx.roots.vfs.cur = nullptr;
    }
    bool put(const std::string &bytes) {
        f_unlink(&fs.fatfs, "/settings.toml");
        FIL f;
        if (f_open(&fs.fatfs, &f, "/settings.toml", FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) return false;
        UINT done = 0;
        FRESULT r = bytes.empty() ? FR_OK : f_write(&f, bytes.data(), (UINT)bytes.size(), &done);
        return f_close(&f) == FR_OK && r == FR_OK && done == bytes.size();
    }
    // A directory where the file would be.
    bool put_directory() {
        f_unlink(&fs.fatfs, "/settings.toml");
        return f_mkdir(&fs.fatfs, "/settings.toml") == FR_OK;
    }
};
