// The generic flash calls over a device's flash_driver_api, and the driver
// of the board's QSPI NOR that forwards to the NorFlash model.
// Invariant: a device's driver is used only while device_is_ready says so.
#include "sim/zephyr/flash.h"

#include "sim/devices/nor_flash.h"
#include "sim/zephyr/errno.h"

namespace {

NorFlash *chip_of(const struct device *dev) { return static_cast<NorFlash *>(dev->data); }

bool range_ok(off_t offset, size_t len) {
    return offset >= 0 && (uint64_t)offset <= NorFlash::kSize && len <= NorFlash::kSize - (uint64_t)offset;
}

int nor_read(const struct device *dev, off_t offset, void *data, size_t len) {
    if (!range_ok(offset, len)) return -Z_EINVAL;
    return chip_of(dev)->read((uint32_t)offset, data, len);
}

int nor_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    if (!range_ok(offset, len)) return -Z_EINVAL;
    return chip_of(dev)->program((uint32_t)offset, data, len);
}

int nor_erase(const struct device *dev, off_t offset, size_t size) {
    if (!range_ok(offset, size)) return -Z_EINVAL;
    return chip_of(dev)->erase((uint32_t)offset, size);
}

const struct flash_parameters kNorParameters = {1, NorFlash::kErased};

const struct flash_parameters *nor_parameters(const struct device *) { return &kNorParameters; }

const struct flash_driver_api kNorApi = {nor_read,       nor_write,           nor_erase,
                                         nor_parameters, NorFlash::kPageSize, NorFlash::kPageCount};

NorFlash *g_chip;

const struct device *nor_device() {
    static const struct device *d = device_get_binding("mx25r6435f@0");
    return d;
}

// The driver table of a device that has one, else null.
const flash_driver_api *api_of(const struct device *dev) {
    return dev ? static_cast<const flash_driver_api *>(dev->api) : nullptr;
}

const flash_driver_api *usable(const struct device *dev) {
    const flash_driver_api *api = api_of(dev);
    return api && device_is_ready(dev) ? api : nullptr;
}

} // namespace

int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    const flash_driver_api *api = usable(dev);
    return api ? api->read(dev, offset, data, len) : -Z_ENODEV;
}

int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    const flash_driver_api *api = usable(dev);
    return api ? api->write(dev, offset, data, len) : -Z_ENODEV;
}

int flash_erase(const struct device *dev, off_t offset, size_t size) {
    const flash_driver_api *api = usable(dev);
    return api ? api->erase(dev, offset, size) : -Z_ENODEV;
}

const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    const flash_driver_api *api = api_of(dev);
    return api ? api->get_parameters(dev) : nullptr;
}

size_t flash_get_write_block_size(const struct device *dev) {
    const flash_parameters *p = flash_get_parameters(dev);
    return p ? p->write_block_size : 0;
}

size_t flash_get_page_count(const struct device *dev) {
    const flash_driver_api *api = api_of(dev);
    return api ? api->page_count : 0;
}

int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info) {
    const flash_driver_api *api = api_of(dev);
    if (!api) return -Z_ENODEV;
    if (page_index >= api->page_count) return -Z_EINVAL;
    info->index = page_index;
    info->size = api->page_size;
    info->start_offset = (off_t)(page_index * api->page_size);
    return 0;
}

int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
    const flash_driver_api *api = api_of(dev);
    if (!api) return -Z_ENODEV;
    if (offset < 0) return -Z_EINVAL;
    return flash_get_page_info_by_idx(dev, (uint32_t)((size_t)offset / api->page_size), info);
}

int flash_get_size(const struct device *dev, uint64_t *size) {
    const flash_driver_api *api = api_of(dev);
    if (!api) return -Z_ENODEV;
    *size = (uint64_t)api->page_size * api->page_count;
    return 0;
}

void sim_flash_attach(NorFlash *chip) {
    g_chip = chip;
    if (const struct device *d = nor_device()) sim_device_bind(d, chip ? &kNorApi : nullptr, chip);
}

NorFlash *sim_flash_chip(void) { return g_chip; }
