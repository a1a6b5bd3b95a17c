// The internal drive as a partitioned disk: the synthetic partition table in block 0, the shift of one
// block onto the flash, and the dirty flag that holds the tick until the write-back is done.
//
// Invariant: filesystem_dirty and the tick change together while the flash is held, and
// filesystem_dirty is cleared only by a write-back that stored everything, so no written block can
// be left in the cache without a tick to flush it.
#include "supervisor/shared/flash.h"

#include <string.h>

#include "extmod/vfs_blockdev.h"
#include "extmod/vfs_fat.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "supervisor/shared/boot_sector.h"
#include "supervisor/shared/tick.h"

// Writes come from the interpreter and from the USB thread; the flag and the tick move together,
// under the flash's own lock.
static bool filesystem_dirty = false;
// Flash block 0, the volume's boot sector, was written since its copy was last brought up to date.
static bool boot_sector_written = false;

constexpr uint32_t BLOCK_SIZE = 512;

void supervisor_flash_fill_partition_table(uint8_t *block, uint32_t flash_blocks) {
    memset(block, 0, BLOCK_SIZE);
    uint8_t *entry = block + 446;
    uint8_t chs = flash_blocks ? 0xFF : 0x00;
    entry[0] = 0x00; // not bootable
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06; // FAT16 and larger
    entry[5] = entry[6] = entry[7] = chs;
    const uint32_t first_lba = 1;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = (uint8_t)(first_lba >> (8 * i));
        entry[12 + i] = (uint8_t)(flash_blocks >> (8 * i));
    }
    block[510] = 0x55;
    block[511] = 0xAA;
}

int flash_read_blocks(void *self, uint8_t *dest, uint32_t block_num, uint32_t num_blocks) {
    if (num_blocks == 0) return 0;
    if (block_num == 0) {
        supervisor_flash_fill_partition_table(dest, supervisor_flash_get_block_count());
        if (num_blocks == 1) return 0;
        return (int)supervisor_flash_read_blocks(dest + BLOCK_SIZE, 0, num_blocks - 1);
    }
    return (int)supervisor_flash_read_blocks(dest, block_num - 1, num_blocks);
}

int flash_write_blocks(void *self, const uint8_t *src, uint32_t block_num, uint32_t num_blocks) {
    // The partition table is made up, never stored: writing it changes nothing, and the blocks that
    // follow it in the same request are still written.
    if (block_num == 0) {
        if (num_blocks <= 1) return 0;
        src += BLOCK_SIZE;
        block_num = 1;
        num_blocks -= 1;
    }
    if (num_blocks == 0) return 0;
    supervisor_flash_lock();
    if (!filesystem_dirty) {
        supervisor_enable_tick();
        filesystem_dirty = true;
    }
    if (block_num == 1) boot_sector_written = true;
    int result = (int)supervisor_flash_write_blocks(src, block_num - 1, num_blocks);
    supervisor_flash_unlock();
    return result;
}

bool flash_ioctl(void *self, size_t cmd, size_t arg, ov_int_t *out_value) {
    *out_value = 0;
    switch (cmd) {
        case OV_BLOCKDEV_IOCTL_INIT: supervisor_flash_init(); return true;
        case OV_BLOCKDEV_IOCTL_DEINIT:
        case OV_BLOCKDEV_IOCTL_SYNC: supervisor_flash_flush(); return true;
        case OV_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out_value = (ov_int_t)(supervisor_flash_get_block_count() + 1);
            return true;
        case OV_BLOCKDEV_IOCTL_BLOCK_SIZE: {
            const ov_vfs_blockdev_t *bdev = static_cast<const ov_vfs_blockdev_t *>(self);
            *out_value = (ov_int_t)(bdev ? bdev->block_size : supervisor_flash_get_block_size());
            return true;
        }
        default: return false;
    }
}

void supervisor_flash_flush(void) {
    supervisor_flash_lock();
    // A write-back that could not store everything keeps the flag and the tick, so it is tried again.
    if (port_internal_flash_flush() && filesystem_dirty) {
        supervisor_disable_tick();
        filesystem_dirty = false;
    }
    // A boot sector newly stored (a format, a computer's own) becomes the copy once it is valid.
    if (!filesystem_dirty && boot_sector_written && boot_sector_keep_copy()) boot_sector_written = false;
    supervisor_flash_unlock();
}

bool supervisor_flash_dirty(void) { return filesystem_dirty; }

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ov_type_vfs_fat;
    ov_vfs_blockdev_t *bdev = &vfs->blockdev;
    bdev->flags |= OV_BLOCKDEV_FLAG_NATIVE | OV_BLOCKDEV_FLAG_HAVE_IOCTL;
    bdev->block_size = BLOCK_SIZE;
    bdev->readblocks[OV_BLOCKDEV_METH] = OV_NO_OBJECT;
    bdev->readblocks[OV_BLOCKDEV_SELF] = (ov_obj_t)bdev;
    bdev->readblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_read_fun_t)flash_read_blocks;
    bdev->writeblocks[OV_BLOCKDEV_METH] = OV_NO_OBJECT;
    bdev->writeblocks[OV_BLOCKDEV_SELF] = (ov_obj_t)bdev;
    bdev->writeblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_write_fun_t)flash_write_blocks;
    bdev->u.ioctl[OV_BLOCKDEV_METH] = OV_NO_OBJECT;
    bdev->u.ioctl[OV_BLOCKDEV_SELF] = (ov_obj_t)bdev;
    bdev->u.ioctl[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_ioctl_fun_t)flash_ioctl;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.ops = &ov_vfs_fat_diskio_ops;
    vfs->fatfs.part = 1;
}
