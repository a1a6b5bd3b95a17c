// The drive as the supervisor sees it: mounting (and on first boot creating) the TARNDISK volume,
// the once-a-second flush while the flash cache is dirty, and the write-protection bits.
//
// Invariant: _tarndisk_vfs.len is 0 until filesystem_init has mounted the volume; the flush countdown
// is only ever touched by the tick (which counts) and by the main thread's flushes (which restart it).
#include "supervisor/shared/filesystem.h"

#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_blockdev.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/ff.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "py/state.h"
#include "shared-bindings/sdcardio/__init__.h"
#include "supervisor/features.h"
#include "supervisor/shared/boot_sector.h"
#include "supervisor/shared/flash.h"
#include "supervisor/supervisor.h"

static fs_user_mount_t _tarndisk_usermount;
static ov_vfs_mount_t _tarndisk_vfs;

constexpr int FLUSH_INTERVAL_TICKS = 1000;
static volatile int filesystem_flush_interval_ms = FLUSH_INTERVAL_TICKS;
static volatile bool filesystem_flush_requested = false;

// A new file with the given content; false when any step fails.
static bool make_file(FATFS *fs, const char *path, const char *content) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) return false;
    UINT len = (UINT)strlen(content), written = 0;
    FRESULT res = len ? f_write(&fp, content, len, &written) : FR_OK;
    FRESULT closed = f_close(&fp);
    return res == FR_OK && closed == FR_OK && written == len;
}

// The files and folders of a new volume, in order. Only the label, "/.fseventsd", "/code.py" and
// "/lib" must succeed; the rest are courtesies to desktop systems and to the SD card mount point.
static bool make_new_volume_files(FATFS *fs) {
    if (f_setlabel(fs, "TARNDISK") != FR_OK) return false;
    if (f_mkdir(fs, "/.fseventsd") != FR_OK) return false;
    make_file(fs, "/.fseventsd/no_log", "");
    make_file(fs, "/.metadata_never_index", "");
    make_file(fs, "/.Trashes", "");
    make_file(fs, "/.Trash-1000", "");
    f_mkdir(fs, "/sd");
    make_file(fs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n");
    make_file(fs, "/settings.toml", "");
    if (!make_file(fs, "/code.py", "print(\"Hello World!\")\n")) return false;
    return f_mkdir(fs, "/lib") == FR_OK;
}

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_tarndisk_usermount;
    vfs->blockdev.flags = 0;
    supervisor_flash_init();
    supervisor_flash_init_vfs(vfs);
    _tarndisk_vfs.len = 0;

    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM && !force_create) {
        // A damaged boot sector is put back from its copy; a volume that is still recognisable is
        // left as found rather than formatted over: only a flash without one is made new.
        if (boot_sector_restore()) res = f_mount(&vfs->fatfs);
        if (res == FR_NO_FILESYSTEM && boot_sector_volume_traces()) {
            printk("filesystem: the drive holds a damaged FAT volume; it is left as found, not formatted\n");
            return false;
        }
    }
    if (res == FR_NO_FILESYSTEM && !create_allowed && !force_create) return false;
    if (res != FR_OK && res != FR_NO_FILESYSTEM && !force_create) return false;
    if (res != FR_OK || force_create) {
        uint8_t working_buf[512];
        MKFS_PARM opt = {};
        opt.fmt = FM_ANY;
        if (f_mkfs(&vfs->fatfs, &opt, working_buf, sizeof working_buf) != FR_OK) return false;
        supervisor_flash_flush();
        if (f_mount(&vfs->fatfs) != FR_OK) return false;
        if (!make_new_volume_files(&vfs->fatfs)) return false;
        supervisor_flash_flush();
    }
    boot_sector_keep_copy();

    _tarndisk_vfs.str = "/";
    _tarndisk_vfs.len = 1;
    _tarndisk_vfs.obj = (ov_obj_t)vfs;
    _tarndisk_vfs.next = nullptr;
    ov_state_ctx.roots.vfs.mount_table = &_tarndisk_vfs;
    ov_state_ctx.roots.vfs.cur = &_tarndisk_vfs;
    if constexpr (TW_HAS_SDCARDIO) {
        sdcardio_init();
    }
    return true;
}

void filesystem_tick() {
    int countdown = filesystem_flush_interval_ms;
    if (countdown == 0) return;
    if (countdown == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = FLUSH_INTERVAL_TICKS;
    } else {
        filesystem_flush_interval_ms = countdown - 1;
    }
}

void filesystem_background() {
    if (!filesystem_flush_requested) return;
    filesystem_flush_interval_ms = FLUSH_INTERVAL_TICKS;
    supervisor_flash_flush();
    filesystem_flush_requested = false;
}

void filesystem_flush() {
    filesystem_flush_interval_ms = FLUSH_INTERVAL_TICKS;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

bool filesystem_present() { return _tarndisk_vfs.len != 0; }

fs_user_mount_t *filesystem_tarndisk() { return filesystem_present() ? &_tarndisk_usermount : nullptr; }

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    const char *rest = path;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(path, &rest);
    if (vfs == OV_VFS_NONE) return nullptr;
    if (vfs == OV_VFS_ROOT) {
        // "/" itself: the volume mounted there.
        *path_under_mount = "/";
        return filesystem_tarndisk();
    }
    *path_under_mount = rest;
    if (!ov_obj_is_type(vfs->obj, &ov_type_vfs_fat)) return nullptr;
    return reinterpret_cast<fs_user_mount_t *>(vfs->obj);
}

static void set_flag(fs_user_mount_t *vfs, uint16_t bit, bool on) {
    if (!vfs) return;
    if (on) {
        vfs->blockdev.flags |= bit;
    } else {
        vfs->blockdev.flags &= (uint16_t)~bit;
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, OV_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, OV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_tarndisk_usermount, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_tarndisk_usermount, concurrent_write_protection);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    uint16_t flags = vfs->blockdev.flags;
    const uint16_t both = OV_BLOCKDEV_FLAG_USB_WRITABLE | OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    return (flags & both) != both || (flags & OV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    uint16_t flags = vfs->blockdev.flags;
    return !(flags & OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) || (flags & OV_BLOCKDEV_FLAG_USB_WRITABLE) ||
           (flags & OV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & OV_BLOCKDEV_FLAG_LOCKED) return false;
    vfs->blockdev.flags |= OV_BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) { vfs->blockdev.flags &= (uint16_t)~OV_BLOCKDEV_FLAG_LOCKED; }
