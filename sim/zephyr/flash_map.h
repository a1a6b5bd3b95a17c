// Flash areas: named ranges of a flash device, addressed relative to their
// start.  The board's partition table holds one labelled partition,
// `tarndisk_partition` (FIXED_PARTITION_ID(tarndisk_partition) == 0), that
// covers the whole 8 MiB QSPI NOR for the drive.  A caller may also build
// its own flash_area record over a device (a "dynamic" area) and use the
// same read/write/erase calls on it: they only look at the record.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "sim/zephyr/device.h"

struct flash_area {
    uint8_t fa_id; // partition id (index in the table)
    uint8_t fa_device_id;
    uint16_t pad16;
    off_t fa_off;                // first byte on the device
    size_t fa_size;              // bytes
    const struct device *fa_dev; // the flash device
    const char *fa_label;        // partition label, or null
};

struct flash_sector {
    off_t fs_off; // relative to the area
    size_t fs_size;
};

typedef void (*flash_area_cb_t)(const struct flash_area *fa, void *user_data);

#define FIXED_PARTITION_ID(label) Z_FIXED_PARTITION_ID_##label
#define FIXED_PARTITION_OFFSET(label) Z_FIXED_PARTITION_OFFSET_##label
#define FIXED_PARTITION_SIZE(label) Z_FIXED_PARTITION_SIZE_##label

enum : uint8_t { Z_FIXED_PARTITION_ID_tarndisk_partition = 0 };
enum : uint32_t {
    Z_FIXED_PARTITION_OFFSET_tarndisk_partition = 0,
    Z_FIXED_PARTITION_SIZE_tarndisk_partition = 8 * 1024 * 1024,
};

// 0 and the area, or -Z_ENOENT (no such partition), -Z_ENODEV (its device
// is not ready).
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);

// Offsets relative to the area; -Z_EINVAL when [off, off + len) leaves it,
// else what the device's driver returns.
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);

const struct device *flash_area_get_device(const struct flash_area *fa);
bool flash_area_device_is_ready(const struct flash_area *fa);
uint32_t flash_area_align(const struct flash_area *fa);
uint8_t flash_area_erased_val(const struct flash_area *fa);
const char *flash_area_label(const struct flash_area *fa);

// Calls `cb` for every partition of the table.
void flash_area_foreach(flash_area_cb_t cb, void *user_data);
// Fills up to *count sectors (the device's pages) of partition `fa_id` and
// sets *count; -Z_ENOMEM when there are more than *count, -Z_ENOENT for an
// unknown partition.
int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors);

// Simulator side: hide (false) or show (true, the default) the partition
// table, to run the port against a board without a labelled partition.
void sim_flash_map_set_partitions(bool present);
