// The port's flash block device: 512-byte blocks over the QSPI NOR flash, with a one-page write-back
// cache in RAM (or, when the outer heap is short, in the scratch page at the end of the flash area),
// and a journal page before the scratch page that makes every page rewrite survive a power cut.
//
// Invariants: a block that was written and not yet stored in its page stays marked ROW_DIRTY in
// _row_flags together with its content (RAM buffer or scratch page) until a write-back has really
// stored it; a write-back that stops early (read, erase or program failure) keeps the page cached and
// reports failure, and a write to another page is refused rather than let the cache be reused.
// A data page is erased only while the scratch page holds its complete new content and a pending
// journal entry names it. All flash access is one critical section under _mutex (interpreter thread
// and USB thread).
#include "ports/zephyr-tw/supervisor/internal_flash.h"

#include <stddef.h>
#include <string.h>

#include "ports/zephyr-tw/supervisor/port_heap.h"
#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

namespace {

constexpr uint32_t FILESYSTEM_BLOCK_SIZE = 512;
constexpr size_t MIN_UNIFORM_REGION = 64 * 1024;
constexpr int32_t NO_CACHE = -1;

// Row flags, one byte per block of the cached page.
constexpr uint8_t ROW_CACHED = 0x01; // the block's current content is in the cache (or scratch page)
constexpr uint8_t ROW_DIRTY = 0x02;  // written, not yet stored in the page
constexpr uint8_t ROW_ERASED = 0x04; // reads back as erased: need not be programmed

// Flash devices the drive may live on when no flash area names one.
const char *const candidate_flash_names[] = {"mx25r6435f@0"};
constexpr size_t CANDIDATE_COUNT = sizeof(candidate_flash_names) / sizeof(candidate_flash_names[0]);

struct flash_area _dynamic_area;
const struct flash_area *filesystem_area = nullptr;

uint32_t _page_size = 0;
uint32_t _blocks_per_page = 0;
uint32_t _page_mask = 0;
uint32_t _scratch_page_address = 0;
uint32_t _journal_page_address = 0; // the page before the scratch page: the write-back journal
uint32_t _journal_next = 0;         // index of the journal's first free entry
bool _scratch_erased = false;       // the scratch page is known to be erased
bool _read_only = false;            // an interrupted write-back could not be finished: no writes
uint8_t _erase_value = 0xFF;

int32_t _current_page_address = NO_CACHE;
uint8_t **flash_cache_table = nullptr;
uint8_t *_row_flags = nullptr;

K_MUTEX_DEFINE(_mutex);

struct mutex_hold {
    mutex_hold() { k_mutex_lock(&_mutex, K_FOREVER); }
    ~mutex_hold() { k_mutex_unlock(&_mutex); }
};

uint32_t block_count() { return filesystem_area ? _journal_page_address / FILESYSTEM_BLOCK_SIZE : 0; }

bool all_erased(const uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (buf[i] != _erase_value) return false;
    return true;
}

bool read_flash(uint32_t address, uint8_t *dest, size_t len) {
    int err = flash_area_read(filesystem_area, (off_t)address, dest, len);
    if (err != 0) {
        printk("flash read failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)address, (int)len);
        return false;
    }
    return true;
}

bool write_flash(uint32_t address, const uint8_t *src, size_t len) {
    int err = flash_area_write(filesystem_area, (off_t)address, src, len);
    if (err != 0) {
        printk("flash write failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)address, (int)len);
        return false;
    }
    return true;
}

bool erase_page(uint32_t page_address) {
    int err = flash_area_erase(filesystem_area, (off_t)page_address, _page_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", (int)page_address, err);
        return false;
    }
    return true;
}

// The block at address is erased in flash: first its leading word, then all of it.
bool block_is_erased(uint32_t address) {
    uint8_t head[4];
    if (flash_area_read(filesystem_area, (off_t)address, head, sizeof head) != 0 || !all_erased(head, sizeof head))
        return false;
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    return flash_area_read(filesystem_area, (off_t)address, block, sizeof block) == 0 &&
           all_erased(block, sizeof block);
}

void clear_row_flags() { memset(_row_flags, 0, _blocks_per_page); }

void free_ram_cache() {
    if (!flash_cache_table) return;
    for (uint32_t i = 0; i < _blocks_per_page; ++i) port_free(flash_cache_table[i]);
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

// Takes RAM buffers for a page; false (nothing kept) when the outer heap cannot give them all.
bool allocate_ram_cache() {
    flash_cache_table = static_cast<uint8_t **>(port_malloc(_blocks_per_page * sizeof(uint8_t *), false));
    if (!flash_cache_table) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; ++i) flash_cache_table[i] = nullptr;
    for (uint32_t i = 0; i < _blocks_per_page; ++i) {
        flash_cache_table[i] = static_cast<uint8_t *>(port_malloc(FILESYSTEM_BLOCK_SIZE, false));
        if (!flash_cache_table[i]) {
            printk("Unable to allocate ram cache pages\n");
            free_ram_cache();
            return false;
        }
    }
    return true;
}

// ---- the write-back journal ----
//
// Erasing a page destroys the blocks in it that were not written, so a page is never erased before
// its whole new content is in the scratch page and a journal entry names the page: a power cut
// anywhere in between is finished at the next start from the scratch page. Entries are appended to
// the journal page, which is erased only when full.

struct journal_entry_t {
    uint32_t magic;  // JOURNAL_MAGIC once written
    uint32_t target; // page address being rewritten from the scratch page
    uint32_t crc;    // CRC-32 of the whole scratch page
    uint32_t done;   // erased while the rewrite is pending, 0 once finished
};
constexpr uint32_t JOURNAL_MAGIC = 0x3157544Au;
constexpr uint32_t JOURNAL_PENDING = 0xFFFFFFFFu;

struct crc_table_t {
    uint32_t entry[256];
};
constexpr crc_table_t make_crc_table() {
    crc_table_t t = {};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t.entry[n] = c;
    }
    return t;
}
constexpr crc_table_t crc_table = make_crc_table();

uint32_t crc32_update(uint32_t crc, const uint8_t *data, size_t len) {
    crc = ~crc;
    for (size_t i = 0; i < len; ++i) crc = crc_table.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// CRC of the scratch page as the flash holds it; false when it cannot be read.
bool scratch_crc(uint32_t *crc) {
    uint8_t buf[FILESYSTEM_BLOCK_SIZE];
    uint32_t c = 0;
    for (uint32_t i = 0; i < _blocks_per_page; ++i) {
        if (!read_flash(_scratch_page_address + i * FILESYSTEM_BLOCK_SIZE, buf, sizeof buf)) return false;
        c = crc32_update(c, buf, sizeof buf);
    }
    *crc = c;
    return true;
}

// ---- the boot-sector copy ----
//
// The journal page ends with a header and a copy of the volume's boot sector; the entries fill the
// rest. The sector is programmed before the header that vouches for it, so a cut while saving leaves
// no copy (the boot sector itself is whole then) rather than a wrong one. Erasing the journal page
// when it is full keeps the copy.

struct boot_copy_header_t {
    uint32_t magic;  // BOOT_COPY_MAGIC once the sector below is complete
    uint32_t crc;    // CRC-32 of the sector
    uint32_t check;  // ~crc
    uint32_t unused; // erased
};
constexpr uint32_t BOOT_COPY_MAGIC = 0x31535442u;
constexpr uint32_t BOOT_COPY_BYTES = sizeof(boot_copy_header_t) + FILESYSTEM_BLOCK_SIZE;

uint32_t boot_copy_address() { return _journal_page_address + _page_size - BOOT_COPY_BYTES; }

bool read_boot_copy(uint8_t *sector) {
    boot_copy_header_t h;
    if (flash_area_read(filesystem_area, (off_t)boot_copy_address(), &h, sizeof h) != 0 || h.magic != BOOT_COPY_MAGIC ||
        h.check != ~h.crc)
        return false;
    return flash_area_read(filesystem_area, (off_t)(boot_copy_address() + sizeof h), sector, FILESYSTEM_BLOCK_SIZE) ==
               0 &&
           crc32_update(0, sector, FILESYSTEM_BLOCK_SIZE) == h.crc;
}

bool write_boot_copy(const uint8_t *sector) {
    boot_copy_header_t h = {BOOT_COPY_MAGIC, crc32_update(0, sector, FILESYSTEM_BLOCK_SIZE), 0, 0xFFFFFFFFu};
    h.check = ~h.crc;
    return write_flash(boot_copy_address() + sizeof h, sector, FILESYSTEM_BLOCK_SIZE) &&
           write_flash(boot_copy_address(), reinterpret_cast<const uint8_t *>(&h), sizeof h);
}

bool boot_copy_area_erased() {
    uint8_t buf[BOOT_COPY_BYTES];
    return flash_area_read(filesystem_area, (off_t)boot_copy_address(), buf, sizeof buf) == 0 &&
           all_erased(buf, sizeof buf);
}

// Erases the journal page, putting a whole boot-sector copy back.
bool erase_journal_page() {
    uint8_t copy[FILESYSTEM_BLOCK_SIZE];
    bool had_copy = read_boot_copy(copy);
    if (!erase_page(_journal_page_address)) return false;
    _journal_next = 0;
    if (had_copy && !write_boot_copy(copy)) printk("flash: the boot sector copy was lost\n");
    return true;
}

// Entries fill the journal page up to the boot-sector copy.
uint32_t journal_capacity() { return (_page_size - BOOT_COPY_BYTES) / sizeof(journal_entry_t); }

// Entries kept for the time the boot sector on the flash differs from its copy.
constexpr uint32_t JOURNAL_RESERVE = 16;

// The flash's block 0 is what the copy holds, or there is no copy to lose.
bool boot_sector_is_copy() {
    uint8_t copy[FILESYSTEM_BLOCK_SIZE], block[FILESYSTEM_BLOCK_SIZE];
    if (!read_boot_copy(copy)) return true;
    return flash_area_read(filesystem_area, 0, block, sizeof block) == 0 && memcmp(block, copy, sizeof block) == 0;
}

uint32_t journal_entry_address(uint32_t index) { return _journal_page_address + index * sizeof(journal_entry_t); }

// Appends a pending entry for target; its index in *index.
bool journal_begin(uint32_t target, uint32_t crc, uint32_t *index) {
    // The journal page is erased a little before it is full, at a moment when the copy is not the
    // only good boot sector: a cut between the erase and the copy's rewrite then loses nothing. While
    // the boot sector differs from the copy (damaged, or not yet taken as the copy), the last entries
    // are used instead, which leaves room for the repair itself.
    bool full = _journal_next >= journal_capacity();
    if ((full || (_journal_next + JOURNAL_RESERVE >= journal_capacity() && boot_sector_is_copy())) &&
        !erase_journal_page())
        return false;
    journal_entry_t entry = {JOURNAL_MAGIC, target, crc, JOURNAL_PENDING};
    *index = _journal_next++;
    return write_flash(journal_entry_address(*index), reinterpret_cast<const uint8_t *>(&entry), sizeof entry);
}

bool journal_finish(uint32_t index) {
    const uint32_t done = 0;
    return write_flash(journal_entry_address(index) + offsetof(journal_entry_t, done),
                       reinterpret_cast<const uint8_t *>(&done), sizeof done);
}

// Erases target and programs it from the scratch page (blocks that are erased there stay so).
bool store_from_scratch(uint32_t target) {
    uint8_t buf[FILESYSTEM_BLOCK_SIZE];
    if (!erase_page(target)) return false;
    for (uint32_t i = 0; i < _blocks_per_page; ++i) {
        uint32_t offset = i * FILESYSTEM_BLOCK_SIZE;
        if (!read_flash(_scratch_page_address + offset, buf, sizeof buf)) return false;
        if (all_erased(buf, sizeof buf)) continue;
        if (!write_flash(target + offset, buf, sizeof buf)) return false;
    }
    return true;
}

// A cut rewrite leaves its page erased or partly programmed from the scratch page, block by block.
// A page that holds anything else was written since (by a tool working on the image) and is newer.
bool page_is_cut_copy_of_scratch(uint32_t target, bool *matches) {
    uint8_t page_block[FILESYSTEM_BLOCK_SIZE], scratch_block[FILESYSTEM_BLOCK_SIZE];
    *matches = true;
    for (uint32_t i = 0; i < _blocks_per_page && *matches; ++i) {
        uint32_t offset = i * FILESYSTEM_BLOCK_SIZE;
        if (!read_flash(target + offset, page_block, sizeof page_block) ||
            !read_flash(_scratch_page_address + offset, scratch_block, sizeof scratch_block))
            return false;
        *matches =
            all_erased(page_block, sizeof page_block) || memcmp(page_block, scratch_block, sizeof page_block) == 0;
    }
    return true;
}

// Finishes a rewrite that a power cut interrupted; false when the flash would not let it.
bool journal_recover() {
    _journal_next = journal_capacity();
    bool clean = true;
    // Without a boot-sector copy the entries may run to the end of the page, as drives written before
    // the copy existed have them.
    uint8_t copy[FILESYSTEM_BLOCK_SIZE];
    uint32_t slots = read_boot_copy(copy) ? journal_capacity() : _page_size / sizeof(journal_entry_t);
    for (uint32_t i = 0; i < slots; ++i) {
        journal_entry_t entry;
        if (flash_area_read(filesystem_area, (off_t)journal_entry_address(i), &entry, sizeof entry) != 0) return false;
        if (all_erased(reinterpret_cast<const uint8_t *>(&entry), sizeof entry)) {
            if (i < journal_capacity()) _journal_next = i;
            break;
        }
        if (entry.magic != JOURNAL_MAGIC) {
            clean = false; // not ours: start the journal afresh
            break;
        }
        if (entry.done != JOURNAL_PENDING) continue;
        uint32_t crc;
        // An entry is written only once the scratch page is complete, so a mismatch means the scratch
        // page was reused later and this entry is stale: its page was not erased on its behalf.
        if ((entry.target & ~_page_mask) == 0 && entry.target < _journal_page_address && scratch_crc(&crc) &&
            crc == entry.crc) {
            bool cut_copy;
            if (!page_is_cut_copy_of_scratch(entry.target, &cut_copy)) return false;
            if (cut_copy) {
                printk("flash: finishing the interrupted write-back of page %x\n", (unsigned)entry.target);
                if (!store_from_scratch(entry.target)) return false;
            } else {
                // Either the cut came before the erase (the old content is whole) or the page was
                // written since: both are newer than the scratch copy.
                printk("flash: page %x kept as found after an interrupted write-back\n", (unsigned)entry.target);
            }
        }
        if (!journal_finish(i)) return false;
    }
    if (!clean && !erase_journal_page()) return false;
    return true;
}

bool journal_has_pending() {
    for (uint32_t i = 0; i < journal_capacity(); ++i) {
        journal_entry_t entry;
        if (flash_area_read(filesystem_area, (off_t)journal_entry_address(i), &entry, sizeof entry) != 0) return true;
        if (all_erased(reinterpret_cast<const uint8_t *>(&entry), sizeof entry)) return false;
        if (entry.magic == JOURNAL_MAGIC && entry.done == JOURNAL_PENDING) return true;
    }
    return false;
}

// The scratch page holds the page's complete new content: journal it, rewrite the page, close the
// entry. Afterwards the scratch page is programmed and must be erased before its next use.
bool store_journaled(uint32_t target) {
    uint32_t crc, index;
    if (!scratch_crc(&crc) || !journal_begin(target, crc, &index)) return false;
    if (!store_from_scratch(target)) return false;
    return journal_finish(index);
}

bool erase_scratch() {
    if (_scratch_erased) return true;
    if (!erase_page(_scratch_page_address)) return false;
    _scratch_erased = true;
    return true;
}

bool page_has_dirty_blocks() {
    for (uint32_t i = 0; i < _blocks_per_page; ++i)
        if (_row_flags[i] & ROW_DIRTY) return true;
    return false;
}

// RAM write-back: complete the page in the buffers, copy it to the scratch page, then rewrite the page.
bool flush_ram_page() {
    if (!page_has_dirty_blocks()) return true;
    for (uint32_t i = 0; i < _blocks_per_page; ++i) {
        if (_row_flags[i] & ROW_CACHED) continue;
        // A failed read leaves the page and every dirty mark as they were.
        if (!read_flash(_current_page_address + i * FILESYSTEM_BLOCK_SIZE, flash_cache_table[i], FILESYSTEM_BLOCK_SIZE))
            return false;
        _row_flags[i] |= ROW_CACHED;
        if (all_erased(flash_cache_table[i], FILESYSTEM_BLOCK_SIZE)) _row_flags[i] |= ROW_ERASED;
    }
    if (!erase_scratch()) return false;
    for (uint32_t i = 0; i < _blocks_per_page; ++i) {
        if (_row_flags[i] & ROW_ERASED) continue;
        _scratch_erased = false;
        if (!write_flash(_scratch_page_address + i * FILESYSTEM_BLOCK_SIZE, flash_cache_table[i],
                         FILESYSTEM_BLOCK_SIZE))
            return false;
    }
    if (!store_journaled((uint32_t)_current_page_address)) return false;
    for (uint32_t i = 0; i < _blocks_per_page; ++i) _row_flags[i] &= (uint8_t)~ROW_DIRTY;
    return true;
}

// Scratch write-back: complete the page in the scratch page, then rewrite the page from it.
// Afterwards no page is cached; taking the next one erases the scratch page.
bool flush_scratch_page() {
    if (page_has_dirty_blocks()) {
        uint8_t buf[FILESYSTEM_BLOCK_SIZE];
        for (uint32_t i = 0; i < _blocks_per_page; ++i) {
            if (_row_flags[i] & ROW_CACHED) continue;
            uint32_t offset = i * FILESYSTEM_BLOCK_SIZE;
            if (!read_flash(_current_page_address + offset, buf, sizeof buf)) return false;
            if (!all_erased(buf, sizeof buf) && !write_flash(_scratch_page_address + offset, buf, sizeof buf))
                return false;
            _row_flags[i] |= ROW_CACHED;
        }
        if (!store_journaled((uint32_t)_current_page_address)) return false;
    }
    _current_page_address = NO_CACHE;
    clear_row_flags();
    return true;
}

// Lock held. True when nothing written remains unstored.
bool flush_keep_cache(bool keep_cache) {
    if (!filesystem_area || _current_page_address == NO_CACHE) {
        if (!keep_cache) free_ram_cache();
        return true;
    }
    if (!flash_cache_table) return flush_scratch_page();
    if (!flush_ram_page()) return false;
    if (!keep_cache) {
        free_ram_cache();
        _current_page_address = NO_CACHE;
        clear_row_flags();
    }
    return true;
}

struct area_walk {
    bool covered[CANDIDATE_COUNT];
};

void note_area(const struct flash_area *fa, void *user_data) {
    area_walk *walk = static_cast<area_walk *>(user_data);
    for (size_t i = 0; i < CANDIDATE_COUNT; ++i)
        if (fa->fa_dev == device_get_binding(candidate_flash_names[i])) walk->covered[i] = true;
}

// A dynamic area over the uniform pages of one candidate device; false to try the next.
bool setup_dynamic_area(size_t index, const struct device *dev, const area_walk &walk) {
    if (!dev || !device_is_ready(dev) || walk.covered[index] || !dev->api) return false;
    size_t page_count = flash_get_page_count(dev);
    if (page_count == 0) return false;
    struct flash_pages_info first, last;
    if (flash_get_page_info_by_idx(dev, 0, &first) != 0 ||
        flash_get_page_info_by_idx(dev, (uint32_t)(page_count - 1), &last) != 0)
        return false;
    size_t uniform = page_count;
    if (first.size != last.size) {
        for (uniform = 1; uniform < page_count; ++uniform) {
            struct flash_pages_info info;
            if (flash_get_page_info_by_idx(dev, (uint32_t)uniform, &info) != 0 || info.size != first.size) break;
        }
    }
    if (uniform * first.size < MIN_UNIFORM_REGION) {
        printk("flash: %s: uniform region too small for the drive\n", candidate_flash_names[index]);
        return false;
    }
    _dynamic_area = {};
    _dynamic_area.fa_id = 0xFF;
    _dynamic_area.fa_off = 0;
    _dynamic_area.fa_size = uniform * first.size;
    _dynamic_area.fa_dev = dev;
    _dynamic_area.fa_label = nullptr;
    filesystem_area = &_dynamic_area;
    printk("flash: drive on %s\n", candidate_flash_names[index]);
    return true;
}

} // namespace

void supervisor_flash_init(void) {
    mutex_hold hold;
    if (filesystem_area) return;
    area_walk walk = {};
    flash_area_foreach(note_area, &walk);
    for (size_t i = 0; i < CANDIDATE_COUNT && !filesystem_area; ++i)
        setup_dynamic_area(i, device_get_binding(candidate_flash_names[i]), walk);
    // A candidate device covered by a flash area is skipped above; when that area is the drive's own
    // partition, the drive lives there instead of being lost.
    if (!filesystem_area) {
        const struct flash_area *fa = nullptr;
        if (flash_area_open(FIXED_PARTITION_ID(tarndisk_partition), &fa) == 0) {
            printk("flash: drive on flash area %s\n", flash_area_label(fa) ? flash_area_label(fa) : "-");
            filesystem_area = fa;
        }
    }
    if (!filesystem_area) {
        printk("no flash found for filesystem\n");
        return;
    }
    const struct device *dev = flash_area_get_device(filesystem_area);
    const struct flash_parameters *params = flash_get_parameters(dev);
    _erase_value = params ? params->erase_value : 0xFF;
    struct flash_pages_info info;
    _page_size = FILESYSTEM_BLOCK_SIZE;
    if (flash_get_page_info_by_offs(dev, filesystem_area->fa_off, &info) == 0 && info.size > FILESYSTEM_BLOCK_SIZE)
        _page_size = (uint32_t)info.size;
    _blocks_per_page = _page_size / FILESYSTEM_BLOCK_SIZE;
    _page_mask = ~(_page_size - 1);
    if (filesystem_area->fa_size < 3 * (size_t)_page_size) {
        // Not even one data page next to the journal and scratch pages.
        printk("no flash found for filesystem\n");
        filesystem_area = nullptr;
        return;
    }
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page, false));
    if (!_row_flags) {
        printk("Unable to allocate row flags (%d bytes)\n", (int)_blocks_per_page);
        filesystem_area = nullptr;
        return;
    }
    clear_row_flags();
    _scratch_page_address = (uint32_t)(filesystem_area->fa_size - FILESYSTEM_BLOCK_SIZE) & _page_mask;
    _journal_page_address = _scratch_page_address - _page_size;
    _current_page_address = NO_CACHE;
    _scratch_erased = false;
    _read_only = !journal_recover();
    if (_read_only) printk("flash: an interrupted write-back could not be finished; the drive is read-only\n");
}

uint32_t supervisor_flash_get_block_size(void) { return FILESYSTEM_BLOCK_SIZE; }

uint32_t supervisor_flash_get_block_count(void) { return block_count(); }

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    mutex_hold hold;
    uint32_t count = block_count();
    for (uint32_t i = 0; i < num_blocks; ++i, dest += FILESYSTEM_BLOCK_SIZE) {
        uint32_t b = block + i;
        if (b < block || b >= count) {
            printk("error reading block %04d\n", (int)b);
            return 1;
        }
        uint32_t address = b * FILESYSTEM_BLOCK_SIZE;
        uint32_t page = address & _page_mask;
        uint32_t row = (address - page) / FILESYSTEM_BLOCK_SIZE;
        if ((int32_t)page == _current_page_address && (_row_flags[row] & ROW_CACHED)) {
            if (flash_cache_table) {
                memcpy(dest, flash_cache_table[row], FILESYSTEM_BLOCK_SIZE);
                continue;
            }
            address = _scratch_page_address + row * FILESYSTEM_BLOCK_SIZE;
        }
        if (!read_flash(address, dest, FILESYSTEM_BLOCK_SIZE)) {
            printk("error reading block %04d\n", (int)b);
            return 1;
        }
    }
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    mutex_hold hold;
    uint32_t count = _read_only ? 0 : block_count();
    for (uint32_t i = 0; i < num_blocks; ++i, src += FILESYSTEM_BLOCK_SIZE) {
        uint32_t b = block + i;
        if (b < block || b >= count) {
            printk("error writing block %04d\n", (int)b);
            return 1;
        }
        uint32_t address = b * FILESYSTEM_BLOCK_SIZE;
        uint32_t page = address & _page_mask;
        uint32_t row = (address - page) / FILESYSTEM_BLOCK_SIZE;
        for (;;) {
            if ((int32_t)page != _current_page_address) {
                if (block_is_erased(address)) {
                    if (!write_flash(address, src, FILESYSTEM_BLOCK_SIZE)) {
                        printk("error writing block %04d\n", (int)b);
                        return 1;
                    }
                    break;
                }
                // The old page must be stored before its buffers are reused.
                if (_current_page_address != NO_CACHE && !flush_keep_cache(true)) {
                    printk("error writing block %04d\n", (int)b);
                    return 1;
                }
                if (!flash_cache_table && !allocate_ram_cache() && !erase_scratch()) {
                    printk("error writing block %04d\n", (int)b);
                    return 1;
                }
                _current_page_address = (int32_t)page;
                clear_row_flags();
            }
            if (flash_cache_table) {
                memcpy(flash_cache_table[row], src, FILESYSTEM_BLOCK_SIZE);
                _row_flags[row] = ROW_CACHED | ROW_DIRTY;
                break;
            }
            // Scratch page: a block slot is programmed once. A second write to it first stores the page
            // and takes it again with a freshly erased scratch page.
            if (_row_flags[row] & ROW_CACHED) {
                if (!flush_scratch_page()) {
                    printk("error writing block %04d\n", (int)b);
                    return 1;
                }
                continue;
            }
            _scratch_erased = false;
            if (!write_flash(_scratch_page_address + row * FILESYSTEM_BLOCK_SIZE, src, FILESYSTEM_BLOCK_SIZE)) {
                printk("error writing block %04d\n", (int)b);
                return 1;
            }
            _row_flags[row] = ROW_CACHED | ROW_DIRTY;
            break;
        }
    }
    return 0;
}

bool port_internal_flash_flush(void) {
    mutex_hold hold;
    return flush_keep_cache(true);
}

bool supervisor_flash_release_cache(void) {
    mutex_hold hold;
    return flush_keep_cache(false);
}

bool supervisor_flash_read_boot_copy(uint8_t *sector) {
    mutex_hold hold;
    return filesystem_area && read_boot_copy(sector);
}

bool supervisor_flash_save_boot_copy(const uint8_t *sector) {
    mutex_hold hold;
    if (!filesystem_area || _read_only) return false;
    uint8_t current[FILESYSTEM_BLOCK_SIZE];
    if (read_boot_copy(current) && memcmp(current, sector, sizeof current) == 0) return true;
    if (!boot_copy_area_erased()) {
        // Replacing the copy erases the journal page: only while no rewrite depends on it.
        if (journal_has_pending()) return false;
        if (!erase_page(_journal_page_address)) return false;
        _journal_next = 0;
    }
    return write_boot_copy(sector);
}

void supervisor_flash_lock(void) { k_mutex_lock(&_mutex, K_FOREVER); }

void supervisor_flash_unlock(void) { k_mutex_unlock(&_mutex); }

void supervisor_flash_deinit(void) {
    mutex_hold hold;
    free_ram_cache();
    port_free(_row_flags);
    _row_flags = nullptr;
    _current_page_address = NO_CACHE;
    _read_only = false;
    filesystem_area = nullptr;
}

supervisor_flash_cache_info_t supervisor_flash_cache_info(void) {
    mutex_hold hold;
    supervisor_flash_cache_info_t info = {_current_page_address, flash_cache_table != nullptr, 0, _page_size};
    if (_current_page_address != NO_CACHE)
        for (uint32_t i = 0; i < _blocks_per_page; ++i) info.dirty_blocks += (_row_flags[i] & ROW_DIRTY) ? 1 : 0;
    return info;
}
