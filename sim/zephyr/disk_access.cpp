// The disk-access layer stand-in: a table of registered disks found by name, each initialised
// once on first use, as the kernel's layer does for the mass-storage class.
// Invariant: names are unique in the table; every operation on an unknown name is -EINVAL.
#include "sim/zephyr/disk_access.h"

#include <errno.h>
#include <string.h>

#include <mutex>

#include "sim/zephyr/usbd.h"

namespace {

constexpr int kMaxDisks = 4;
struct Entry {
    struct disk_info *disk;
    bool initialised;
};
Entry g_disks[kMaxDisks];
std::recursive_mutex g_lock;

Entry *find(const char *name) {
    for (auto &e : g_disks) {
        if (e.disk != nullptr && name != nullptr && strcmp(e.disk->name, name) == 0) return &e;
    }
    return nullptr;
}

} // namespace

int disk_access_register(struct disk_info *disk) {
    std::string op = std::string("disk_access_register ") + (disk && disk->name ? disk->name : "?");
    if (int err = sim_usbd_take_failure("disk_access_register")) {
        sim_usbd_record(op + " -> " + std::to_string(err));
        return err;
    }
    sim_usbd_record(op);
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) return -EINVAL;
    if (find(disk->name) != nullptr) return -EALREADY;
    for (auto &e : g_disks) {
        if (e.disk == nullptr) {
            e = {disk, false};
            return 0;
        }
    }
    return -ENOMEM;
}

int disk_access_unregister(struct disk_info *disk) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    for (auto &e : g_disks) {
        if (e.disk == disk) {
            e = {nullptr, false};
            return 0;
        }
    }
    return -EINVAL;
}

int disk_access_init(const char *pdrv) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Entry *e = find(pdrv);
    if (e == nullptr) return -EINVAL;
    if (e->initialised) return 0;
    int r = e->disk->ops->init ? e->disk->ops->init(e->disk) : 0;
    if (r == 0) e->initialised = true;
    return r;
}

// The operations below run without the table's lock: a driver may block (on the flash), and
// registrations happen once at start-up.
static struct disk_info *ready_disk(const char *pdrv) {
    if (disk_access_init(pdrv) != 0) return nullptr;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Entry *e = find(pdrv);
    return e ? e->disk : nullptr;
}

int disk_access_status(const char *pdrv) {
    struct disk_info *d = ready_disk(pdrv);
    if (d == nullptr) return DISK_STATUS_UNINIT;
    return d->ops->status ? d->ops->status(d) : DISK_STATUS_OK;
}

int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    struct disk_info *d = ready_disk(pdrv);
    if (d == nullptr || d->ops->read == nullptr) return -EINVAL;
    return d->ops->read(d, data_buf, start_sector, num_sector);
}

int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    struct disk_info *d = ready_disk(pdrv);
    if (d == nullptr || d->ops->write == nullptr) return -EINVAL;
    return d->ops->write(d, data_buf, start_sector, num_sector);
}

int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buf) {
    struct disk_info *d = ready_disk(pdrv);
    if (d == nullptr || d->ops->ioctl == nullptr) return -EINVAL;
    return d->ops->ioctl(d, cmd, buf);
}

void sim_disk_access_reset() {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    for (auto &e : g_disks) e = {nullptr, false};
}
