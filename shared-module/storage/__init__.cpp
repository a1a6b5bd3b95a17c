// Module storage, the portable part: mount records on the interpreter heap
// at the head of the table, lookups by exact mount path, and the
// write-protection bits of a mounted FAT volume.
//
// Invariant: a record enters the table only after its filesystem accepted
// the mount, so a failed mount leaves the table as it was.
#include "shared-module/storage/__init__.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-module/os/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/tick.h"

static bool is_dir_mode(ov_obj_t st) {
    if (st == ov_const_none) {
        return false;
    }
    ov_obj_t mode = ov_obj_subscr(st, ov_obj_new_small_int(0), OV_MARKER_OBJECT);
    return (ov_obj_get_int(mode) & 0x4000) != 0;
}

// False also when the stat raises; apart so the caller's locals stay out of the jump.
static bool is_existing_dir(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bool ok = is_dir_mode(common_hal_os_stat(path));
        nlr_pop();
        return ok;
    }
    return false;
}

static bool has_root_mount() {
    for (ov_vfs_mount_t *vfs = ov_state_ctx.roots.vfs.mount_table; vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return true;
        }
    }
    return false;
}

void common_hal_storage_mount(ov_obj_t vfs_obj, const char *mount_path, bool readonly) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    size_t len = strlen(abs);
    // One record per path: a trailing slash would make "/sd/" a second "/sd".
    while (len > 1 && abs[len - 1] == '/') {
        --len;
    }
    char *str = (char *)m_malloc_without_collect(len + 1);
    memcpy(str, abs, len);
    str[len] = '\0';
    ov_vfs_mount_t *rec = m_new0(ov_vfs_mount_t, 1);
    rec->str = str;
    rec->len = len;
    rec->obj = vfs_obj;
    bool is_root = len == 1;
    if (!is_root) {
        if (!is_existing_dir(str)) {
            ov_raise_RuntimeError("Mount point directory missing");
        }
    }
    const char *rest;
    ov_vfs_mount_t *found = ov_vfs_lookup_path(str, &rest);
    bool occupied = found != OV_VFS_NONE && found != OV_VFS_ROOT && (is_root || found->len != 1);
    if (occupied || (is_root && has_root_mount())) {
        ov_raise_OSError(EPERM);
    }
    ov_obj_t meth[4];
    ov_load_method(vfs_obj, OV_QSTR_mount, meth);
    meth[2] = ov_obj_new_bool(readonly);
    meth[3] = ov_const_false;
    ov_call_method_n_kw(2, 0, meth);
    fs_user_mount_t *fs = ov_obj_to_ptr<fs_user_mount_t>(vfs_obj);
    if (readonly) {
        fs->blockdev.flags |= OV_BLOCKDEV_FLAG_USB_WRITABLE;
    } else {
        fs->blockdev.flags &= ~OV_BLOCKDEV_FLAG_USB_WRITABLE;
    }
    fs->blockdev.flags |= OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    ov_vfs_mount_push(rec);
}

static ov_vfs_mount_t *mount_at(const char *mount_path) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    size_t len = strlen(abs);
    while (len > 1 && abs[len - 1] == '/') {
        --len;
    }
    return ov_vfs_find_mount(abs, len);
}

ov_obj_t common_hal_storage_getmount(const char *mount_path) {
    ov_vfs_mount_t *vfs = mount_at(mount_path);
    if (vfs == nullptr) {
        ov_raise_OSError(EINVAL);
    }
    return vfs->obj;
}

void common_hal_storage_umount_path(const char *mount_path) { ov_vfs_umount(common_hal_storage_getmount(mount_path)); }

void common_hal_storage_umount_object(ov_obj_t vfs_obj) { ov_vfs_umount(vfs_obj); }

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    if (vfs == OV_VFS_ROOT) {
        vfs = nullptr;
        for (ov_vfs_mount_t *m = ov_state_ctx.roots.vfs.mount_table; m != nullptr; m = m->next) {
            if (m->len == 1) {
                vfs = m;
            }
        }
        if (vfs == nullptr) {
            ov_raise_OSError(ENODEV);
        }
    } else if (vfs == OV_VFS_NONE) {
        ov_raise_OSError(ENODEV);
    } else if (mount_at(abs) != vfs) {
        ov_raise_OSError(EINVAL); // not exactly a mount point
    }
    if (!ov_obj_is_type(vfs->obj, &ov_type_vfs_fat)) {
        ov_raise_OSError(EINVAL);
    }
    fs_user_mount_t *fs = ov_obj_to_ptr<fs_user_mount_t>(vfs->obj);
    uint16_t f = fs->blockdev.flags;
    f = readonly ? (f | OV_BLOCKDEV_FLAG_USB_WRITABLE) : (f & ~OV_BLOCKDEV_FLAG_USB_WRITABLE);
    f = disable_concurrent_write_protection ? (f & ~OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)
                                            : (f | OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
    f &= ~OV_BLOCKDEV_FLAG_LOCKED;
    fs->blockdev.flags = f;
}

void common_hal_storage_erase_filesystem() {
    // No USB disconnect on this board; the pause lets a host notice the drive going.
    ov_hal_delay_ms(1000);
    filesystem_init(false, true);
    // The run mode for the next start is the normal one already: there is
    // no other mode to clear here.
    reset_cpu();
}
