// The flash driver interface: reads, programs and erases on a flash device
// by byte offset, its page layout and its parameters.  The board's QSPI NOR
// ("mx25r6435f@0") has 2048 uniform pages of 4096 bytes, a write block of 1
// byte and an erase value of 0xFF; its driver forwards to the chip model
// attached with sim_flash_attach.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "sim/zephyr/device.h"

class NorFlash;

struct flash_parameters {
    size_t write_block_size; // smallest programmable unit, bytes
    uint8_t erase_value;     // value of every byte after an erase
};

struct flash_pages_info {
    off_t start_offset; // first byte of the page
    size_t size;        // bytes in the page
    uint32_t index;     // page number from 0
};

// Each returns 0 or a negative error number: -Z_ENODEV when the device has
// no driver or is not ready, -Z_EINVAL for a range outside the chip (erase:
// not whole pages), or the chip's own error.
int flash_read(const struct device *dev, off_t offset, void *data, size_t len);
int flash_write(const struct device *dev, off_t offset, const void *data, size_t len);
int flash_erase(const struct device *dev, off_t offset, size_t size);

// Null for a device without a flash driver.
const struct flash_parameters *flash_get_parameters(const struct device *dev);
size_t flash_get_write_block_size(const struct device *dev);
// 0 pages for a device without a flash driver.
size_t flash_get_page_count(const struct device *dev);
int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info);
int flash_get_size(const struct device *dev, uint64_t *size);

// The operation table of a flash device's driver (for device models).
struct flash_driver_api {
    int (*read)(const struct device *dev, off_t offset, void *data, size_t len);
    int (*write)(const struct device *dev, off_t offset, const void *data, size_t len);
    int (*erase)(const struct device *dev, off_t offset, size_t size);
    const struct flash_parameters *(*get_parameters)(const struct device *dev);
    size_t page_size;  // uniform page size
    size_t page_count; // number of pages
};

// Puts `chip` behind the board's QSPI NOR device and makes it ready; null
// detaches it (the device is then not ready).
void sim_flash_attach(NorFlash *chip);
NorFlash *sim_flash_chip(void);
