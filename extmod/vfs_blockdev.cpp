// Calls from a FAT filesystem object to the device behind it: native C functions for the internal
// flash and SD cards, bound Python methods for block devices written in Python.
//
// Invariant: a Python device only ever sees a fixed-size writable view of a heap copy of the
// caller's blocks, never the caller's buffer itself (a stack buffer or a filesystem's sector
// window): a device that keeps the view, or a view made from it, past the call reaches memory
// that lives as long as the view.  Its answers are turned into 0 or a negative errno here, never
// passed on unchecked.
#include "extmod/vfs_blockdev.h"

#include <cstring>

#include "py/misc.h"
#include "py/objarray.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/features.h"

namespace {

constexpr int BLOCKDEV_EIO = 5;
constexpr int BLOCKDEV_EINVAL = 22;
constexpr int BLOCKDEV_EROFS = 30;

bool is_native(const ov_vfs_blockdev_t *self) { return (self->flags & OV_BLOCKDEV_FLAG_NATIVE) != 0; }

void *native_self(const ov_obj_t *words) { return reinterpret_cast<void *>(words[OV_BLOCKDEV_SELF]); }

// None or True: success; False: EIO; an int <= 0 as it is; anything else (a positive or huge
// int, another object): EINVAL.
int python_result(ov_obj_t ret) {
    if (ret == ov_const_none || ret == ov_const_true) return 0;
    if (ret == ov_const_false) return -BLOCKDEV_EIO;
    if (ov_obj_is_small_int(ret) && ov_obj_small_int_value(ret) <= 0) return (int)ov_obj_small_int_value(ret);
    return -BLOCKDEV_EINVAL;
}

// One call of readblocks or writeblocks per chunk of blocks, through a heap copy: the whole
// transfer at once when the heap has room for it, else block by block.
int python_rw(ov_obj_t *words, size_t block_size, size_t block_num, size_t num_blocks, uint8_t *buf, bool write) {
    size_t chunk = num_blocks;
    uint8_t *copy = (uint8_t *)m_malloc_maybe_without_collect(num_blocks * block_size);
    if (copy == nullptr) {
        chunk = 1;
        copy = (uint8_t *)m_malloc_without_collect(block_size); // MemoryError: the caller's EIO
    }
    for (size_t done = 0; done < num_blocks; done += chunk) {
        size_t n = chunk * block_size;
        uint8_t *at = buf + done * block_size;
        if (write) {
            memcpy(copy, at, n);
        }
        ov_obj_t view = ov_obj_new_memoryview('B', n, copy);
        reinterpret_cast<ov_obj_array_t *>(view)->typecode |= OV_OBJ_ARRAY_TYPECODE_FLAG_RW;
        words[OV_BLOCKDEV_ARG0] = ov_obj_new_int_from_uint(block_num + done);
        words[OV_BLOCKDEV_ARG1] = view;
        ov_obj_t ret = ov_call_method_n_kw(2, 0, words);
        // The view and the number are not kept alive past the call.
        words[OV_BLOCKDEV_ARG0] = OV_NO_OBJECT;
        words[OV_BLOCKDEV_ARG1] = OV_NO_OBJECT;
        int err = python_result(ret);
        if (err != 0) {
            return err;
        }
        if (!write) {
            memcpy(at, copy, n);
        }
    }
    return 0;
}

} // namespace

// An SD card is driven natively only in a build with the driver (whose definitions are then
// required); without it the driver's names are never referred to.
static bool is_native_sdcard(ov_obj_t bdev) {
    if constexpr (TW_HAS_SDCARDIO) {
        return ov_obj_is_type(bdev, &sdcardio_SDCard_type);
    }
    return false;
}

void ov_vfs_blockdev_init(ov_vfs_blockdev_t *self, ov_obj_t bdev) {
    self->flags &= (uint16_t) ~(OV_BLOCKDEV_FLAG_NATIVE | OV_BLOCKDEV_FLAG_HAVE_IOCTL);
    if (is_native_sdcard(bdev)) {
        self->flags |= OV_BLOCKDEV_FLAG_NATIVE | OV_BLOCKDEV_FLAG_HAVE_IOCTL;
        self->readblocks[OV_BLOCKDEV_METH] = OV_NO_OBJECT;
        self->readblocks[OV_BLOCKDEV_SELF] = bdev;
        self->readblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_read_fun_t)sdcardio_sdcard_readblocks;
        self->writeblocks[OV_BLOCKDEV_METH] = OV_NO_OBJECT;
        self->writeblocks[OV_BLOCKDEV_SELF] = bdev;
        self->writeblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_write_fun_t)sdcardio_sdcard_writeblocks;
        self->u.ioctl[OV_BLOCKDEV_METH] = OV_NO_OBJECT;
        self->u.ioctl[OV_BLOCKDEV_SELF] = bdev;
        self->u.ioctl[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_ioctl_fun_t)sdcardio_sdcard_ioctl;
        return;
    }
    // readblocks is required (AttributeError naming it otherwise); the rest is optional.
    ov_load_method(bdev, OV_QSTR_readblocks, self->readblocks);
    ov_load_method_maybe(bdev, OV_QSTR_writeblocks, self->writeblocks);
    ov_load_method_maybe(bdev, OV_QSTR_ioctl, self->u.ioctl);
    if (self->u.ioctl[OV_BLOCKDEV_METH] != OV_NO_OBJECT) {
        self->flags |= OV_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        ov_load_method_maybe(bdev, OV_QSTR_sync, self->u.old.sync);
        ov_load_method_maybe(bdev, OV_QSTR_count, self->u.old.count);
    }
}

int ov_vfs_blockdev_read(ov_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    if (is_native(self)) {
        ov_blockdev_read_fun_t f = (ov_blockdev_read_fun_t)self->readblocks[OV_BLOCKDEV_NATIVE_FUN];
        return f(native_self(self->readblocks), buf, (uint32_t)block_num, (uint32_t)num_blocks) == 0 ? 0
                                                                                                     : -BLOCKDEV_EIO;
    }
    return python_rw(self->readblocks, self->block_size, block_num, num_blocks, buf, false);
}

int ov_vfs_blockdev_write(ov_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    if (self->writeblocks[OV_BLOCKDEV_METH] == OV_NO_OBJECT && !is_native(self)) return -BLOCKDEV_EROFS;
    if (is_native(self)) {
        ov_blockdev_write_fun_t f = (ov_blockdev_write_fun_t)self->writeblocks[OV_BLOCKDEV_NATIVE_FUN];
        if (!f) return -BLOCKDEV_EROFS;
        return f(native_self(self->writeblocks), buf, (uint32_t)block_num, (uint32_t)num_blocks) == 0 ? 0
                                                                                                      : -BLOCKDEV_EIO;
    }
    // The device gets a writable view, as for reads; what it writes into it changes only the copy.
    return python_rw(self->writeblocks, self->block_size, block_num, num_blocks, const_cast<uint8_t *>(buf), true);
}

ov_obj_t ov_vfs_blockdev_ioctl(ov_vfs_blockdev_t *self, size_t cmd, size_t arg) {
    if (self->flags & OV_BLOCKDEV_FLAG_HAVE_IOCTL) {
        if (is_native(self)) {
            ov_blockdev_ioctl_fun_t f = (ov_blockdev_ioctl_fun_t)self->u.ioctl[OV_BLOCKDEV_NATIVE_FUN];
            ov_int_t out = 0;
            if (!f(native_self(self->u.ioctl), cmd, arg, &out)) return ov_const_none;
            return ov_obj_new_int(out);
        }
        self->u.ioctl[OV_BLOCKDEV_ARG0] = ov_obj_new_int_from_uint(cmd);
        self->u.ioctl[OV_BLOCKDEV_ARG1] = ov_obj_new_int_from_uint(arg);
        ov_obj_t ret = ov_call_method_n_kw(2, 0, self->u.ioctl);
        self->u.ioctl[OV_BLOCKDEV_ARG0] = OV_NO_OBJECT;
        self->u.ioctl[OV_BLOCKDEV_ARG1] = OV_NO_OBJECT;
        return ret;
    }
    if (is_native(self)) return ov_const_none;
    ov_obj_t *old = nullptr;
    if (cmd == OV_BLOCKDEV_IOCTL_SYNC) old = self->u.old.sync;
    if (cmd == OV_BLOCKDEV_IOCTL_BLOCK_COUNT) old = self->u.old.count;
    if (!old || old[OV_BLOCKDEV_METH] == OV_NO_OBJECT) return ov_const_none;
    return ov_call_method_n_kw(0, 0, old);
}
