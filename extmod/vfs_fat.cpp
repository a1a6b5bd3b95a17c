// storage.VfsFat: a FAT volume on a block device, its Python methods, and
// the disk functions through which the FAT layer reaches the device.
//
// Invariant: every path reaches the FAT layer whole (ov_vfs_path_text
// refuses what would not fit), every writing method checks Python's write
// permission first, and a rename never deletes the entry it renames.
#include "extmod/vfs_fat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-module/os/__init__.h"
#include "shared/timeutils/timeutils.h"

// Indexed by the numeric value of FRESULT, so the entries must stay in enum order. A code with its
// own slot but no initialiser would silently read as 0, which callers would raise as an OSError
// with errno 0.
const uint8_t fresult_to_errno_table[OV_FRESULT_COUNT] = {
    0,      // FR_OK
    EIO,    // FR_DISK_ERR
    EIO,    // FR_INT_ERR
    EBUSY,  // FR_NOT_READY
    ENOENT, // FR_NO_FILE
    ENOENT, // FR_NO_PATH
    EINVAL, // FR_INVALID_NAME
    EACCES, // FR_DENIED
    EEXIST, // FR_EXIST
    EINVAL, // FR_INVALID_OBJECT
    EROFS,  // FR_WRITE_PROTECTED
    ENODEV, // FR_INVALID_DRIVE
    ENODEV, // FR_NOT_ENABLED
    ENODEV, // FR_NO_FILESYSTEM
    EIO,    // FR_MKFS_ABORTED
    EIO,    // FR_TIMEOUT
    EIO,    // FR_LOCKED
    ENOMEM, // FR_NOT_ENOUGH_CORE
    EMFILE, // FR_TOO_MANY_OPEN_FILES
    EINVAL, // FR_INVALID_PARAMETER
};
// Ties the array length to the last FRESULT code, so an enum that grows at its end stops the build
// here instead of letting new codes fall through to EIO unnoticed.
static_assert(FR_INVALID_PARAMETER + 1 == OV_FRESULT_COUNT);

// The cast turns a negative value into a large unsigned one, so a single comparison covers both
// ends of the range; anything outside the table becomes EIO.
int ov_fresult_to_errno(FRESULT res) { return (unsigned)res < OV_FRESULT_COUNT ? fresult_to_errno_table[res] : EIO; }

void ov_raise_fresult(FRESULT res) { ov_raise_OSError(ov_fresult_to_errno(res)); }

// Returns only on FR_OK. On any other result it raises, so whatever the caller opened or changed
// before must already be in a state that can be left behind.
static inline void check(FRESULT res) {
    if (res != FR_OK) {
        ov_raise_fresult(res);
    }
}

// Python is shut out only when USB_WRITABLE and CONCURRENT_WRITE_PROTECTED are both set and
// IGNORE_WRITE_PROTECTION is clear. Flags 0x30 give false, 0x10 alone gives true, and 0xB0 gives
// true because the ignore bit 0x80 overrides the pair.
bool ov_vfs_fat_writable_by_python(const fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return !((f & OV_BLOCKDEV_FLAG_USB_WRITABLE) && (f & OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) ||
           (f & OV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
}

static fs_user_mount_t *as_vfs(ov_obj_t o) { return ov_obj_to_ptr<fs_user_mount_t>(o); }

// The native test has to come first: a native device keeps OV_NO_OBJECT in the method word as
// well, so looking at writeblocks alone would call each native device read-only.
static bool device_can_write(const fs_user_mount_t *vfs) {
    return (vfs->blockdev.flags & OV_BLOCKDEV_FLAG_NATIVE) ||
           vfs->blockdev.writeblocks[OV_BLOCKDEV_METH] != OV_NO_OBJECT;
}

// The same condition as require_writable, but as an answer instead of a raise; the readonly
// property is built on it. Keep the two in step.
bool ov_vfs_fat_python_may_write(const fs_user_mount_t *vfs) {
    return ov_vfs_fat_writable_by_python(vfs) && device_can_write(vfs);
}

// Writing methods call this before they touch the FAT layer, so on a read-only volume even a
// missing path is reported as EROFS and not as ENOENT.
static void require_writable(fs_user_mount_t *vfs) {
    if (!ov_vfs_fat_writable_by_python(vfs) || !device_can_write(vfs)) {
        ov_raise_OSError(EROFS);
    }
}

// --- disk access -------------------------------------------------------------------
//
// A Python block device may raise inside a transfer; the raise must not
// pass through the FAT layer (it would leave the volume's window half
// done), so it is caught here and reported as a device error.
//
// While a Python device method runs, the volume is in the middle of an
// operation (its window and FAT state half updated).  Python code there may
// reach the same volume again (open a file on it, list it); that would work
// on the half-done state and wreck the volume, so the volume reports itself
// busy to every FAT call until the device method returns: the inner call
// fails with EBUSY and writes nothing.

static bool is_native(const fs_user_mount_t *vfs) { return vfs->blockdev.flags & OV_BLOCKDEV_FLAG_NATIVE; }

static bool in_device_call(const fs_user_mount_t *vfs) {
    return (vfs->blockdev.flags & OV_BLOCKDEV_FLAG_IN_DEVICE_CALL) != 0;
}

// Brackets a Python device call; the flag is restored also when the call raised.
static uint16_t enter_device_call(fs_user_mount_t *vfs) {
    // The previous state of the bit (0 or 0x100) goes back to the caller, who must hand it to
    // leave_device_call. With nested calls the inner one gets 0x100 and so leaves the volume busy
    // until the outer one ends.
    uint16_t was = vfs->blockdev.flags & OV_BLOCKDEV_FLAG_IN_DEVICE_CALL;
    vfs->blockdev.flags |= OV_BLOCKDEV_FLAG_IN_DEVICE_CALL;
    return was;
}

// Rewrites only the busy bit. Other flag bits that changed while the device method ran keep their
// new values, which restoring a saved copy of the whole word would undo.
static void leave_device_call(fs_user_mount_t *vfs, uint16_t was) {
    vfs->blockdev.flags = (uint16_t)((vfs->blockdev.flags & ~OV_BLOCKDEV_FLAG_IN_DEVICE_CALL) | was);
}

// For code that must refuse before it starts work of its own; vfs_fat_mount calls it ahead of
// formatting. Other calls get the same answer through status_of, whose STA_NOINIT ends up as
// EBUSY.
void ov_vfs_fat_require_idle(const fs_user_mount_t *vfs) {
    if (in_device_call(vfs)) {
        ov_raise_OSError(EBUSY);
    }
}

// Moves count sectors in one direction and returns 0 or a negative errno. Native devices are
// called straight away; only Python devices get the busy flag and the exception frame, since only
// they run Python code that could come back to this volume.
static int blockdev_rw(fs_user_mount_t *vfs, bool write, uint8_t *buf, LBA_t sector, UINT count) {
    if (is_native(vfs)) {
        return write ? ov_vfs_blockdev_write(&vfs->blockdev, sector, count, buf)
                     : ov_vfs_blockdev_read(&vfs->blockdev, sector, count, buf);
    }
    // This value survives when the device method raises, because the assignment below is then
    // never reached: a raise is reported as -EIO.
    int ret = -EIO;
    uint16_t was = enter_device_call(vfs);
    nlr_buf_t nlr;
    // nlr_push returns 0 when the frame is set up, and control comes back here with a nonzero
    // value if something raises inside; the block is then skipped.
    if (nlr_push(&nlr) == 0) {
        ret = write ? ov_vfs_blockdev_write(&vfs->blockdev, sector, count, buf)
                    : ov_vfs_blockdev_read(&vfs->blockdev, sector, count, buf);
        // Needed on the normal path only, as a raise has already taken the frame off. Leaving the
        // function with the frame still pushed would make a later raise jump into a dead stack
        // frame.
        nlr_pop();
    }
    // Reached after success and after a raise alike. If it were skipped, the volume would answer
    // EBUSY from then on.
    leave_device_call(vfs, was);
    return ret;
}

// The device's answer to a control request, or None (also when it raised).
static ov_obj_t blockdev_ioctl(fs_user_mount_t *vfs, size_t cmd, size_t arg) {
    if (is_native(vfs)) {
        return ov_vfs_blockdev_ioctl(&vfs->blockdev, cmd, arg);
    }
    // None stands for "no answer", so callers treat a raise, a request the device does not handle
    // and a plain None in the same way.
    ov_obj_t ret = ov_const_none;
    uint16_t was = enter_device_call(vfs);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ret = ov_vfs_blockdev_ioctl(&vfs->blockdev, cmd, arg);
        nlr_pop();
    }
    leave_device_call(vfs, was);
    return ret;
}

// drv is the fs_user_mount_t that vfs_new stored in fatfs.drv. Every failure collapses to
// RES_ERROR here, so the device's own errno is lost and Python sees EIO through FR_DISK_ERR.
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    return blockdev_rw(vfs, false, buff, sector, count) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    // Tested here to give the FAT layer the distinct RES_WRPRT; the write itself would return -30,
    // which the last line would flatten to RES_ERROR.
    if (!is_native(vfs) && vfs->blockdev.writeblocks[OV_BLOCKDEV_METH] == OV_NO_OBJECT) {
        return RES_WRPRT;
    }
    // The const is cast away only because blockdev_rw shares one buffer parameter between both
    // directions; its write branch passes the buffer on as const again.
    return blockdev_rw(vfs, true, (uint8_t *)buff, sector, count) == 0 ? RES_OK : RES_ERROR;
}

// STA_PROTECT makes the FAT layer refuse writes with FR_WRITE_PROTECTED, which becomes EROFS. The
// status is worked out from the flags on each call, so a change made by mount() takes effect at
// once.
static DSTATUS status_of(const fs_user_mount_t *vfs) {
    // Busy reads as not ready: the FAT layer refuses (FR_NOT_READY, EBUSY) before touching anything.
    if (in_device_call(vfs)) {
        return STA_NOINIT;
    }
    return ov_vfs_fat_writable_by_python(vfs) && device_can_write(vfs) ? 0 : STA_PROTECT;
}

// Translates the FAT layer's requests into the block-device protocol. The type behind buff depends
// on cmd: LBA_t for the sector count, WORD for the sector size, DWORD for the erase block size and
// DSTATUS for init and status.
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    switch (cmd) {
        case CTRL_SYNC: blockdev_ioctl(vfs, OV_BLOCKDEV_IOCTL_SYNC, 0); return RES_OK;
        case GET_SECTOR_COUNT: {
            ov_obj_t ret = blockdev_ioctl(vfs, OV_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
            ov_int_t n = 0;
            // A missing, non-integer or negative count is reported as 0 sectors.
            if (ret == ov_const_none || !ov_obj_get_int_maybe(ret, &n) || n < 0) {
                n = 0;
            }
            *(LBA_t *)buff = (LBA_t)n;
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            ov_obj_t ret = blockdev_ioctl(vfs, OV_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            ov_int_t n = 512;
            // The upper limit is what a WORD can hold. A device that gives no usable answer is
            // taken to have 512-byte sectors; n is set again because the failed conversion or
            // range test may have left another value in it.
            if (ret == ov_const_none || !ov_obj_get_int_maybe(ret, &n) || n <= 0 || n > 0xFFFF) {
                n = 512;
            }
            *(WORD *)buff = (WORD)n;
            // Kept in step with the size just reported, since ov_vfs_blockdev_read and
            // ov_vfs_blockdev_write size their buffers as num_blocks * block_size.
            vfs->blockdev.block_size = (size_t)n;
            return RES_OK;
        }
        // The unit is sectors; 1 tells the FAT layer that there is no erase block to align a new
        // volume to.
        case GET_BLOCK_SIZE: *(DWORD *)buff = 1; return RES_OK;
        case IOCTL_INIT: {
            // A nested initialisation must not reach the device, which is still inside an earlier
            // call. The request itself succeeds and the refusal travels in the status byte.
            if (in_device_call(vfs)) {
                *(DSTATUS *)buff = STA_NOINIT;
                return RES_OK;
            }
            ov_obj_t ret = blockdev_ioctl(vfs, OV_BLOCKDEV_IOCTL_INIT, 0);
            // Taken after the device call has returned and the busy bit is restored; taken during
            // the call it would read as not ready.
            DSTATUS stat = status_of(vfs);
            // Both None and 0 mean the device is ready, as a device without an init request
            // answers None. Any other answer adds STA_NOINIT and keeps the protection bit.
            if (ret != ov_const_none && ret != ov_obj_new_small_int(0)) {
                stat |= STA_NOINIT;
            }
            *(DSTATUS *)buff = stat;
            return RES_OK;
        }
        case IOCTL_STATUS: *(DSTATUS *)buff = status_of(vfs); return RES_OK;
        default: return RES_PARERR;
    }
}

// The status starts as STA_NOINIT, and a failed request, such as one with a null drv, is answered
// with it too. disk_status follows the same pattern.
DSTATUS disk_initialize(void *drv) {
    DSTATUS stat = STA_NOINIT;
    if (disk_ioctl(drv, IOCTL_INIT, &stat) != RES_OK) {
        return STA_NOINIT;
    }
    return stat;
}

DSTATUS disk_status(void *drv) {
    DSTATUS stat = STA_NOINIT;
    if (disk_ioctl(drv, IOCTL_STATUS, &stat) != RES_OK) {
        return STA_NOINIT;
    }
    return stat;
}

const ff_diskio_ops ov_vfs_fat_diskio_ops = {disk_initialize, disk_status, disk_read, disk_write, disk_ioctl};

// The firmware has no clock for entries: every stamp is the fixed one.
DWORD get_fattime(void) { return FAT_FIXED_TIME; }

DWORD make_volid(void) {
    uint8_t b[4];
    if (port_random_bytes(b, sizeof b) != 0) {
        // No random source: a fixed serial keeps the volume valid.
        return 0x54574B31;
    }
    // Puts the bytes together with the lowest first: 01 02 03 04 gives 0x04030201. Each byte is
    // widened before the shift, because a promoted int shifted by 24 could run into the sign bit.
    return (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
}

// --- construction and formatting -------------------------------------------------------

static fs_user_mount_t *vfs_new(ov_obj_t bdev) {
    // Builds the record without touching the FAT structures on the device; the caller decides
    // whether to mount or to format.
    fs_user_mount_t *vfs = m_new0(fs_user_mount_t, 1);
    vfs->base.type = &ov_type_vfs_fat;
    // flags and block_size must be set before ov_vfs_blockdev_init, which keeps what it finds and
    // adds only its own decisions, such as NATIVE.
    vfs->blockdev.flags = OV_BLOCKDEV_FLAG_FREE_OBJ;
    vfs->blockdev.block_size = 512;
    ov_vfs_blockdev_init(&vfs->blockdev, bdev);
    // The back pointer lets the disk functions find the block device again. It points into the
    // same allocation, so it stays valid for as long as the record does.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.ops = &ov_vfs_fat_diskio_ops;
    vfs->fatfs.part = 0;
    return vfs;
}

// A device without a filesystem still gives a usable object: the finding is kept as a flag, and a
// later mount with mkfs true does the formatting. Any other mount failure raises.
static ov_obj_t vfs_fat_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    (void)type;
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = vfs_new(args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= OV_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else {
        check(res);
    }
    return ov_obj_from_ptr(vfs);
}

// The zeros in opt leave the layout and cluster size to f_mkfs. The work area is one sector on the
// stack, which the caller's stack must have room for.
static FRESULT format(fs_user_mount_t *vfs, BYTE fmt) {
    uint8_t work[FF_SS];
    MKFS_PARM opt = {fmt, 0, 0, 0, 0};
    return f_mkfs(&vfs->fatfs, &opt, work, sizeof work);
}

// Formats through a temporary record, so an existing VfsFat object for the same device does not
// learn of the new layout from this call.
static ov_obj_t vfs_fat_mkfs(ov_obj_t bdev) {
    fs_user_mount_t *vfs = vfs_new(bdev);
    FRESULT res = format(vfs, FM_FAT | FM_SFD);
    if (res == FR_MKFS_ABORTED) {
        // Too large for FAT12/16.
        res = format(vfs, FM_FAT32);
    }
    check(res);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
// The staticmethod wrapper makes VfsFat.mkfs(bdev) pass the device as the first argument, with no
// self in front.
static const ov_obj_static_class_method_t vfs_fat_mkfs_obj = {{&ov_type_staticmethod},
                                                              OV_ROM_PTR(&vfs_fat_mkfs_fun_obj)};

// readonly speaks from Python's side: true hands write access to the USB host. That alone does not
// stop Python; with CONCURRENT_WRITE_PROTECTED (0x20) also set the flags hold 0x30 and Python's
// writes fail with EROFS. mkfs matters only while NO_FILESYSTEM is set, so an existing filesystem
// is never formatted here.
static ov_obj_t vfs_fat_mount(size_t n_args, const ov_obj_t *args) {
    (void)n_args; // exactly three: self, readonly, mkfs
    fs_user_mount_t *vfs = as_vfs(args[0]);
    bool readonly = ov_obj_is_true(args[1]);
    bool mkfs = ov_obj_is_true(args[2]);
    if (readonly) {
        vfs->blockdev.flags |= OV_BLOCKDEV_FLAG_USB_WRITABLE;
    } else {
        vfs->blockdev.flags &= ~OV_BLOCKDEV_FLAG_USB_WRITABLE;
    }
    if (vfs->blockdev.flags & OV_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        ov_vfs_fat_require_idle(vfs);
        if (!mkfs) {
            ov_raise_OSError(ENODEV);
        }
        check(format(vfs, FM_FAT | FM_SFD));
        // The mount in the constructor found nothing, so the FATFS object has to be filled from
        // the freshly written volume.
        check(f_mount(&vfs->fatfs));
        // Cleared only after both steps have succeeded; after a failure the flag stays and a later
        // mount can try again.
        vfs->blockdev.flags &= ~OV_BLOCKDEV_FLAG_NO_FILESYSTEM;
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_vfs_fat_mount_obj, 3, 3, vfs_fat_mount);

// Neither the FAT state nor the device is touched here.
static ov_obj_t vfs_fat_umount(ov_obj_t self) {
    (void)self;
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

// --- files and directories ---------------------------------------------------------------

static ov_obj_t vfs_fat_open(ov_obj_t self, ov_obj_t path, ov_obj_t mode) {
    return ov_vfs_fat_file_open(self, path, mode);
}
OV_DEFINE_CONST_FUN_OBJ_3(ov_vfs_fat_open_obj, vfs_fat_open);

// The directory iterator of ilistdir: closes its handle at the end and,
// failing that, when collected.
struct vfs_fat_ilistdir_t {
    // base, iternext and finaliser must stay first and in this order: the shared iterator type
    // knows nothing of this struct and finds both functions by their position.
    ov_obj_base_t base;
    ov_iternext_fun_t iternext;
    ov_obj_t (*finaliser)(ov_obj_t self);
    ov_obj_t vfs; // keeps the volume the handle points into alive
    bool is_str;  // names as str (else bytes)
    bool open;    // dir is open
    DIR dir;
};

// Can be called repeatedly: the flag is cleared before the handle is closed, so the end of the
// listing and the later finaliser do not close it twice.
static void ilistdir_close(vfs_fat_ilistdir_t *it) {
    if (it->open) {
        it->open = false;
        f_closedir(&it->dir);
    }
}

static ov_obj_t ilistdir_del(ov_obj_t self) {
    ilistdir_close(ov_obj_to_ptr<vfs_fat_ilistdir_t>(self));
    return ov_const_none;
}

// Yields (name, type, inode, size) tuples, with 0x4000 as the type of a directory, 0x8000 for a
// file, and an inode of 0. After the end or an error the handle is closed, and further calls
// report the end.
static ov_obj_t ilistdir_next(ov_obj_t self) {
    vfs_fat_ilistdir_t *it = ov_obj_to_ptr<vfs_fat_ilistdir_t>(self);
    for (;;) {
        if (!it->open) {
            return OV_ITER_DONE;
        }
        FILINFO fno;
        FRESULT res = f_readdir(&it->dir, &fno);
        // f_readdir signals the end with an empty name, not with an error code. The handle is
        // closed before the raise, so a failed listing does not hold it until collection.
        if (res != FR_OK || fno.fname[0] == '\0') {
            ilistdir_close(it);
            if (res != FR_OK) {
                ov_raise_fresult(res);
            }
            return OV_ITER_DONE;
        }
        const char *n = fno.fname;
        // The loop exists for these two entries: "." and ".." are passed over, while names such as
        // ".x" or "..." are kept.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) {
            continue;
        }
        ov_obj_t t[4];
        size_t len = strlen(n);
        t[0] = it->is_str ? ov_obj_new_str(n, len) : ov_obj_new_bytes((const uint8_t *)n, len);
        t[1] = ov_obj_new_small_int((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000);
        t[2] = ov_obj_new_small_int(0);
        t[3] = ov_obj_new_int_from_uint(fno.fsize);
        return ov_obj_new_tuple(4, t);
    }
}

static ov_obj_t vfs_fat_ilistdir(size_t n_args, const ov_obj_t *args) {
    fs_user_mount_t *vfs = as_vfs(args[0]);
    ov_obj_t path_obj = n_args > 1 ? args[1] : ov_obj_new_qstr(OV_QSTR_);
    const char *path = ov_vfs_path_text(path_obj, nullptr);
    vfs_fat_ilistdir_t *it = (vfs_fat_ilistdir_t *)m_malloc_helper(sizeof(vfs_fat_ilistdir_t),
                                                                   M_ALLOC_RAISE | M_ALLOC_SCANNED | M_ALLOC_FINALISED);
    it->base.type = &ov_type_polymorph_iter_with_finaliser;
    it->iternext = ilistdir_next;
    it->finaliser = ilistdir_del;
    it->vfs = args[0];
    // The names take the type of the path argument; without one the default is not bytes, so they
    // are str.
    it->is_str = !ov_obj_is_bytes(path_obj);
    // Must be false before f_opendir, whose failure raises: the abandoned object is later
    // finalised, and the finaliser must not close a handle that was never opened.
    it->open = false;
    check(f_opendir(&vfs->fatfs, &it->dir, path));
    it->open = true;
    return ov_obj_from_ptr(it);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

// Only the texts "" and "/" match; other spellings of the root go on to the FAT layer.
static bool is_root_text(const char *p) { return p[0] == '\0' || (p[0] == '/' && p[1] == '\0'); }

// Removes a file (want_dir false) or an empty directory (true).
static void remove_entry(fs_user_mount_t *vfs, const char *path, bool want_dir) {
    // f_unlink would take files and empty directories alike, so the kind is checked first to give
    // EISDIR or ENOTDIR. A directory that still has entries is refused by f_unlink itself with
    // FR_DENIED, seen as EACCES.
    FILINFO fno;
    check(f_stat(&vfs->fatfs, path, &fno));
    bool is_dir = fno.fattrib & AM_DIR;
    if (is_dir && !want_dir) {
        ov_raise_OSError(EISDIR);
    }
    if (!is_dir && want_dir) {
        ov_raise_OSError(ENOTDIR);
    }
    check(f_unlink(&vfs->fatfs, path));
}

static ov_obj_t vfs_fat_remove(ov_obj_t self, ov_obj_t path) {
    fs_user_mount_t *vfs = as_vfs(self);
    const char *p = ov_vfs_path_text(path, nullptr);
    require_writable(vfs);
    remove_entry(vfs, p, false);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

static ov_obj_t vfs_fat_rmdir(ov_obj_t self, ov_obj_t path) {
    fs_user_mount_t *vfs = as_vfs(self);
    const char *p = ov_vfs_path_text(path, nullptr);
    require_writable(vfs);
    remove_entry(vfs, p, true);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

static ov_obj_t vfs_fat_mkdir(ov_obj_t self, ov_obj_t path) {
    fs_user_mount_t *vfs = as_vfs(self);
    const char *p = ov_vfs_path_text(path, nullptr);
    require_writable(vfs);
    // An existing name gives EEXIST and a missing parent ENOENT; parents are not created.
    check(f_mkdir(&vfs->fatfs, p));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

// Whether two paths that both exist name one directory entry: the entry's
// place on the volume for files, the first cluster for directories.
static bool same_entry(fs_user_mount_t *vfs, const char *a, const char *b) {
    // Any failure counts as "not the same", and handles opened so far are closed before each early
    // return. The kinds are compared first because the two kinds need different proofs of
    // identity.
    FILINFO fa, fb;
    if (f_stat(&vfs->fatfs, a, &fa) != FR_OK || f_stat(&vfs->fatfs, b, &fb) != FR_OK) {
        return false;
    }
    if ((fa.fattrib & AM_DIR) != (fb.fattrib & AM_DIR)) {
        return false;
    }
    if (fa.fattrib & AM_DIR) {
        DIR da, db;
        if (f_opendir(&vfs->fatfs, &da, a) != FR_OK) {
            return false;
        }
        if (f_opendir(&vfs->fatfs, &db, b) != FR_OK) {
            f_closedir(&da);
            return false;
        }
        // f_open does not open directories, so their first cluster serves as identity; it is
        // unique because each directory owns its clusters.
        bool same = da.obj.sclust == db.obj.sclust;
        f_closedir(&da);
        f_closedir(&db);
        return same;
    }
    FIL ia, ib;
    memset(&ia, 0, sizeof ia);
    memset(&ib, 0, sizeof ib);
    if (f_open(&vfs->fatfs, &ia, a, FA_READ) != FR_OK) {
        return false;
    }
    if (f_open(&vfs->fatfs, &ib, b, FA_READ) != FR_OK) {
        f_close(&ia);
        return false;
    }
    // Files are told apart by where their directory entry lies, not by first cluster: all empty
    // files have cluster 0 and would look like one file.
    bool same = ia.dir_sect == ib.dir_sect && ia.dir_ofs == ib.dir_ofs;
    f_close(&ia);
    f_close(&ib);
    return same;
}

// Tries the plain rename first and acts only on FR_EXIST. Then there are three ways on: identical
// text is a success without work, another spelling of the same entry goes through a temporary
// name, and a different file is removed before a second try. A target that is a different
// directory raises EISDIR.
static ov_obj_t vfs_fat_rename(ov_obj_t self, ov_obj_t old_in, ov_obj_t new_in) {
    fs_user_mount_t *vfs = as_vfs(self);
    size_t old_len, new_len;
    const char *old_path = ov_vfs_path_text(old_in, &old_len);
    const char *new_path = ov_vfs_path_text(new_in, &new_len);
    require_writable(vfs);
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        if (same_entry(vfs, old_path, new_path)) {
            // The target is the entry itself ('x' -> 'x', a change of case
            // only): deleting the "target" would delete the file.
            if (old_len == new_len && memcmp(old_path, new_path, old_len) == 0) {
                return ov_const_none;
            }
            // A case-only change the layer refused: go through a free name.
            char tmp[OV_VFS_PATH_MAX + 8];
            // The suffix adds five characters, and the temporary path must itself stay within the
            // limit the FAT layer is given.
            if (new_len + 5 > OV_VFS_PATH_MAX) {
                ov_raise_OSError(ENAMETOOLONG);
            }
            memcpy(tmp, new_path, new_len);
            FILINFO fno;
            // Tries "Readme.txt~0000", "Readme.txt~0001" and so on up to ~9999, writing each
            // suffix over the last. The size of 6 covers the tilde, four digits and the
            // terminator. The name stays in the target's directory.
            for (unsigned i = 0;; ++i) {
                if (i > 9999) {
                    ov_raise_OSError(EEXIST);
                }
                snprintf(tmp + new_len, 6, "~%04u", i);
                if (f_stat(&vfs->fatfs, tmp, &fno) == FR_NO_FILE) {
                    break;
                }
            }
            check(f_rename(&vfs->fatfs, old_path, tmp));
            res = f_rename(&vfs->fatfs, tmp, new_path);
            if (res != FR_OK) {
                // Tries to put the old name back so the file is not left under the temporary one.
                // The result is ignored on purpose: the caller should see the error of the rename
                // that failed first.
                f_rename(&vfs->fatfs, tmp, old_path);
            }
            check(res);
            return ov_const_none;
        }
        // Replace semantics: the target goes if it is a file.
        remove_entry(vfs, new_path, false);
        res = f_rename(&vfs->fatfs, old_path, new_path);
    }
    check(res);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

static ov_obj_t vfs_fat_chdir(ov_obj_t self, ov_obj_t path) {
    fs_user_mount_t *vfs = as_vfs(self);
    // Sets the directory from which the FAT layer resolves relative paths on this volume.
    check(f_chdir(&vfs->fatfs, ov_vfs_path_text(path, nullptr)));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

static ov_obj_t vfs_fat_getcwd(ov_obj_t self) {
    fs_user_mount_t *vfs = as_vfs(self);
    // Room for 96 characters and the terminator; f_getcwd refuses a longer path with
    // FR_NOT_ENOUGH_CORE, which is raised as ENOMEM.
    char buf[97];
    check(f_getcwd(&vfs->fatfs, buf, sizeof buf));
    return ov_obj_new_str(buf, strnlen(buf, sizeof buf));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

// A FAT stamp as seconds since 1970.  Stamps run to 2107, past the 32-bit
// range, so the seconds are 64-bit.
static uint64_t fat_time_to_seconds(WORD fdate, WORD ftime) {
    // The date packs the year from 1980 in seven bits, the month in four and the day in five:
    // 0x5821 is 44, 1, 1, or 2024-01-01.
    int year = 1980 + (fdate >> 9);
    unsigned month = (fdate >> 5) & 15, day = fdate & 31;
    // Out-of-range fields come from damaged entries: clamp or carry, never fail.
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    if (day < 1) day = 1;
    // Seconds are stored halved in five bits, so only even values occur and a damaged entry can
    // give up to 62. 0x6000 decodes to 12:00:00.
    unsigned hour = ftime >> 11, minute = (ftime >> 5) & 63, sec = (ftime & 31) * 2;
    return (uint64_t)timeutils_mktime_1970(year, month, day, hour, minute, sec);
}

// Follows the order of os.stat: mode, five fields FAT has no values for, size, then access,
// modification and change time. All three times are the one stamp given.
static ov_obj_t stat_tuple(uint32_t mode, uint32_t size, uint64_t secs) {
    ov_obj_t t[10];
    t[0] = ov_obj_new_small_int((ov_int_t)mode);
    for (int i = 1; i < 6; ++i) {
        t[i] = ov_obj_new_small_int(0);
    }
    t[6] = ov_obj_new_int_from_uint(size);
    t[7] = t[8] = t[9] = ov_obj_new_int_from_ull(secs);
    return ov_obj_new_tuple(10, t);
}

static ov_obj_t vfs_fat_stat(ov_obj_t self, ov_obj_t path) {
    fs_user_mount_t *vfs = as_vfs(self);
    const char *p = ov_vfs_path_text(path, nullptr);
    // The root has no directory entry of its own that f_stat could read, so its result is made up
    // here with a fixed time.
    if (is_root_text(p)) {
        return stat_tuple(0x4000, 0, 946684800); // 2000-01-01 00:00
    }
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, p, &fno);
    if (res != FR_OK) {
        // Without a Python heap there is nowhere to build an exception, so the failure is returned
        // as None; a caller at that stage must test for it.
        if (ov_state_ctx.mem.area.gc_pool_start == nullptr) {
            return ov_const_none;
        }
        ov_raise_fresult(res);
    }
    return stat_tuple((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000, fno.fsize, fat_time_to_seconds(fno.fdate, fno.ftime));
}
static OV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

static ov_obj_t vfs_fat_statvfs(ov_obj_t self, ov_obj_t path) {
    fs_user_mount_t *vfs = as_vfs(self);
    ov_vfs_path_text(path, nullptr);
    DWORD nclst = 0;
    check(f_getfree(&vfs->fatfs, &nclst));
    // The unit of the block counts is a cluster: with 8 sectors of 512 bytes each, 4096 bytes.
    uint32_t bsize = (uint32_t)vfs->fatfs.csize * FF_SS;
    ov_obj_t t[10];
    t[0] = t[1] = ov_obj_new_int_from_uint(bsize);
    // Cluster numbers start at 2, so the first two FAT entries stand for no storage and are taken
    // off the total.
    t[2] = ov_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2);
    t[3] = t[4] = ov_obj_new_int_from_uint(nclst);
    t[5] = t[6] = t[7] = t[8] = ov_obj_new_small_int(0);
    t[9] = ov_obj_new_small_int(255);
    return ov_obj_new_tuple(10, t);
}
static OV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

// The shape of times is checked before the write permission, so a wrong argument raises TypeError
// on a read-only volume too.
static ov_obj_t vfs_fat_utime(ov_obj_t self, ov_obj_t path, ov_obj_t times) {
    fs_user_mount_t *vfs = as_vfs(self);
    const char *p = ov_vfs_path_text(path, nullptr);
    ov_int_t secs = 0, mtime = 0;
    if (!ov_obj_is_type(times, &ov_type_tuple)) {
        ov_raise_TypeError("times must be a tuple of two ints");
    }
    size_t n;
    ov_obj_t *items;
    ov_obj_get_array(times, &n, &items);
    if (n != 2 || !ov_obj_get_int_maybe(items[0], &secs) || !ov_obj_get_int_maybe(items[1], &mtime)) {
        ov_raise_TypeError("times must be a tuple of two ints");
    }
    require_writable(vfs);
    // FAT dates start in 1980.
    if (secs < 315532800) {
        ov_raise_ValueError("time out of range");
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time((uint32_t)secs, &tm);
    FILINFO fno;
    memset(&fno, 0, sizeof fno);
    // The reverse of fat_time_to_seconds: 2024-01-01 packs to (44 << 9) | (1 << 5) | 1 = 0x5821.
    // An odd second is rounded down, so 59 is stored as 29 and reads back as 58.
    fno.fdate = (WORD)(((tm.tm_year - 1980) << 9) | (tm.tm_mon << 5) | tm.tm_mday);
    fno.ftime = (WORD)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    check(f_utime(&vfs->fatfs, p, &fno));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

// --- properties ------------------------------------------------------------------------------

static ov_obj_t vfs_fat_get_readonly(ov_obj_t self) {
    return ov_obj_new_bool(!ov_vfs_fat_python_may_write(as_vfs(self)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_readonly_obj, vfs_fat_get_readonly);
// The slots are getter, setter and deleter; None in the last two makes the attribute read-only.
static const ov_obj_property_t vfs_fat_readonly_obj = {
    {&ov_type_property}, {ov_obj_from_ptr(&vfs_fat_get_readonly_obj), ov_const_none, ov_const_none}};

static ov_obj_t vfs_fat_get_label(ov_obj_t self) {
    fs_user_mount_t *vfs = as_vfs(self);
    // A FAT label has at most 11 characters, plus the terminator. The null argument says that the
    // serial number is not wanted.
    char label[12];
    memset(label, 0, sizeof label);
    check(f_getlabel(&vfs->fatfs, label, nullptr));
    return ov_obj_new_str(label, strnlen(label, sizeof label));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_label_obj, vfs_fat_get_label);

static ov_obj_t vfs_fat_set_label(ov_obj_t self, ov_obj_t label_in) {
    fs_user_mount_t *vfs = as_vfs(self);
    const char *label = ov_vfs_path_text(label_in, nullptr);
    require_writable(vfs);
    FRESULT res = f_setlabel(&vfs->fatfs, label);
    // Protection reported by the FAT layer itself gets a message text; a refusal by
    // require_writable above is a plain EROFS.
    if (res == FR_WRITE_PROTECTED) {
        ov_raise_OSError_msg("Read-only filesystem");
    }
    check(res);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_set_label_obj, vfs_fat_set_label);
static const ov_obj_property_t vfs_fat_label_obj = {
    {&ov_type_property},
    {ov_obj_from_ptr(&vfs_fat_get_label_obj), ov_obj_from_ptr(&vfs_fat_set_label_obj), ov_const_none}};

static const ov_rom_map_elem_t vfs_fat_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_mkfs), OV_ROM_PTR(&vfs_fat_mkfs_obj)},
    {OV_ROM_QSTR(OV_QSTR_open), OV_ROM_PTR(&ov_vfs_fat_open_obj)},
    {OV_ROM_QSTR(OV_QSTR_ilistdir), OV_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_mkdir), OV_ROM_PTR(&vfs_fat_mkdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_rmdir), OV_ROM_PTR(&vfs_fat_rmdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_chdir), OV_ROM_PTR(&vfs_fat_chdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_getcwd), OV_ROM_PTR(&vfs_fat_getcwd_obj)},
    {OV_ROM_QSTR(OV_QSTR_remove), OV_ROM_PTR(&vfs_fat_remove_obj)},
    {OV_ROM_QSTR(OV_QSTR_rename), OV_ROM_PTR(&vfs_fat_rename_obj)},
    {OV_ROM_QSTR(OV_QSTR_stat), OV_ROM_PTR(&vfs_fat_stat_obj)},
    {OV_ROM_QSTR(OV_QSTR_statvfs), OV_ROM_PTR(&vfs_fat_statvfs_obj)},
    {OV_ROM_QSTR(OV_QSTR_mount), OV_ROM_PTR(&ov_vfs_fat_mount_obj)},
    {OV_ROM_QSTR(OV_QSTR_umount), OV_ROM_PTR(&vfs_fat_umount_obj)},
    {OV_ROM_QSTR(OV_QSTR_utime), OV_ROM_PTR(&vfs_fat_utime_obj)},
    {OV_ROM_QSTR(OV_QSTR_readonly), OV_ROM_PTR(&vfs_fat_readonly_obj)},
    {OV_ROM_QSTR(OV_QSTR_label), OV_ROM_PTR(&vfs_fat_label_obj)},
};
static OV_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_table);

// The descriptor bit tells attribute lookup that the table holds property objects, so that
// readonly and label run their getters instead of returning the property itself.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_vfs_fat, OV_QSTR_VfsFat, OV_TYPEBIT_HAS_DESCRIPTORS, make_new, vfs_fat_make_new,
                         locals_dict, (ov_obj_dict_t *)&vfs_fat_locals_dict);
