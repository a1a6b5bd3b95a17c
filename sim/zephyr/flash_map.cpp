// The board's partition table and the flash-area calls that translate
// area-relative ranges to device offsets.
// Invariant: a table entry lies inside its device.
#include "sim/zephyr/flash_map.h"

#include <atomic>

#include "sim/zephyr/errno.h"
#include "sim/zephyr/flash.h"

namespace {

// Read only by find and flash_area_foreach, so hiding the table does not disturb an area already
// opened: reads, writes and erases work from its record.
std::atomic<bool> g_present{true};

// Built on first use: the device table is another file's static data.
struct flash_area *table() {
    static struct flash_area t[] = {
        {Z_FIXED_PARTITION_ID_tarndisk_partition, 0, 0, Z_FIXED_PARTITION_OFFSET_tarndisk_partition,
         Z_FIXED_PARTITION_SIZE_tarndisk_partition, device_get_binding("mx25r6435f@0"), "tarndisk_partition"},
    };
    return t;
}
constexpr int kTableSize = 1;

const struct flash_area *find(int id) {
    if (!g_present.load()) return nullptr;
    for (int i = 0; i < kTableSize; ++i)
        if (table()[i].fa_id == id) return &table()[i];
    return nullptr;
}

bool inside(const struct flash_area *fa, off_t off, size_t len) {
    return off >= 0 && (size_t)off <= fa->fa_size && len <= fa->fa_size - (size_t)off;
}

} // namespace

int flash_area_open(uint8_t id, const struct flash_area **fa) {
    const struct flash_area *a = find(id);
    if (!a) return -Z_ENOENT;
    if (!device_is_ready(a->fa_dev)) return -Z_ENODEV;
    *fa = a;
    return 0;
}

void flash_area_close(const struct flash_area *) {}

int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len) {
    if (!inside(fa, off, len)) return -Z_EINVAL;
    return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len) {
    if (!inside(fa, off, len)) return -Z_EINVAL;
    return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const struct flash_area *fa, off_t off, size_t len) {
    if (!inside(fa, off, len)) return -Z_EINVAL;
    return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}

const struct device *flash_area_get_device(const struct flash_area *fa) { return fa->fa_dev; }
bool flash_area_device_is_ready(const struct flash_area *fa) { return device_is_ready(fa->fa_dev); }
uint32_t flash_area_align(const struct flash_area *fa) { return (uint32_t)flash_get_write_block_size(fa->fa_dev); }

uint8_t flash_area_erased_val(const struct flash_area *fa) {
    const flash_parameters *p = flash_get_parameters(fa->fa_dev);
    return p ? p->erase_value : 0xFF;
}

const char *flash_area_label(const struct flash_area *fa) { return fa->fa_label; }

void flash_area_foreach(flash_area_cb_t cb, void *user_data) {
    if (!g_present.load()) return;
    for (int i = 0; i < kTableSize; ++i) cb(&table()[i], user_data);
}

int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors) {
    const struct flash_area *fa = find(fa_id);
    if (!fa) return -Z_ENOENT;
    uint32_t n = 0;
    flash_pages_info page;
    for (off_t at = fa->fa_off; (size_t)(at - fa->fa_off) < fa->fa_size; at = page.start_offset + (off_t)page.size) {
        if (int e = flash_get_page_info_by_offs(fa->fa_dev, at, &page)) return e;
        if (n == *count) return -Z_ENOMEM;
        sectors[n].fs_off = page.start_offset - fa->fa_off;
        sectors[n].fs_size = page.size;
        ++n;
    }
    *count = n;
    return 0;
}

void sim_flash_map_set_partitions(bool present) { g_present.store(present); }
