// The drive's boot sector and its spare copy in the flash layer (see boot_sector.h).
//
// The boot sector is flash block 0 (device block 1, behind the synthetic partition table). One bad
// byte there would make the volume look absent; the copy, kept apart from the blocks by the port,
// lets start-up put it back instead of formatting over the user's files.
#include "supervisor/shared/boot_sector.h"

#include <stdint.h>
#include <string.h>

#include "lib/fat/ff.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "supervisor/supervisor.h"
#include "supervisor/shared/flash.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 512;
// Far enough to reach both FATs of any volume this flash can hold with the default layout.
constexpr uint32_t TRACE_BLOCKS = 256;

bool read_flash_block(uint32_t block, uint8_t *dest) { return supervisor_flash_read_blocks(dest, block, 1) == 0; }

bool boot_sector_ok(const uint8_t *sector) { return f_boot_sector_valid(sector, supervisor_flash_get_block_count()); }

// The first bytes of a FAT: the media byte, then the reserved entry's 0xFF bytes.
bool starts_like_fat(const uint8_t *block, uint8_t media) {
    return block[0] == media && block[1] == 0xFF && block[2] == 0xFF;
}

bool media_byte(uint8_t b) { return b == 0xF0 || b >= 0xF8; }

} // namespace

bool boot_sector_keep_copy(void) {
    uint8_t sector[BLOCK_SIZE];
    if (!read_flash_block(0, sector) || !boot_sector_ok(sector)) return true;
    if (!supervisor_flash_save_boot_copy(sector)) {
        printk("filesystem: the boot sector copy could not be stored\n");
        return false;
    }
    return true;
}

bool boot_sector_restore(void) {
    uint8_t sector[BLOCK_SIZE], copy[BLOCK_SIZE], fat[BLOCK_SIZE];
    if (!read_flash_block(0, sector) || boot_sector_ok(sector)) return false;
    if (!supervisor_flash_read_boot_copy(copy) || !boot_sector_ok(copy)) return false;
    // The copy must describe the volume that is there, not an older one that was formatted over.
    uint32_t fat_start = (uint32_t)f_boot_sector_fat_start(copy);
    uint32_t fat_size = (uint32_t)(copy[22] | (copy[23] << 8));
    if (fat_size == 0)
        fat_size = (uint32_t)(copy[36] | (copy[37] << 8) | (copy[38] << 16) | ((uint32_t)copy[39] << 24));
    bool fits = false;
    for (uint32_t i = 0; i < copy[16] && !fits; ++i)
        fits = read_flash_block(fat_start + i * fat_size, fat) && starts_like_fat(fat, copy[21]);
    if (!fits) {
        printk("filesystem: the boot sector copy does not fit the volume on the flash; not used\n");
        return false;
    }
    // Through the block device, so the rewrite of its page goes through the journal.
    if (flash_write_blocks(nullptr, copy, 1, 1) != 0) return false;
    supervisor_flash_flush();
    if (supervisor_flash_dirty() || !read_flash_block(0, sector) || memcmp(sector, copy, sizeof sector) != 0) {
        printk("filesystem: the boot sector could not be restored\n");
        return false;
    }
    printk("filesystem: the damaged boot sector was restored from its copy\n");
    return true;
}

bool boot_sector_volume_traces(void) {
    uint8_t block[BLOCK_SIZE];
    uint32_t count = supervisor_flash_get_block_count();
    if (!read_flash_block(0, block)) return count != 0; // unreadable is not blank: leave it alone
    if ((block[510] == 0x55 && block[511] == 0xAA) || block[0] == 0xEB || block[0] == 0xE9) return true;
    for (uint32_t b = 1; b < TRACE_BLOCKS && b < count; ++b) {
        if (!read_flash_block(b, block)) return true;
        if (media_byte(block[0]) && block[0] != 0xFF && block[1] == 0xFF && block[2] == 0xFF) return true;
    }
    return false;
}
