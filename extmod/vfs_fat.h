// The FAT filesystem object (VfsFat) and its files: a block-device record,
// the FAT layer's volume state and the Python-facing type around them.
//
// Invariant: fatfs.drv points at the object itself and fatfs.ops at
// ov_vfs_fat_diskio_ops, so every sector the FAT layer moves goes through
// this object's block-device record; a file object keeps its filesystem
// object alive (the vfs field), because the FAT layer's file state points
// inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objfun.h"
#include "lib/fat/ff.h"
#include "lib/fat/diskio.h"
#include "extmod/vfs_blockdev.h"

struct fs_user_mount_t {
    ov_obj_base_t base;         // type ov_type_vfs_fat
    ov_vfs_blockdev_t blockdev; // the device and the write-protection flag bits
    FATFS fatfs;                // the FAT layer's volume state
    int8_t lock_count;          // nested holds on the volume (USB layer)
};

extern const ov_obj_type_t ov_type_vfs_fat;
extern const ov_obj_type_t ov_type_vfs_fat_fileio; // binary files
extern const ov_obj_type_t ov_type_vfs_fat_textio; // text files

// errno by FAT result code (FR_OK .. FR_INVALID_PARAMETER).
constexpr size_t OV_FRESULT_COUNT = 20;
extern const uint8_t fresult_to_errno_table[OV_FRESULT_COUNT];
// The errno of a FAT result (EIO for a code outside the table).
int ov_fresult_to_errno(FRESULT res);
// Raises OSError with the errno of res (res != FR_OK).
[[noreturn]] void ov_raise_fresult(FRESULT res);

// The disk functions every VfsFat volume reaches its device through.
extern const ff_diskio_ops ov_vfs_fat_diskio_ops;

// Python may write to the volume (write-protection bits, see vfs_blockdev.h).
bool ov_vfs_fat_writable_by_python(const fs_user_mount_t *vfs);
// The same, and the device has a way to write at all.
bool ov_vfs_fat_python_may_write(const fs_user_mount_t *vfs);
// Raises OSError(EBUSY) while a Python device method of this volume runs (the volume is mid-operation).
void ov_vfs_fat_require_idle(const fs_user_mount_t *vfs);

// True when obj is a FAT file whose volume sits on a block device written in
// Python: reading it calls Python methods, which only the interpreter's
// thread may do (an audio feeder must not stream from it).
bool ov_vfs_fat_file_on_python_device(ov_obj_t obj);

// Opens path (text within the volume) with a mode string as open() takes it.
ov_obj_t ov_vfs_fat_file_open(ov_obj_t vfs, ov_obj_t path, ov_obj_t mode);

// The VfsFat method objects, for the VFS's own calls and for tests.
extern const ov_obj_fun_builtin_fixed_t ov_vfs_fat_open_obj;
extern const ov_obj_fun_builtin_var_t ov_vfs_fat_mount_obj;
