// Block-device record of a FAT filesystem object, and the calls that reach the device behind it.
//
// One record serves every kind of device: the internal flash and SD cards are called natively
// (flag OV_BLOCKDEV_FLAG_NATIVE: the words hold the device pointer and a C function), any other
// Python object through its bound methods readblocks/writeblocks and ioctl (or the old pair
// sync/count). Invariant: the method words are laid out exactly as ov_call_method_n_kw wants its
// argument array (method, self, args...), so a call only fills in the argument words; a device
// without writeblocks has writeblocks[0] == OV_NO_OBJECT and every write fails with EROFS.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

// Flag bits of ov_vfs_blockdev_t.flags.
enum : uint16_t {
    OV_BLOCKDEV_FLAG_NATIVE = 0x01,                     // the functions are C functions, called directly
    OV_BLOCKDEV_FLAG_FREE_OBJ = 0x02,                   // the filesystem object was created from Python
    OV_BLOCKDEV_FLAG_HAVE_IOCTL = 0x04,                 // the device has ioctl (else sync/count, or none)
    OV_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x08,              // mounting found no filesystem: a format is needed
    OV_BLOCKDEV_FLAG_USB_WRITABLE = 0x10,               // the USB host may write the volume
    OV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20, // Python and USB may not both write
    OV_BLOCKDEV_FLAG_LOCKED = 0x40,                     // the USB host has taken the volume
    OV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80,    // Python may write whatever the rest says
    OV_BLOCKDEV_FLAG_IN_DEVICE_CALL = 0x100,            // a Python device method runs: the volume is mid-operation
};

// Control requests of the block-device protocol.
enum : size_t {
    OV_BLOCKDEV_IOCTL_INIT = 1,
    OV_BLOCKDEV_IOCTL_DEINIT = 2,
    OV_BLOCKDEV_IOCTL_SYNC = 3,
    OV_BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    OV_BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
};

// Native device functions. read/write return 0 on success, anything else is a failure (the
// internal flash answers 1, SD cards a negative error number). ioctl returns whether it handled
// the request; *out_value is set to 0 first and holds the answer when it did.
typedef int (*ov_blockdev_read_fun_t)(void *self, uint8_t *dest, uint32_t block_num, uint32_t num_blocks);
typedef int (*ov_blockdev_write_fun_t)(void *self, const uint8_t *src, uint32_t block_num, uint32_t num_blocks);
typedef bool (*ov_blockdev_ioctl_fun_t)(void *self, size_t cmd, size_t arg, ov_int_t *out_value);

// Word positions inside readblocks/writeblocks/ioctl.
enum : size_t {
    OV_BLOCKDEV_METH = 0,       // Python: the bound method; native: unused (OV_NO_OBJECT)
    OV_BLOCKDEV_SELF = 1,       // Python: the device object; native: the device pointer
    OV_BLOCKDEV_NATIVE_FUN = 2, // native: the C function
    OV_BLOCKDEV_ARG0 = 2,       // Python: first argument (block number / request)
    OV_BLOCKDEV_ARG1 = 3,       // Python: second argument (buffer view / request argument)
};

typedef struct _ov_vfs_blockdev_t {
    uint16_t flags;          // OV_BLOCKDEV_FLAG_* bits
    size_t block_size;       // bytes per block; 512 unless the device says otherwise
    ov_obj_t readblocks[5];  // method, self, block_num, buf, spare
    ov_obj_t writeblocks[5]; // same layout; [0] is OV_NO_OBJECT for a read-only device
    union {
        ov_obj_t ioctl[4]; // method, self, cmd, arg (flag HAVE_IOCTL)
        struct {
            ov_obj_t sync[2];  // method, self, or OV_NO_OBJECT
            ov_obj_t count[2]; // method, self, or OV_NO_OBJECT
        } old;
    } u;
} ov_vfs_blockdev_t;

// The SD card driver's native interface, with the function types above; defined by the driver
// in a build that has it (TW_HAS_SDCARDIO), and referred to only in such a build.
extern const ov_obj_type_t sdcardio_SDCard_type;
int sdcardio_sdcard_readblocks(void *self, uint8_t *buf, uint32_t start_block, uint32_t num_blocks);
int sdcardio_sdcard_writeblocks(void *self, const uint8_t *buf, uint32_t start_block, uint32_t num_blocks);
bool sdcardio_sdcard_ioctl(void *self, size_t cmd, size_t arg, ov_int_t *out_value);

// Fill self from a Python block device object. An sdcardio.SDCard becomes a native device (in a
// build with the driver); any other object needs a readblocks method (AttributeError naming it
// otherwise). flags and block_size that the caller set before are kept (only NATIVE and HAVE_IOCTL
// are decided here).
void ov_vfs_blockdev_init(ov_vfs_blockdev_t *self, ov_obj_t bdev);

// Read/write num_blocks blocks starting at block_num through buf (num_blocks * block_size bytes).
// 0 on success, else a negative errno: -5 (EIO) for a False answer or a native failure, -30 (EROFS)
// for a write without writeblocks, -22 (EINVAL) for a positive integer answer, a device's own
// integer answer <= 0 as it is. A Python device may raise; the raise passes through.
int ov_vfs_blockdev_read(ov_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int ov_vfs_blockdev_write(ov_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf);

// Send a control request. Native devices: the answer as an int when handled, else None.
// Python devices: ioctl(cmd, arg)'s result, or with the old form sync()/count() for requests 3/4
// and None for every other request.
ov_obj_t ov_vfs_blockdev_ioctl(ov_vfs_blockdev_t *self, size_t cmd, size_t arg);
