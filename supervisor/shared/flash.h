// The supervisor's side of the internal drive: the flash as a partitioned disk of 512-byte blocks.
//
// Device block 0 is a master boot record made on the fly (one FAT partition from block 1 over the
// whole flash); device block n >= 1 is flash block n - 1. Invariant: the tick runs exactly while
// filesystem_dirty is set, and filesystem_dirty stays set until a write-back has stored every
// written block, so written data reaches the flash about a second after the first unflushed write.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct fs_user_mount_t;

// The internal device's native block functions (self: the filesystem object's block-device record).
// 0 on success, 1 on failure.
int flash_read_blocks(void *self, uint8_t *dest, uint32_t block_num, uint32_t num_blocks);
int flash_write_blocks(void *self, const uint8_t *src, uint32_t block_num, uint32_t num_blocks);
// Control requests 1 init, 2 deinit and 3 sync (flush), 4 block count (with the partition table's
// block), 5 block size; false, with *out_value 0, for any other request.
bool flash_ioctl(void *self, size_t cmd, size_t arg, ov_int_t *out_value);

// Stores the cached page and, once nothing written remains unstored, stops the tick.
void supervisor_flash_flush(void);
// Makes vfs the internal drive's FAT object: native device with ioctl, 512-byte blocks, partition 1.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);

// True while written blocks may still be unstored (the tick is held for them).
bool supervisor_flash_dirty(void);

// Fills block (512 bytes) with the synthetic master boot record for a disk of flash_blocks blocks.
void supervisor_flash_fill_partition_table(uint8_t *block, uint32_t flash_blocks);
