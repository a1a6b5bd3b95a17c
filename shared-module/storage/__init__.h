// Module storage, the portable part: mounting filesystem objects into the
// VFS, unmounting, and who may write a mounted volume.
//
// Invariant: a mount path is absolute and no two records share it; only a
// VfsFat object is ever put into the table from here.
#pragma once

#include "py/obj.h"

void common_hal_storage_mount(ov_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(ov_obj_t vfs_obj);
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
ov_obj_t common_hal_storage_getmount(const char *mount_path);
[[noreturn]] void common_hal_storage_erase_filesystem();
