// The port's flash block device: 512-byte blocks over the board's QSPI NOR flash, with a one-page
// write-back cache.
//
// NOR flash is written only after erasing a whole page, while the filesystem writes single blocks.
// Blocks of one page therefore collect in a cache (RAM buffers from the outer heap, or, when RAM is
// short, the scratch page: the last page of the flash area) and reach the flash in one erase and
// program pass. The page before the scratch page is a journal: a page is rewritten only after its new
// content is complete in the scratch page and a journal entry names it, so start-up can finish a
// rewrite that a power cut interrupted. The journal page's last 528 bytes hold the spare copy of the
// boot sector. Neither page holds volume data.
// Invariant: a block written and not yet stored is never dropped: every write-back that cannot finish
// leaves the cached page and its dirty marks in place.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Finds the flash area that holds the volume, prepares the cache and finishes an interrupted rewrite
// (when that fails the drive stays readable but refuses writes); once it has an area, later calls
// return at once.
void supervisor_flash_init(void);
// 512.
uint32_t supervisor_flash_get_block_size(void);
// Data blocks of the volume; 0 without a usable flash area.
uint32_t supervisor_flash_get_block_count(void);
// 0 on success, 1 on failure (a block beyond the count, a flash error, or a cached page whose
// write-back failed and must not be overwritten).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks);
// Writes the cached page back and keeps the buffers. True when nothing written remains unstored.
bool port_internal_flash_flush(void);
// Writes the cached page back and frees the buffers (they stay when the write-back failed).
// True when nothing written remains unstored.
bool supervisor_flash_release_cache(void);

// The spare copy of the volume's boot sector (flash block 0), kept at the end of the journal page, out
// of reach of the blocks: a cut or a damaged byte cannot take it and the boot sector together.
// True, with the 512 bytes in sector, when a whole copy is there.
bool supervisor_flash_read_boot_copy(uint8_t *sector);
// Stores sector as the copy (nothing when it is the copy already). False when it could not be
// stored now (a flash error, or an unfinished write-back that the journal still needs).
bool supervisor_flash_save_boot_copy(const uint8_t *sector);

// Holds the flash across several calls (recursive; the calls above take it too), so that a caller's
// own state changes together with the flash's.
void supervisor_flash_lock(void);
void supervisor_flash_unlock(void);

// Forgets the flash area and frees everything, without writing back: for a simulated power cut or a
// test that swaps the chip. The next supervisor_flash_init starts afresh.
void supervisor_flash_deinit(void);

// What the cache holds, for tests and diagnostics.
struct supervisor_flash_cache_info_t {
    int32_t page_address; // offset of the cached page, -1 for none
    bool ram;             // true: RAM buffers; false: the scratch page (or nothing cached)
    uint8_t dirty_blocks; // blocks of the cached page written and not yet stored
    uint32_t page_size;   // erase-page size
};
supervisor_flash_cache_info_t supervisor_flash_cache_info(void);
